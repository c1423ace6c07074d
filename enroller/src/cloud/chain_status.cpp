// Reading the chain engine's status and the SSL policy's error as one fault.
#include "cloud/chain_status.h"

using namespace chain_status;

namespace {

// The chain's own bits say most precisely what is wrong; the most specific fault first, with
// the policy error that says the same.
const struct {
    // A mask rather than one value: a row matches when at least one of its bits is set, so 0x20
    // and 0x80 share the last row.
    uint32_t bits;
    ChainFault fault;
    // Read only by SystemErrorOfChain, when the policy itself gave no refusing error.
    uint32_t error;
} kByStatus[] = {
    {kNotTimeValid, ChainFault::TimeInvalid, kPolicyExpired},
    {kNotSignatureValid, ChainFault::BadSignature, kPolicySignature},
    {kInvalidBasicConstraints, ChainFault::NotACa, kPolicyBasicConstraints},
    {kNameConstraintBits, ChainFault::NameConstraints, kPolicyInvalidName},
    {kNotValidForUsage, ChainFault::WrongUsage, kPolicyWrongUsage},
    {kPartialChain, ChainFault::Partial, kPolicyChaining},
    {kUntrustedRoot | kCyclic, ChainFault::Untrusted, kPolicyUntrustedRoot},
};

// Clears one bit and keeps the rest: 0x2 alone becomes 0, while 0x3 still refuses as 0x1.
uint32_t Refusing(uint32_t trustErrorBits) {
    return trustErrorBits & ~kNotTimeNested;
}

// A policy error is a single code, not a set of bits, so it is compared whole.
uint32_t RefusingPolicy(uint32_t policyError) {
    return policyError == kPolicyNotNested ? 0 : policyError;
}

}  // namespace

ChainFault FaultOfSystemChain(uint32_t trustErrorBits, uint32_t policyError) {
    const uint32_t bits = Refusing(trustErrorBits);
    // The first matching row wins, so row order decides: 0x10001 gives TimeInvalid, not Partial.
    for (const auto& entry : kByStatus)
        if (bits & entry.bits) return entry.fault;
    // A bit outside the table, such as 0x40, must still refuse, whatever the policy says.
    if (bits != 0) return ChainFault::Other;

    // Reached only when no refusing status bit is left; NameMismatch can come only from here.
    static const struct {
        uint32_t error;
        ChainFault fault;
    } kByPolicy[] = {
        {kPolicyNameMismatch, ChainFault::NameMismatch},
        {kPolicyExpired, ChainFault::TimeInvalid},
        {kPolicyUntrustedRoot, ChainFault::Untrusted},
        {kPolicyChaining, ChainFault::Partial},
        {kPolicyWrongUsage, ChainFault::WrongUsage},
        {kPolicySignature, ChainFault::BadSignature},
        {kPolicyRole, ChainFault::NotACa},
    };
    const uint32_t error = RefusingPolicy(policyError);
    if (error == 0) return ChainFault::None;
    for (const auto& entry : kByPolicy)
        if (error == entry.error) return entry.fault;
    return ChainFault::Other;
}

uint32_t SystemErrorOfChain(uint32_t trustErrorBits, uint32_t policyError) {
    // The policy goes first here, unlike in FaultOfSystemChain: 0x20 with kPolicyNameMismatch
    // gives Untrusted there but the name mismatch error here.
    if (RefusingPolicy(policyError) != 0) return policyError;
    const uint32_t bits = Refusing(trustErrorBits);
    for (const auto& entry : kByStatus)
        if (bits & entry.bits) return entry.error;
    return bits != 0 ? kPolicyTrustFailed : 0;
}
