// The Windows chain engine's status and SSL policy error read as one fault.
#include "cloud/chain_status.h"

#include <gtest/gtest.h>

namespace {

using namespace chain_status;

TEST(FaultOfSystemChain, EitherTheStatusOrThePolicyRefuses) {
    const struct {
        const char* what;
        uint32_t status, policy;
        ChainFault fault;
    } cases[] = {
        {"both clean", 0, 0, ChainFault::None},
        // Wine's policy check passes a partial chain; the chain's status still says so.
        {"partial chain, policy passed", kPartialChain, 0, ChainFault::Partial},
        {"untrusted root", kUntrustedRoot, kPolicyUntrustedRoot, ChainFault::Untrusted},
        {"cyclic", kCyclic, 0, ChainFault::Untrusted},
        {"out of time", kNotTimeValid, kPolicyExpired, ChainFault::TimeInvalid},
        {"bad signature", kNotSignatureValid, kPolicySignature, ChainFault::BadSignature},
        {"issuer no CA", kInvalidBasicConstraints, 0, ChainFault::NotACa},
        {"outside a name constraint", 0x4000, 0, ChainFault::NameConstraints},
        {"not for servers", kNotValidForUsage, kPolicyWrongUsage, ChainFault::WrongUsage},
        // The most specific bit wins over the chain's other complaints.
        {"expired and untrusted", kNotTimeValid | kUntrustedRoot, 0, ChainFault::TimeInvalid},
        {"revoked (never asked)", 0x4, 0, ChainFault::Other},
        {"name mismatch", 0, kPolicyNameMismatch, ChainFault::NameMismatch},
        {"policy chaining", 0, kPolicyChaining, ChainFault::Partial},
        {"policy role", 0, kPolicyRole, ChainFault::NotACa},
        {"unknown policy error", 0, 0x80092013, ChainFault::Other},
        // A certificate valid past its issuer: real chains carry it, and it refuses nothing.
        {"not time nested", kNotTimeNested, 0, ChainFault::None},
        {"not time nested, as the policy says", kNotTimeNested, kPolicyNotNested, ChainFault::None},
        {"not time nested and untrusted", kNotTimeNested | kUntrustedRoot, kPolicyUntrustedRoot,
         ChainFault::Untrusted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaultOfSystemChain(c.status, c.policy), c.fault) << c.what;
}

// The number whose words the cause line shows: the policy's, else the one the status stands for.
TEST(SystemErrorOfChain, ThePolicysErrorElseTheStatussOwn) {
    const struct {
        const char* what;
        uint32_t status, policy, error;
    } cases[] = {
        {"clean", 0, 0, 0},
        {"not time nested only", kNotTimeNested, kPolicyNotNested, 0},
        {"the policy's error", kUntrustedRoot, kPolicyUntrustedRoot, kPolicyUntrustedRoot},
        {"partial chain, policy passed", kPartialChain, 0, kPolicyChaining},
        {"expired and untrusted", kNotTimeValid | kUntrustedRoot, 0, kPolicyExpired},
        {"issuer no CA", kInvalidBasicConstraints, 0, kPolicyBasicConstraints},
        {"revoked (never asked)", 0x4, 0, kPolicyTrustFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemErrorOfChain(c.status, c.policy), c.error) << c.what;
}

}  // namespace
