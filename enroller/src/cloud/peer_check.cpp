// The peer check: records the server's certificates and verifies them by the transfer's trust.
#include "cloud/peer_check.h"

#include "platform/encoding.h"
#include "platform/scoped_handle.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

namespace {

using X509Ptr = ScopedPointer<X509*, &X509_free>;

std::string TimeText(const ASN1_TIME* time) {
    struct tm parts = {};
    if (time == nullptr || !ASN1_TIME_to_tm(time, &parts)) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Printable ASCII as it is; anything else of a name a server chose becomes '?'.
std::string PrintableAscii(const unsigned char* bytes, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '?';
    return text;
}

std::string AddressText(const ASN1_OCTET_STRING* address) {
    const unsigned char* b = ASN1_STRING_get0_data(address);
    char text[48];
    if (ASN1_STRING_length(address) == 4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    } else if (ASN1_STRING_length(address) == 16) {
        int at = 0;
        for (int i = 0; i < 16; i += 2)
            at +=
                std::snprintf(text + at, sizeof text - at, i ? ":%x" : "%x", b[i] << 8 | b[i + 1]);
    } else {
        return "?";
    }
    return text;
}

// The names a host is matched against: DNS names and addresses of the subject alternative
// names, and without any DNS name the common name, as libcurl matches them.
std::vector<std::string> NamesOf(X509* certificate) {
    std::vector<std::string> names;
    bool anyDnsName = false;
    auto* alternatives = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            anyDnsName = true;
            names.push_back(PrintableAscii(ASN1_STRING_get0_data(name->d.dNSName),
                                           ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            names.push_back(AddressText(name->d.iPAddress));
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (anyDnsName) return names;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    if (at >= 0 && ASN1_STRING_to_UTF8(
                       &utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))) >= 0) {
        std::string ansi;
        if (Utf8ToAnsiString(reinterpret_cast<const char*>(utf8), ansi)) names.push_back(ansi);
        OPENSSL_free(utf8);
    }
    return names;
}

std::string DerOf(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) return std::string();
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

X509Ptr FromDer(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// A stack of certificates that PeerCheck keeps alive until the transfer ends: the store
// context points at it to the end of the handshake's verification.
STACK_OF(X509) * HeldStack(PeerCheck& check) {
    STACK_OF(X509)* stack = sk_X509_new_null();
    if (stack == nullptr) throw std::bad_alloc();
    check.held.emplace_back(
        stack, [](void* s) { sk_X509_pop_free(static_cast<STACK_OF(X509)*>(s), X509_free); });
    return stack;
}

void Push(STACK_OF(X509) * stack, X509Ptr certificate) {
    if (!certificate.IsValid() || !sk_X509_push(stack, certificate.Get())) throw std::bad_alloc();
    certificate.Release();
}

int Refuse(X509_STORE_CTX* ctx, int error, X509* certificate, int depth) {
    X509_STORE_CTX_set_error(ctx, error);
    X509_STORE_CTX_set_current_cert(ctx, certificate);
    X509_STORE_CTX_set_error_depth(ctx, depth);
    return 0;
}

// The system's reason as the OpenSSL error that says the same, so that the cause of a refusal
// reads alike whichever verifier refused.
int RefuseAsSystemDid(X509_STORE_CTX* ctx, ChainFault fault, const std::vector<X509Ptr>& sent) {
    X509* leaf = sent.front().Get();
    switch (fault) {
        case ChainFault::Untrusted:
            return Refuse(ctx,
                          sent.size() == 1 && X509_check_issued(leaf, leaf) == X509_V_OK
                              ? X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
                              : X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
                          leaf, 0);
        case ChainFault::Partial:
            return Refuse(ctx, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, leaf, 0);
        case ChainFault::TimeInvalid:
            for (size_t i = 0; i < sent.size(); ++i) {
                X509* c = sent[i].Get();
                if (X509_cmp_current_time(X509_get0_notBefore(c)) > 0)
                    return Refuse(ctx, X509_V_ERR_CERT_NOT_YET_VALID, c, static_cast<int>(i));
                if (X509_cmp_current_time(X509_get0_notAfter(c)) < 0)
                    return Refuse(ctx, X509_V_ERR_CERT_HAS_EXPIRED, c, static_cast<int>(i));
            }
            // An issuer from the system's own stores is out of its time.
            return Refuse(ctx, X509_V_ERR_CERT_HAS_EXPIRED, leaf, 0);
        case ChainFault::NameMismatch:
            return Refuse(ctx, X509_V_ERR_HOSTNAME_MISMATCH, leaf, 0);
        case ChainFault::WrongUsage:
            return Refuse(ctx, X509_V_ERR_INVALID_PURPOSE, leaf, 0);
        case ChainFault::BadSignature:
            return Refuse(ctx, X509_V_ERR_CERT_SIGNATURE_FAILURE, leaf, 0);
        case ChainFault::NotACa:
            return Refuse(ctx, X509_V_ERR_INVALID_CA, leaf, 0);
        case ChainFault::NameConstraints:
            return Refuse(ctx, X509_V_ERR_PERMITTED_VIOLATION, leaf, 0);
        case ChainFault::None:
        case ChainFault::Other:
            break;
    }
    return Refuse(ctx, X509_V_ERR_APPLICATION_VERIFICATION, leaf, 0);
}

// The system judges first; OpenSSL then verifies the very path the system built, with the
// system's root as its only trust anchor, so its security level and checks apply as they do
// against a CA file.
int VerifyAlongSystemPath(X509_STORE_CTX* ctx, PeerCheck& check) {
    X509* leaf = X509_STORE_CTX_get0_cert(ctx);
    STACK_OF(X509)* sentStack = X509_STORE_CTX_get0_untrusted(ctx);
    std::vector<X509Ptr> sent;
    std::vector<std::string> sentDer;
    X509_up_ref(leaf);
    sent.emplace_back(leaf);
    for (int i = 0; sentStack && i < sk_X509_num(sentStack); ++i) {
        X509* c = sk_X509_value(sentStack, i);
        if (c == leaf) continue;
        X509_up_ref(c);
        sent.emplace_back(c);
    }
    for (const X509Ptr& c : sent) sentDer.push_back(DerOf(c.Get()));

    // What the system fetches on the way may take what is left of the transfer's limit, no more.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        check.deadline - std::chrono::steady_clock::now());
    const SystemChainVerdict verdict = check.judge(
        sentDer, check.host, left.count() > 0 ? static_cast<unsigned long>(left.count()) : 1);
    if (verdict.kind == SystemChainVerdict::Kind::Unusable) {
        check.systemUnusable = true;
        check.systemError = verdict.systemError;
        return Refuse(ctx, X509_V_ERR_UNSPECIFIED, leaf, 0);
    }
    if (verdict.kind == SystemChainVerdict::Kind::Rejected || verdict.path.empty()) {
        check.systemError = verdict.systemError;
        return RefuseAsSystemDid(ctx, verdict.fault, sent);
    }

    STACK_OF(X509)* anchor = HeldStack(check);
    Push(anchor, FromDer(verdict.path.back()));
    STACK_OF(X509)* between = HeldStack(check);
    for (size_t i = 1; i + 1 < verdict.path.size(); ++i) Push(between, FromDer(verdict.path[i]));
    X509_STORE_CTX_set0_untrusted(ctx, between);
    X509_STORE_CTX_set0_trusted_stack(ctx, anchor);
    // The system's anchor is trusted as the system trusts it, self-signed or not.
    X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_PARTIAL_CHAIN);
    return X509_verify_cert(ctx) > 0 ? 1 : 0;
}

int OnVerifyCertificates(X509_STORE_CTX* ctx, void* check) {
    try {
        return VerifyPeerChain(ctx, *static_cast<PeerCheck*>(check));
    } catch (const std::bad_alloc&) {
        // Nothing may unwind through OpenSSL: the handshake fails instead.
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_OUT_OF_MEM);
        return 0;
    }
}

void OnTlsMessage(int sent, int, int contentType, const void* bytes, size_t length, SSL*,
                  void* check) {
    PeerCheck& peer = *static_cast<PeerCheck*>(check);
    const auto* b = static_cast<const unsigned char*>(bytes);
    peer.tlsStarted = true;
    if (contentType == SSL3_RT_ALERT && length >= 2 && b[1] == SSL_AD_PROTOCOL_VERSION)
        peer.protocolRefused = true;
    // Each record header read is shown before it is checked: a first one that is no TLS record
    // (a type from change-cipher-spec to heartbeat, major version 3) means the server speaks
    // something else, such as HTTP.
    if (!sent && contentType == SSL3_RT_HEADER && length >= 3 && !peer.heardTls) {
        peer.heardTls = true;
        peer.answeredInPlain = b[0] < SSL3_RT_CHANGE_CIPHER_SPEC || b[0] > 24 || b[1] != 3;
    }
}

CURLcode OnSslContext(CURL*, void* sslContext, void* check) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_cert_verify_callback(context, &OnVerifyCertificates, check);
    SSL_CTX_set_msg_callback(context, &OnTlsMessage);
    SSL_CTX_set_msg_callback_arg(context, check);
    return CURLE_OK;
}

}  // namespace

