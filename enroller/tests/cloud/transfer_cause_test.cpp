// The cause lines of failed transfers, from what each transfer saw.
#include "cloud/transfer_cause.h"

#include "platform/encoding.h"
#include "platform/system_error.h"
#include "capability.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Cause lines come in the ANSI code page while the expected texts are UTF-8 literals, so each
// result is converted before it is compared.
std::string Utf8(const std::string& ansi) {
    return AnsiToUtf8String(ansi.c_str());
}

bool CodePageHasChinese() {
    // D6 D0 is 中 in code page 936. If the bytes do not come back as that character, the tests that
    // expect Chinese lines are skipped, since their texts could not survive the conversion.
    return Utf8(StoredTextToAnsi("\xD6\xD0")) == u8"中";
}

TransferFacts Facts(int curlCode, const PeerCheck* peer = nullptr) {
    TransferFacts facts;
    facts.curlCode = curlCode;
    facts.host = "center.example";
    facts.port = 8443;
    // Only the pointer is handed over, so the PeerCheck must outlive the facts. Null stands for a
    // transfer with no peer check to report.
    facts.peer = peer;
    return facts;
}

TEST(TransferCause, EachFailureNamesItsCauseInCodePage936) {
    if (!CodePageHasChinese()) KELO_SKIP_MISSING(KELO_CP936);
    // The base case: a chain judged against an authority file that lacks its issuer. Most checks
    // below are copies with one or two fields changed, so a change here reaches them too.
    PeerCheck file;
    file.authorityFile = "./ca.pem";
    file.judged = true;
    file.verifyError = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    PeerCheck system = file;
    // With no authority file named, the same error is blamed on the system's certificate store
    // instead of the CA file.
    system.authorityFile.clear();
    PeerCheck expired = file;
    expired.verifyError = X509_V_ERR_CERT_HAS_EXPIRED;
    expired.atFault.notBefore = "2020-01-01 00:00:00 UTC";
    expired.atFault.notAfter = "2020-02-01 00:00:00 UTC";
    // Keeps the dates of the expired case; only the error differs, and it alone decides between
    // "expired" and "not yet valid".
    PeerCheck early = expired;
    early.verifyError = X509_V_ERR_CERT_NOT_YET_VALID;
    PeerCheck otherName = file;
    otherName.verifyError = X509_V_OK;  // libcurl's host check refused a chain that passed
    otherName.leaf.names = {"a.example", "10.0.0.1"};
    PeerCheck weak = file;
    weak.verifyError = X509_V_ERR_EE_KEY_TOO_SMALL;
    weak.atFault.keyType = "RSA";
    weak.atFault.keyBits = 1024;
    PeerCheck digest = file;
    digest.verifyError = X509_V_ERR_CA_MD_TOO_WEAK;
    PeerCheck purpose = file;
    // This error has no Chinese line of its own, so the expected cause ends in OpenSSL's own text
    // for it.
    purpose.verifyError = X509_V_ERR_INVALID_PURPOSE;
    PeerCheck unusable = system;
    unusable.systemUnusable = true;
    unusable.systemError = 5;
    PeerCheck protocol;
    protocol.protocolRefused = true;
    PeerCheck plain;  // the server's first bytes were no TLS record
    plain.tlsStarted = plain.heardTls = plain.answeredInPlain = true;

    // A receive error says little by itself; the proxy's HTTP status decides the line. 403 reads
    // as a refusal and 407 as a demand for authentication.
    TransferFacts proxyRefused = Facts(CURLE_RECV_ERROR);
    proxyRefused.proxy = "http://proxy.example:3128";
    proxyRefused.proxyStatus = 403;
    TransferFacts proxyAsks = proxyRefused;
    proxyAsks.proxyStatus = 407;
    // The same curl code as for an unreachable cloud center: only the proxy being set makes the
    // line name the proxy instead.
    TransferFacts proxyDown = Facts(CURLE_COULDNT_CONNECT);
    proxyDown.proxy = "http://proxy.example:3128";
    TransferFacts proxyName = Facts(CURLE_COULDNT_RESOLVE_PROXY);
    proxyName.proxy = "http://proxy.example:3128";
    TransferFacts slow = Facts(CURLE_OPERATION_TIMEDOUT);
    // Tells two timeouts with one curl code apart: without it the connection timed out, with it
    // the center was reached but sent no reply within 10 seconds.
    slow.connected = true;

    // Many rows share a curl code, so the peer's fields must pick the line. Where no specific line
    // applies, as for CURLE_GOT_NOTHING, the expected text ends in libcurl's English message, so
    // those rows depend on the wording of the linked library.
    const struct {
        TransferFacts facts;
        const char* cause;
    } cases[] = {
        {Facts(CURLE_COULDNT_RESOLVE_HOST), u8"无法解析云中心的主机名 center.example"},
        {Facts(CURLE_COULDNT_CONNECT),
         u8"无法连接到云中心 center.example:8443（连接被拒绝或网络不可达）"},
        {Facts(CURLE_OPERATION_TIMEDOUT), u8"连接云中心 center.example:8443 超时"},
        {slow, u8"云中心在 10 秒内没有回复"},
        {Facts(CURLE_WRITE_ERROR), u8"云中心的回复超过 1 MiB 的上限"},
        {proxyName, u8"无法解析代理服务器的主机名 http://proxy.example:3128"},
        {proxyDown, u8"无法连接到代理服务器 http://proxy.example:3128"},
        {proxyRefused, u8"代理服务器 http://proxy.example:3128 拒绝了到云中心的连接（HTTP 403）"},
        {proxyAsks, u8"代理服务器 http://proxy.example:3128 要求身份验证（HTTP 407）"},
        {Facts(CURLE_SSL_CONNECT_ERROR, &protocol),
         u8"TLS 握手失败：云中心不支持 TLS 1.2 或更高的协议版本"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &file),
         u8"云中心的证书不受信任：签发机构不在CA 文件 ./ca.pem 中"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &system),
         u8"云中心的证书不受信任：签发机构不在系统的受信任证书存储中"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &expired),
         u8"云中心的证书已过期（有效期 2020-01-01 00:00:00 UTC 至 2020-02-01 00:00:00 UTC）"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &early),
         u8"云中心的证书尚未生效（有效期 2020-01-01 00:00:00 UTC 至 2020-02-01 00:00:00 UTC）"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &otherName),
         u8"云中心的证书不属于主机 center.example（证书中的名称：a.example, 10.0.0.1）"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &weak), u8"云中心的证书密钥强度不足（RSA 1024 位）"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &digest), u8"云中心的证书签名算法强度不足"},
        {Facts(CURLE_PEER_FAILED_VERIFICATION, &purpose),
         u8"云中心的证书未通过校验：unsuitable certificate purpose"},
        {Facts(CURLE_SSL_CONNECT_ERROR), u8"与云中心的 TLS 握手失败：SSL connect error"},
        {Facts(CURLE_SSL_CONNECT_ERROR, &plain),
         u8"center.example:8443 的回应不是 TLS（该端口也许只提供 HTTP）：请检查 cloud_center "
         u8"中的端口是否为云中心的 HTTPS 端口"},
        {Facts(CURLE_GOT_NOTHING),
         u8"与云中心的传输失败：Server returned nothing (no headers, no data)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(DescribeTransferFailure(c.facts)), c.cause) << c.facts.curlCode;
    // A chain the system rejected: its reason in the system's own words after the cause.
    PeerCheck rejected = system;
    // The table's row for the same check, with no system error set, ends without the bracketed
    // part. The expected reason is taken from SystemErrorText because its wording depends on the
    // system and its language.
    rejected.systemError = 0x800B0109;  // CERT_E_UNTRUSTEDROOT
    EXPECT_EQ(Utf8(DescribeTransferFailure(Facts(CURLE_PEER_FAILED_VERIFICATION, &rejected))),
              u8"云中心的证书不受信任：签发机构不在系统的受信任证书存储中（系统：" +
                  Utf8(SystemErrorText(0x800B0109)) + u8"）");
    // A store the system could not use: its reason in the system's own words.
    EXPECT_EQ(Utf8(DescribeTransferFailure(Facts(CURLE_PEER_FAILED_VERIFICATION, &unusable))),
              u8"无法使用系统证书存储：" + Utf8(SystemErrorText(5)));
}

