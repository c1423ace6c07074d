// Windows trust: the system's chain engine and SSL policy judge the server's chain.
#include "cloud/trust_store.h"

#include "cloud/chain_status.h"
#include "platform/scoped_handle.h"

#include <windows.h>

// The chain parameters with the time limit of the engine's network retrieval (Vista and later).
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <wincrypt.h>

static_assert(chain_status::kNotTimeValid == CERT_TRUST_IS_NOT_TIME_VALID &&
                  chain_status::kNotTimeNested == CERT_TRUST_IS_NOT_TIME_NESTED &&
                  chain_status::kPolicyNotNested ==
                      static_cast<uint32_t>(CERT_E_VALIDITYPERIODNESTING) &&
                  chain_status::kPartialChain == CERT_TRUST_IS_PARTIAL_CHAIN &&
                  chain_status::kUntrustedRoot == CERT_TRUST_IS_UNTRUSTED_ROOT &&
                  chain_status::kInvalidBasicConstraints == CERT_TRUST_INVALID_BASIC_CONSTRAINTS &&
                  chain_status::kNotValidForUsage == CERT_TRUST_IS_NOT_VALID_FOR_USAGE &&
                  chain_status::kPolicyNameMismatch == static_cast<uint32_t>(CERT_E_CN_NO_MATCH) &&
                  chain_status::kPolicyUntrustedRoot == static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT),
              "the chain status numbers are the system's");

namespace {

void CloseStore(HCERTSTORE store) {
    CertCloseStore(store, 0);
}
using ScopedStore = ScopedPointer<HCERTSTORE, &CloseStore>;
using ScopedCertificate = ScopedPointer<PCCERT_CONTEXT, &CertFreeCertificateContext>;
using ScopedChain = ScopedPointer<PCCERT_CHAIN_CONTEXT, &CertFreeCertificateChain>;

SystemChainVerdict Unusable() {
    SystemChainVerdict verdict;
    verdict.systemError = GetLastError();
    return verdict;
}

const BYTE* Bytes(const std::string& der) {
    return reinterpret_cast<const BYTE*>(der.data());
}

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID of the SSL policy's checks.
const DWORD kLeaveNameUnchecked = 0x00001000;

// An address is matched by libcurl alone: the system's SSL policy matches DNS names.
bool IsAddress(const std::string& host) {
    return host.find(':') != std::string::npos ||
           host.find_first_not_of("0123456789.") == std::string::npos;
}

SystemChainVerdict JudgeBySystem(const std::vector<std::string>& sent, const std::string& host,
                                 unsigned long retrievalTimeoutMs) {
    SystemChainVerdict verdict;
    verdict.kind = SystemChainVerdict::Kind::Rejected;
    ScopedCertificate leaf(CertCreateCertificateContext(X509_ASN_ENCODING, Bytes(sent.front()),
                                                        static_cast<DWORD>(sent.front().size())));
    if (!leaf.IsValid()) {
        verdict.systemError = GetLastError();
        return verdict;
    }
    ScopedStore others(
        CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!others.IsValid()) return Unusable();
    // What the system cannot read of the rest is left out: the chain then lacks it.
    for (size_t i = 1; i < sent.size(); ++i)
        CertAddEncodedCertificateToStore(others.Get(), X509_ASN_ENCODING, Bytes(sent[i]),
                                         static_cast<DWORD>(sent[i].size()), CERT_STORE_ADD_ALWAYS,
                                         nullptr);

    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // An issuer fetched from the certificate's address, or a root not downloaded yet, may take
    // what is left of the transfer's time, no more: a server without internet access fails
    // within the limit instead of hanging in the handshake.
    para.dwUrlRetrievalTimeout = retrievalTimeoutMs;
    ScopedChain chain;
    // No revocation flags: revocation stays unchecked, as against a CA file.
    if (!CertGetCertificateChain(nullptr, leaf.Get(), nullptr, others.Get(), &para, 0, nullptr,
                                 chain.Receive()))
        return Unusable();

    std::wstring wideHost(host.begin(), host.end());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = IsAddress(host) ? kLeaveNameUnchecked : 0;
    ssl.pwszServerName = &wideHost[0];
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof policy;
    // As the chain's status is read: a validity outside the issuer's is no fault.
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_NOT_TIME_NESTED_FLAG;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.Get(), &policy, &status))
        return Unusable();

    const DWORD trustErrors = chain.Get()->TrustStatus.dwErrorStatus;
    verdict.fault = FaultOfSystemChain(trustErrors, status.dwError);
    if (verdict.fault == ChainFault::Untrusted || verdict.fault == ChainFault::Partial) {
        // A chain with no trusted root may only mean that the root store, which every trust
        // rests on, could not be opened: that is no trust at all, and said so. (Asked only
        // here: the chain engine opens the store once for the process, and another opening
        // for every connection would cost as much again.)
        ScopedStore root(CertOpenSystemStoreA(0, "ROOT"));
        if (!root.IsValid()) return Unusable();
    }
    if (verdict.fault != ChainFault::None) {
        verdict.systemError = SystemErrorOfChain(trustErrors, status.dwError);
        return verdict;
    }
    const CERT_SIMPLE_CHAIN* simple = chain.Get()->rgpChain[0];
    for (DWORD i = 0; i < simple->cElement; ++i) {
        const CERT_CONTEXT* c = simple->rgpElement[i]->pCertContext;
        verdict.path.emplace_back(reinterpret_cast<const char*>(c->pbCertEncoded),
                                  c->cbCertEncoded);
    }
    verdict.kind = SystemChainVerdict::Kind::Trusted;
    return verdict;
}

}  // namespace

ChainJudge PlatformChainJudge() {
    return &JudgeBySystem;
}