CertificateFacts FactsOf(X509* certificate) {
    CertificateFacts facts;
    facts.notBefore = TimeText(X509_get0_notBefore(certificate));
    facts.notAfter = TimeText(X509_get0_notAfter(certificate));
    facts.names = NamesOf(certificate);
    if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
        const char* type = EVP_PKEY_get0_type_name(key);
        facts.keyType = type ? type : "?";
        facts.keyBits = EVP_PKEY_get_bits(key);
    }
    return facts;
}

int VerifyPeerChain(X509_STORE_CTX* ctx, PeerCheck& check) {
    check.judged = true;
    X509* leaf = X509_STORE_CTX_get0_cert(ctx);
    if (leaf == nullptr) return Refuse(ctx, X509_V_ERR_UNSPECIFIED, nullptr, 0);
    check.leaf = FactsOf(leaf);
    const bool accepted = check.judge && check.authorityFile.empty()
                              ? VerifyAlongSystemPath(ctx, check) == 1
                              : X509_verify_cert(ctx) > 0;
    if (!accepted && X509_STORE_CTX_get_error(ctx) == X509_V_OK)
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
    check.verifyError = X509_STORE_CTX_get_error(ctx);
    if (!accepted) {
        X509* atFault = X509_STORE_CTX_get_current_cert(ctx);
        check.atFault = atFault ? FactsOf(atFault) : check.leaf;
    }
    return accepted ? 1 : 0;
}

void InstallPeerCheck(void* curlHandle, PeerCheck& check) {
    curl_easy_setopt(curlHandle, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(curlHandle, CURLOPT_SSL_CTX_DATA, &check);
}