// The authority file's own state says why libcurl could not use it.
TEST(TransferCause, ABrokenAuthorityFileIsDescribedByWhatItIsInCodePage936) {
    if (!CodePageHasChinese()) KELO_SKIP_MISSING(KELO_CP936);
    // No verification result is set: the line has to come from looking at the path itself. The
    // first name must therefore not exist in the working directory, and "." is a folder
    // everywhere.
    PeerCheck peer;
    peer.authorityFile = "no-such-authority-file.pem";
    EXPECT_EQ(Utf8(DescribeTransferFailure(Facts(CURLE_SSL_CACERT_BADFILE, &peer))),
              u8"CA 文件 no-such-authority-file.pem 不存在");
    peer.authorityFile = ".";
    EXPECT_EQ(Utf8(DescribeTransferFailure(Facts(CURLE_SSL_CACERT_BADFILE, &peer))),
              u8"CA 文件 . 是一个文件夹");
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable on Windows, while setenv below leaves it present but
    // empty. The cases need both to count as no proxy.
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// Both spellings are listed because names are case-sensitive outside Windows, where an upper-case
// variable of the surrounding shell could otherwise decide a result.
const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

// Puts the proxy variables back as they were.
struct ProxyVariablesKept {
    ProxyVariablesKept() {
        for (const char* name : kProxyVariables) {
            const char* value = std::getenv(name);
            // getenv gives null for an unset variable, which a std::string cannot be built from,
            // so it is kept as "". The value is copied because later changes to the environment
            // may invalidate the pointer.
            saved.push_back(value ? value : "");
        }
    }
    ~ProxyVariablesKept() {
        // Values are matched to names by position, so the array's order must be the one the
        // constructor walked.
        for (size_t i = 0; i < saved.size(); ++i)
            SetEnvironment(kProxyVariables[i], saved[i].c_str());
    }
    std::vector<std::string> saved;
};

TEST(ProxyFromEnvironment, TakesLibcurlsVariablesAndHonoursNoProxy) {
    // Must stand before the first change to the environment; its destructor then restores the
    // values however the test ends.
    const ProxyVariablesKept kept;
    const struct {
        const char *https, *all, *noProxy, *host, *proxy;
    } cases[] = {
        {"http://p:1", "", "", "center.example", "http://p:1"},
        {"", "http://all:2", "", "center.example", "http://all:2"},
        {"http://p:1", "http://all:2", "example", "center.example", ""},
        {"http://p:1", "", ".example", "center.example", ""},
        {"http://p:1", "", "ample", "center.example", "http://p:1"},
        {"http://p:1", "", "other.example, center.example", "center.example", ""},
        {"http://p:1", "", "*", "center.example", ""},
        {"", "", "", "center.example", ""},
    };
    for (const auto& c : cases) {
        // Clears what the previous row set. It must finish before the new values go in: on Windows
        // both spellings are one variable, so clearing HTTPS_PROXY afterwards would wipe
        // https_proxy.
        for (const char* name : kProxyVariables) SetEnvironment(name, "");
        SetEnvironment("https_proxy", c.https);
        SetEnvironment("all_proxy", c.all);
        SetEnvironment("no_proxy", c.noProxy);
        EXPECT_EQ(ProxyFromEnvironment(c.host), c.proxy) << c.noProxy;
    }
}

}  // namespace
