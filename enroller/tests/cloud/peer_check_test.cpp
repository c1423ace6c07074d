// The peer check between the system's verdict and OpenSSL: what each verdict makes of a chain.
// The system's judge is a fake here (the real one is Windows' chain engine, met under Wine by
// the TLS suite); OpenSSL is the real one, at the security level a TLS handshake gives it.
#include "cloud/peer_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Free {
    void operator()(X509* x) const { X509_free(x); }
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
using Cert = std::unique_ptr<X509, Free>;
using Key = std::unique_ptr<EVP_PKEY, Free>;

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `name` with `key`, signed by the issuer's key (itself when null), valid
// from `fromDays` to `toDays` days from now.
Cert Make(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
          long fromDays = -1, long toDays = 30) {
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string Der(X509* cert) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    std::string bytes(reinterpret_cast<char*>(der), n);
    OPENSSL_free(der);
    return bytes;
}

// What the fake system judge returns, and what it was given.
SystemChainVerdict g_verdict;
std::vector<std::string> g_sent;
std::string g_host;
unsigned long g_retrievalMs = 0;
SystemChainVerdict FakeJudge(const std::vector<std::string>& sent, const std::string& host,
                             unsigned long retrievalTimeoutMs) {
    g_sent = sent;
    g_host = host;
    g_retrievalMs = retrievalTimeoutMs;
    return g_verdict;
}

class PeerCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        rootKey.reset(EVP_RSA_gen(2048));
        issuerKey.reset(EVP_RSA_gen(2048));
        leafKey.reset(EVP_RSA_gen(2048));
        weakKey.reset(EVP_RSA_gen(1024));
        root = Make("Test Root", rootKey.get(), nullptr, nullptr, true);
        issuer = Make("Test Issuer", issuerKey.get(), root.get(), rootKey.get(), true);
        leaf = Make("localhost", leafKey.get(), issuer.get(), issuerKey.get(), false);
    }
    static void TearDownTestSuite() {
        root.reset();
        issuer.reset();
        leaf.reset();
        rootKey.reset();
        issuerKey.reset();
        leafKey.reset();
        weakKey.reset();
    }
    void SetUp() override {
        g_verdict = SystemChainVerdict();
        g_sent.clear();
        check.host = "localhost";
        check.judge = &FakeJudge;
        store.reset(X509_STORE_new());
    }

    // Runs the check as a TLS handshake would: the server's certificates as sent, OpenSSL's
    // purpose and security level (2) of a client verifying a server; `store` as the context's
    // store (what a CA file would fill).
    int Verify(const std::vector<X509*>& sent) {
        STACK_OF(X509)* chain = sk_X509_new_null();
        for (X509* c : sent) sk_X509_push(chain, c);
        std::unique_ptr<X509_STORE_CTX, Free> ctx(X509_STORE_CTX_new());
        X509_STORE_CTX_init(ctx.get(), store.get(), sent.front(), chain);
        X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx.get()), 2);
        const int result = VerifyPeerChain(ctx.get(), check);
        EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), check.verifyError);
        ctx.reset();
        sk_X509_free(chain);
        return result;
    }

    SystemChainVerdict Trusted(const std::vector<X509*>& path) {
        SystemChainVerdict v;
        v.kind = SystemChainVerdict::Kind::Trusted;
        v.fault = ChainFault::None;
        for (X509* c : path) v.path.push_back(Der(c));
        return v;
    }

    static Key rootKey, issuerKey, leafKey, weakKey;
    static Cert root, issuer, leaf;
    std::unique_ptr<X509_STORE, Free> store;
    PeerCheck check;
};
Key PeerCheckTest::rootKey, PeerCheckTest::issuerKey, PeerCheckTest::leafKey,
    PeerCheckTest::weakKey;
Cert PeerCheckTest::root, PeerCheckTest::issuer, PeerCheckTest::leaf;

// The system's path, with an issuer the server never sent (the machine's intermediate store
// held it), is what OpenSSL verifies, its root the only anchor: the context's store is empty.
TEST_F(PeerCheckTest, TheSystemsPathIsVerifiedWithItsRootAsAnchor) {
    g_verdict = Trusted({leaf.get(), issuer.get(), root.get()});
    EXPECT_EQ(Verify({leaf.get()}), 1);
    EXPECT_EQ(check.verifyError, X509_V_OK);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], Der(leaf.get()));
    EXPECT_EQ(g_host, "localhost");
    EXPECT_TRUE(check.judged);
    EXPECT_EQ(check.leaf.names, (std::vector<std::string>{"localhost", "127.0.0.1"}));
}

// The server's other certificates reach the system as sent, after its own.
TEST_F(PeerCheckTest, TheSystemGetsTheServersCertificatesInOrder) {
    g_verdict = Trusted({leaf.get(), issuer.get(), root.get()});
    EXPECT_EQ(Verify({leaf.get(), issuer.get()}), 1);
    EXPECT_EQ(g_sent, (std::vector<std::string>{Der(leaf.get()), Der(issuer.get())}));
}

// OpenSSL's level applies after the system's yes: an RSA-1024 key is too weak at level 2.
TEST_F(PeerCheckTest, OpenSslsSecurityLevelAppliesAfterTheSystem) {
    const Cert weak = Make("localhost", weakKey.get(), issuer.get(), issuerKey.get(), false);
    g_verdict = Trusted({weak.get(), issuer.get(), root.get()});
    EXPECT_EQ(Verify({weak.get()}), 0);
    EXPECT_EQ(check.verifyError, X509_V_ERR_EE_KEY_TOO_SMALL);
    EXPECT_EQ(check.atFault.keyBits, 1024);
    EXPECT_EQ(check.atFault.keyType, "RSA");
}

