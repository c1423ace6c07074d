// Cause lines of failed transfers: the step that failed and what it tried, in code page 936.
#include "cloud/transfer_cause.h"

#include "config/setting_rules.h"
#include "platform/cause_text.h"
#include "cloud/transport.h"
#include "platform/encoding.h"
#include "platform/system_error.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// clang-format off
inline constexpr char kCauseNotResolved[] = "无法解析云中心的主机名 %s";
// The number and order of the %s in each text match the values its caller passes to CauseText, so
// a changed placeholder needs the call changed with it. Texts without a %s go through Stored
// instead.
inline constexpr char kCauseRefused[] = "无法连接到云中心 %s（连接被拒绝或网络不可达）";
inline constexpr char kCauseConnectTimeout[] = "连接云中心 %s 超时";
inline constexpr char kCauseProxyNotResolved[] = "无法解析代理服务器的主机名 %s";
inline constexpr char kCauseProxyUnreachable[] = "无法连接到代理服务器 %s";
inline constexpr char kCauseProxyRefused[] = "代理服务器 %s 拒绝了到云中心的连接（HTTP %s）";
inline constexpr char kCauseProxyCredentials[] = "代理服务器 %s 要求身份验证（HTTP 407）";
inline constexpr char kCauseNoProtocol[] = "TLS 握手失败：云中心不支持 TLS 1.2 或更高的协议版本";
inline constexpr char kCauseUntrustedByFile[] = "云中心的证书不受信任：签发机构不在CA 文件 %s 中";
inline constexpr char kCauseUntrustedBySystem[] = "云中心的证书不受信任：签发机构不在系统的受信任证书存储中";
inline constexpr char kCauseExpired[] = "云中心的证书已过期（有效期 %s 至 %s）";
inline constexpr char kCauseNotYetValid[] = "云中心的证书尚未生效（有效期 %s 至 %s）";
inline constexpr char kCauseNameMismatch[] = "云中心的证书不属于主机 %s（证书中的名称：%s）";
inline constexpr char kCauseWeakKey[] = "云中心的证书密钥强度不足（%s %s 位）";
inline constexpr char kCauseWeakDigest[] = "云中心的证书签名算法强度不足";
inline constexpr char kCauseRefusedCertificate[] = "云中心的证书未通过校验：%s";
// The first value is a complete cause line built from one of the texts above, the second the
// system's own reason.
inline constexpr char kCauseSystemVerdict[] = "%s（系统：%s）";
inline constexpr char kCauseStoreUnusable[] = "无法使用系统证书存储：%s";
inline constexpr char kCauseNotTls[] = "%s 的回应不是 TLS（该端口也许只提供 HTTP）：请检查 cloud_center 中的端口是否为云中心的 HTTPS 端口";
inline constexpr char kCauseFileMissing[] = "CA 文件 %s 不存在";
inline constexpr char kCauseFileFolder[] = "CA 文件 %s 是一个文件夹";
inline constexpr char kCauseFileEmpty[] = "CA 文件 %s 为空";
inline constexpr char kCauseFileNoCertificate[] = "CA 文件 %s 中没有可用的证书";
// The 10 seconds are written out here and must follow kWholeTransferSeconds in transport.cpp.
inline constexpr char kCauseNoReply[] = "云中心在 10 秒内没有回复";
// The limit is written out here too and must follow kMaxReplyBytes in transport.h.
inline constexpr char kCauseReplyTooLarge[] = "云中心的回复超过 1 MiB 的上限";
inline constexpr char kCauseHandshake[] = "与云中心的 TLS 握手失败：%s";
inline constexpr char kCauseTransfer[] = "与云中心的传输失败：%s";
inline constexpr char kCauseNoHandle[] = "无法创建网络请求（内存不足）";
// clang-format on

