// The check of the cloud center's certificates during the TLS handshake, and what it saw of them.
#pragma once

#include "cloud/chain_verdict.h"

#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What the cause of a refused certificate names of it.
struct CertificateFacts {
    std::string notBefore, notAfter;  // "YYYY-MM-DD HH:MM:SS UTC"
    std::vector<std::string> names;   // DNS names and IP addresses, else the common name
    std::string keyType;              // "RSA", "EC", ...
    int keyBits = 0;
};

// The trust of one transfer, and what its handshake showed of the peer.
struct PeerCheck {
    std::string host;           // the URL's host, as the system's name check needs it
    long port = 443;            // the URL's port
    std::string authorityFile;  // set: OpenSSL against that file alone
    // Without an authority file: when set, the system judges the chain first and OpenSSL then
    // verifies the path it built, with its root as the only trust anchor; when null, OpenSSL
    // verifies against its own default store.
    ChainJudge judge = nullptr;
    // The end of the transfer's time limit, which also bounds what the system's judge may fetch.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now();

    // Filled during the handshake.
    bool judged = false;            // the peer's certificates reached the check
    long verifyError = 0;           // X509_V_OK when the chain was accepted
    CertificateFacts leaf;          // the server's own certificate
    CertificateFacts atFault;       // the certificate the error is about
    bool tlsStarted = false;        // a TLS message went either way: the connection stood
    bool protocolRefused = false;   // a protocol version alert went either way
    bool heardTls = false;          // a record header came from the server
    bool answeredInPlain = false;   // what the server sent first was no TLS record
    bool systemUnusable = false;    // the system's store or chain engine could not be used
    unsigned long systemError = 0;  // why it could not, or why it rejected the chain (else 0)
    // What the store context points at until the verification is over.
    std::vector<std::shared_ptr<void>> held;
};

// Makes the handle's TLS connections run `check` on the peer's certificates (through libcurl's
// SSL context callback); `check` must outlive the transfer. Chain and host name checks of
// libcurl stay as they are.
void InstallPeerCheck(void* curlHandle, PeerCheck& check);

// The check itself, as OpenSSL's certificate verification callback runs it: 1 when the peer's
// chain in `ctx` is accepted, else 0 with the error set in `ctx`. Records into `check`.
int VerifyPeerChain(X509_STORE_CTX* ctx, PeerCheck& check);

// The facts of one certificate.
CertificateFacts FactsOf(X509* certificate);
