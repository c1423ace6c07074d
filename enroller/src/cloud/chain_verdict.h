// The system's verdict on a server's certificate chain, in terms both platforms share and that
// need nothing of the TLS library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why the system's chain engine refused a chain.
enum class ChainFault {
    None,
    Untrusted,        // the chain ends in a root the system does not trust
    Partial,          // no chain to any root: an issuer is in no store and was not sent
    TimeInvalid,      // a certificate of the chain is expired or not yet valid
    NameMismatch,     // the host name is not in the server's certificate
    WrongUsage,       // a certificate is not meant for server authentication
    BadSignature,     // a signature of the chain does not verify
    NotACa,           // an issuer is not allowed to issue certificates
    NameConstraints,  // a name is outside what an issuer may certify
    Other,
};

// The system's verdict on the certificates a server sent.
struct SystemChainVerdict {
    enum class Kind { Trusted, Rejected, Unusable };
    Kind kind = Kind::Unusable;
    ChainFault fault = ChainFault::Other;
    // Trusted: the path the system built, DER certificates from the server's own to the root.
    std::vector<std::string> path;
    // Rejected: the system's reason as its error number (an HRESULT of the SSL policy, or the
    // one its chain status stands for); Unusable: why the store or chain engine could not be
    // used.
    unsigned long systemError = 0;
};

// Judges the certificates as sent (DER, the server's own first) for the host name; what the
// system fetches from the network on the way (a missing issuer, a root not downloaded yet) is
// given up after `retrievalTimeoutMs`.
using ChainJudge = SystemChainVerdict (*)(const std::vector<std::string>& sent,
                                          const std::string& host,
                                          unsigned long retrievalTimeoutMs);
