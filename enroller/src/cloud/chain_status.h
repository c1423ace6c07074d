// The Windows chain engine's verdict bits and policy errors, read as a ChainFault.
#pragma once

#include "cloud/chain_verdict.h"

#include <cstdint>

// The chain engine's trust error bits and the SSL policy's errors that the verdict reads, as
// the system numbers them (wincrypt.h, winerror.h).
namespace chain_status {
inline constexpr uint32_t kNotTimeValid = 0x1;
// A certificate valid outside its issuer's time: deprecated by the system itself, and set on
// real chains whose authority outlives its issuer, so it refuses nothing.
inline constexpr uint32_t kNotTimeNested = 0x2;
inline constexpr uint32_t kNotSignatureValid = 0x8;
inline constexpr uint32_t kNotValidForUsage = 0x10;
inline constexpr uint32_t kUntrustedRoot = 0x20;
inline constexpr uint32_t kCyclic = 0x80;
inline constexpr uint32_t kInvalidBasicConstraints = 0x400;
inline constexpr uint32_t kNameConstraintBits = 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
inline constexpr uint32_t kPartialChain = 0x10000;

inline constexpr uint32_t kPolicySignature = 0x80096004;         // TRUST_E_CERT_SIGNATURE
inline constexpr uint32_t kPolicyExpired = 0x800B0101;           // CERT_E_EXPIRED
inline constexpr uint32_t kPolicyNotNested = 0x800B0102;         // CERT_E_VALIDITYPERIODNESTING
inline constexpr uint32_t kPolicyRole = 0x800B0103;              // CERT_E_ROLE
inline constexpr uint32_t kPolicyUntrustedRoot = 0x800B0109;     // CERT_E_UNTRUSTEDROOT
inline constexpr uint32_t kPolicyChaining = 0x800B010A;          // CERT_E_CHAINING
inline constexpr uint32_t kPolicyNameMismatch = 0x800B010F;      // CERT_E_CN_NO_MATCH
inline constexpr uint32_t kPolicyWrongUsage = 0x800B0110;        // CERT_E_WRONG_USAGE
inline constexpr uint32_t kPolicyBasicConstraints = 0x80096019;  // TRUST_E_BASIC_CONSTRAINTS
inline constexpr uint32_t kPolicyInvalidName = 0x800B0114;       // CERT_E_INVALID_NAME
inline constexpr uint32_t kPolicyTrustFailed = 0x800B010B;       // TRUST_E_FAIL
}  // namespace chain_status

// None only when the chain's status has no error bit and the policy no error: either alone
// refuses (a policy check may pass a chain whose status says it is partial).
// The not-time-nested bit (and the policy's error for it) is no fault.
ChainFault FaultOfSystemChain(uint32_t trustErrorBits, uint32_t policyError);

// The system's reason for a fault as its error number, for its own words: the policy's error,
// else the error that the chain's most specific status bit stands for; 0 without a fault.
uint32_t SystemErrorOfChain(uint32_t trustErrorBits, uint32_t policyError);
