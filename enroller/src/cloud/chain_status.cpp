// Reading the chain engine's status and the SSL policy's error as one fault.
#include "cloud/chain_status.h"

using namespace chain_status;

ChainFault FaultOfSystemChain(uint32_t trustErrorBits, uint32_t policyError) {
    // The chain's own bits say most precisely what is wrong; the most specific fault first.
    static const struct {
        uint32_t bits;
        ChainFault fault;
    } kByStatus[] = {
        {kNotTimeValid, ChainFault::TimeInvalid},
        {kNotSignatureValid, ChainFault::BadSignature},
        {kInvalidBasicConstraints, ChainFault::NotACa},
        {kNameConstraintBits, ChainFault::NameConstraints},
        {kNotValidForUsage, ChainFault::WrongUsage},
        {kPartialChain, ChainFault::Partial},
        {kUntrustedRoot | kCyclic, ChainFault::Untrusted},
    };
    for (const auto& entry : kByStatus)
        if (trustErrorBits & entry.bits) return entry.fault;
    if (trustErrorBits != 0) return ChainFault::Other;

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
    if (policyError == 0) return ChainFault::None;
    for (const auto& entry : kByPolicy)
        if (policyError == entry.error) return entry.fault;
    return ChainFault::Other;
}