// A path the system built that does not hold together is still refused: OpenSSL checks each
// signature itself (here the issuer is said to come from a root that did not sign it).
TEST_F(PeerCheckTest, APathThatDoesNotVerifyIsRefused) {
    const Cert stranger = Make("Other Root", leafKey.get(), nullptr, nullptr, true);
    g_verdict = Trusted({leaf.get(), issuer.get(), stranger.get()});
    EXPECT_EQ(Verify({leaf.get()}), 0);
    EXPECT_NE(check.verifyError, X509_V_OK);
}

// Each refusal of the system becomes the OpenSSL error that says the same, so that the cause
// reads alike whichever verifier refused.
TEST_F(PeerCheckTest, TheSystemsRefusalBecomesTheMatchingError) {
    const Cert self = Make("localhost", leafKey.get(), nullptr, nullptr, false);
    const struct {
        ChainFault fault;
        X509* sent;
        int error;
    } cases[] = {
        {ChainFault::Untrusted, self.get(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {ChainFault::Untrusted, leaf.get(), X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN},
        {ChainFault::Partial, leaf.get(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {ChainFault::NameMismatch, leaf.get(), X509_V_ERR_HOSTNAME_MISMATCH},
        {ChainFault::WrongUsage, leaf.get(), X509_V_ERR_INVALID_PURPOSE},
        {ChainFault::BadSignature, leaf.get(), X509_V_ERR_CERT_SIGNATURE_FAILURE},
        {ChainFault::NotACa, leaf.get(), X509_V_ERR_INVALID_CA},
        {ChainFault::NameConstraints, leaf.get(), X509_V_ERR_PERMITTED_VIOLATION},
        {ChainFault::Other, leaf.get(), X509_V_ERR_APPLICATION_VERIFICATION},
    };
    for (const auto& c : cases) {
        g_verdict = SystemChainVerdict();
        g_verdict.kind = SystemChainVerdict::Kind::Rejected;
        g_verdict.fault = c.fault;
        check = PeerCheck();
        check.judge = &FakeJudge;
        EXPECT_EQ(Verify({c.sent}), 0) << static_cast<int>(c.fault);
        EXPECT_EQ(check.verifyError, c.error) << static_cast<int>(c.fault);
    }
}

// A chain out of its time names the certificate at fault and its dates.
TEST_F(PeerCheckTest, TheCertificateOutOfItsTimeIsNamed) {
    const Cert expired =
        Make("localhost", leafKey.get(), issuer.get(), issuerKey.get(), false, -30, -2);
    const Cert early =
        Make("localhost", leafKey.get(), issuer.get(), issuerKey.get(), false, 2, 30);
    g_verdict.kind = SystemChainVerdict::Kind::Rejected;
    g_verdict.fault = ChainFault::TimeInvalid;
    EXPECT_EQ(Verify({expired.get(), issuer.get()}), 0);
    EXPECT_EQ(check.verifyError, X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(check.atFault.notAfter, FactsOf(expired.get()).notAfter);
    EXPECT_EQ(Verify({early.get(), issuer.get()}), 0);
    EXPECT_EQ(check.verifyError, X509_V_ERR_CERT_NOT_YET_VALID);
    EXPECT_EQ(check.atFault.notBefore, FactsOf(early.get()).notBefore);
}

// A store or chain engine that cannot be used is no trust at all.
TEST_F(PeerCheckTest, AnUnusableSystemRefusesWithItsError) {
    g_verdict.kind = SystemChainVerdict::Kind::Unusable;
    g_verdict.systemError = 5;
    EXPECT_EQ(Verify({leaf.get()}), 0);
    EXPECT_TRUE(check.systemUnusable);
    EXPECT_EQ(check.systemError, 5u);
}

// The system may fetch what it lacks (an issuer, a root) for what is left of the transfer's time
// limit and no longer; with nothing left, the least it takes. Its reason for a rejection is kept.
TEST_F(PeerCheckTest, TheSystemGetsWhatIsLeftOfTheLimitAndItsReasonIsKept) {
    g_verdict.kind = SystemChainVerdict::Kind::Rejected;
    g_verdict.fault = ChainFault::Partial;
    g_verdict.systemError = 0x800B010A;  // CERT_E_CHAINING
    check.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    EXPECT_EQ(Verify({leaf.get()}), 0);
    EXPECT_GT(g_retrievalMs, 3000u);
    EXPECT_LE(g_retrievalMs, 4000u);
    EXPECT_EQ(check.systemError, 0x800B010Au);
    EXPECT_FALSE(check.systemUnusable);
    check.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(Verify({leaf.get()}), 0);
    EXPECT_EQ(g_retrievalMs, 1u);
}

// With an authority file the system is never asked: OpenSSL against the file's store alone.
TEST_F(PeerCheckTest, AnAuthorityFileLeavesTheSystemOut) {
    check.authorityFile = "ca.pem";
    g_verdict = Trusted({leaf.get(), issuer.get(), root.get()});
    EXPECT_EQ(Verify({leaf.get()}), 0);  // the issuer is in no store OpenSSL has
    EXPECT_EQ(check.verifyError, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    X509_STORE_add_cert(store.get(), root.get());
    EXPECT_EQ(Verify({leaf.get(), issuer.get()}), 1);
    EXPECT_TRUE(g_sent.empty());
}

}  // namespace