std::string Stored(const char* cp936Text) {
    return StoredTextToAnsi(cp936Text);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    // The separator goes in only once there is text before it: "a" and "b" give "a, b", and an
    // empty list gives "".
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Why libcurl could not use the authority file: what the file itself shows.
std::string AuthorityFileCause(const std::string& path) {
    // Stands unless the file shows one of the three plainer faults below: libcurl has already
    // refused the file, so what remains is its content.
    const char* cause = kCauseFileNoCertificate;
    switch (FaultOfAuthorityFile(path)) {
        case AuthorityFileFault::Missing:
            cause = kCauseFileMissing;
            break;
        case AuthorityFileFault::Folder:
            cause = kCauseFileFolder;
            break;
        case AuthorityFileFault::Empty:
            cause = kCauseFileEmpty;
            break;
        default:
            break;
    }
    return CauseText(cause, {path});
}

std::string UntrustedCause(const PeerCheck& peer) {
    // An empty path means no authority file was set and the platform's trust decided, so there is
    // no file to name.
    if (peer.authorityFile.empty()) return Stored(kCauseUntrustedBySystem);
    return CauseText(kCauseUntrustedByFile, {peer.authorityFile});
}

// A certificate the handshake refused, by the verifier's error.
std::string VerifierCause(const TransferFacts& facts, const PeerCheck& peer) {
    // Comes before verifyError is read: without a usable store or chain engine there is no verdict
    // on the certificate to report.
    if (peer.systemUnusable)
        return CauseText(kCauseStoreUnusable, {SystemErrorText(peer.systemError)});
    // Dates and key facts come from the certificate the error is about, which may be an
    // intermediate or a root, while the name mismatch below lists the names of the server's own
    // certificate.
    const CertificateFacts& c = peer.atFault;
    switch (peer.verifyError) {
        case X509_V_OK:  // the chain passed; libcurl's own name check refused it
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CauseText(kCauseNameMismatch, {facts.host, Joined(peer.leaf.names)});
        // These errors share one meaning for the operator: no acceptable path led from the
        // server's certificate to a trusted authority.
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_CHAIN_TOO_LONG:
            return UntrustedCause(peer);
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return CauseText(kCauseExpired, {c.notBefore, c.notAfter});
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return CauseText(kCauseNotYetValid, {c.notBefore, c.notAfter});
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
            return CauseText(kCauseWeakKey, {c.keyType, std::to_string(c.keyBits)});
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return Stored(kCauseWeakDigest);
        default:
            return CauseText(kCauseRefusedCertificate,
                             {X509_verify_cert_error_string(peer.verifyError)});
    }
}

// The same, and when the system's chain engine rejected the chain, its reason in its own words.
std::string CertificateCause(const TransferFacts& facts, const PeerCheck& peer) {
    const std::string cause = VerifierCause(facts, peer);
    // An unusable system already has its error text in the cause, and 0 means the system gave no
    // reason to add.
    if (peer.systemUnusable || peer.systemError == 0) return cause;
    return CauseText(kCauseSystemVerdict, {cause, SystemErrorText(peer.systemError)});
}

std::string CurlText(const TransferFacts& facts) {
    return curl_easy_strerror(static_cast<CURLcode>(facts.curlCode));
}

std::string HandshakeCause(const TransferFacts& facts) {
    const PeerCheck* peer = facts.peer;
    // The order matters: a refused protocol version or a reply outside TLS explains the failure
    // before any certificate does, so both are tested ahead of the certificate causes.
    if (peer && peer->protocolRefused) return Stored(kCauseNoProtocol);
    // The server answered, but not in TLS records: most often an HTTP port.
    if (peer && peer->answeredInPlain)
        return CauseText(kCauseNotTls, {ShownHostAndPort(facts.host, facts.port)});
    // A chain that passed and still failed verification failed libcurl's host name check.
    if (peer && peer->judged &&
        (peer->verifyError != X509_V_OK || peer->systemUnusable ||
         facts.curlCode == CURLE_PEER_FAILED_VERIFICATION))
        return CertificateCause(facts, *peer);
    // Left for a handshake that broke off before the certificates were judged, or failed for
    // another reason after the chain was accepted.
    return CauseText(kCauseHandshake, {CurlText(facts)});
}

// Tells whether a no_proxy list names the host, either exactly or as a parent domain. With
// "localhost, .example.com" the host cloud.example.com matches and myexample.com does not, because
// the character before the matched ending must be a dot.
bool NamedBy(const std::string& list, const std::string& host) {
    size_t start = 0;
    // With start equal to the size, substr still yields an empty entry, which is skipped; the last
    // entry sets start to size + 1, which ends the loop.
    while (start <= list.size()) {
        // Comma and space each separate entries, so ", " produces an empty entry between the two.
        size_t end = list.find_first_of(", ", start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
        if (entry == "*") return true;
        // The size test must come first, since it keeps the subtraction in compare from wrapping;
        // likewise equal sizes are accepted before the character ahead of the ending is read.
        if (!entry.empty() && host.size() >= entry.size() &&
            host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            (host.size() == entry.size() || host[host.size() - entry.size() - 1] == '.'))
            return true;
        start = end + 1;
    }
    return false;
}

std::string Environment(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    // A lower-case variable that is set but empty counts as unset, so the upper-case one is still
    // asked.
    if (value == nullptr || *value == '\0') value = std::getenv(upper);
    return value ? value : "";
}

}  // namespace

// Used for the cause text only: the transfer is not given this value, as libcurl reads the
// environment itself.
std::string ProxyFromEnvironment(const std::string& host) {
    const std::string noProxy = Environment("no_proxy", "NO_PROXY");
    if (!noProxy.empty() && NamedBy(noProxy, host)) return std::string();
    const std::string proxy = Environment("https_proxy", "HTTPS_PROXY");
    return proxy.empty() ? Environment("all_proxy", "ALL_PROXY") : proxy;
}

std::string DescribeNoHandle() {
    return Stored(kCauseNoHandle);
}

std::string DescribeTransferFailure(const TransferFacts& facts) {
    const std::string where = ShownHostAndPort(facts.host, facts.port);
    switch (facts.curlCode) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return CauseText(kCauseProxyNotResolved, {facts.proxy});
        case CURLE_COULDNT_RESOLVE_HOST:
            return CauseText(kCauseNotResolved, {facts.host});
        case CURLE_COULDNT_CONNECT:
            // With a proxy, the connection that failed was the one to the proxy, not to the cloud
            // center.
            if (!facts.proxy.empty()) return CauseText(kCauseProxyUnreachable, {facts.proxy});
            return CauseText(kCauseRefused, {where});
        case CURLE_OPERATION_TIMEDOUT:
            // A connection that stood rules out the connect causes, even if the time ran out
            // during the handshake.
            if (facts.connected) return Stored(kCauseNoReply);
            if (!facts.proxy.empty()) return CauseText(kCauseProxyUnreachable, {facts.proxy});
            return CauseText(kCauseConnectTimeout, {where});
        case CURLE_SSL_CACERT_BADFILE:
            return AuthorityFileCause(facts.peer ? facts.peer->authorityFile : std::string());
        // OnReplyData refuses a piece only when it would pass the cap; one that finds no memory is
        // still reported as consumed and does not end here.
        case CURLE_WRITE_ERROR:
            return Stored(kCauseReplyTooLarge);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
            return HandshakeCause(facts);
        default:
            break;
    }
    // Tested before the general refusal, which 407 would also satisfy.
    if (facts.proxyStatus == 407) return CauseText(kCauseProxyCredentials, {facts.proxy});
    // Integer division keeps the status class: 502 gives 5 and is a refusal, while 200 gives 2, so
    // the tunnel stood and the failure came later.
    if (facts.proxyStatus != 0 && facts.proxyStatus / 100 != 2)
        return CauseText(kCauseProxyRefused, {facts.proxy, std::to_string(facts.proxyStatus)});
    return CauseText(kCauseTransfer, {CurlText(facts)});
}
