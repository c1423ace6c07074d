// Cause lines of failed transfers: the step that failed and what it tried, in code page 936.
#include "cloud/transfer_cause.h"

#include "config/setting_rules.h"
#include "cloud/cause_text.h"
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
// "无法解析云中心的主机名 %s"
inline constexpr char kCauseNotResolved[] = "\xCE\xDE\xB7\xA8\xBD\xE2\xCE\xF6\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xF7\xBB\xFA\xC3\xFB %s";
// "无法连接到云中心 %s（连接被拒绝或网络不可达）"
inline constexpr char kCauseRefused[] = "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB5\xBD\xD4\xC6\xD6\xD0\xD0\xC4 %s\xA3\xA8\xC1\xAC\xBD\xD3\xB1\xBB\xBE\xDC\xBE\xF8\xBB\xF2\xCD\xF8\xC2\xE7\xB2\xBB\xBF\xC9\xB4\xEF\xA3\xA9";
// "连接云中心 %s 超时"
inline constexpr char kCauseConnectTimeout[] = "\xC1\xAC\xBD\xD3\xD4\xC6\xD6\xD0\xD0\xC4 %s \xB3\xAC\xCA\xB1";
// "无法解析代理服务器的主机名 %s"
inline constexpr char kCauseProxyNotResolved[] = "\xCE\xDE\xB7\xA8\xBD\xE2\xCE\xF6\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xF7\xBB\xFA\xC3\xFB %s";
// "无法连接到代理服务器 %s"
inline constexpr char kCauseProxyUnreachable[] = "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB5\xBD\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 %s";
// "代理服务器 %s 拒绝了到云中心的连接（HTTP %s）"
inline constexpr char kCauseProxyRefused[] = "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 %s \xBE\xDC\xBE\xF8\xC1\xCB\xB5\xBD\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xC1\xAC\xBD\xD3\xA3\xA8HTTP %s\xA3\xA9";
// "代理服务器 %s 要求身份验证（HTTP 407）"
inline constexpr char kCauseProxyCredentials[] = "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 %s \xD2\xAA\xC7\xF3\xC9\xED\xB7\xDD\xD1\xE9\xD6\xA4\xA3\xA8HTTP 407\xA3\xA9";
// "TLS 握手失败：云中心不支持 TLS 1.2 或更高的协议版本"
inline constexpr char kCauseNoProtocol[] = "TLS \xCE\xD5\xCA\xD6\xCA\xA7\xB0\xDC\xA3\xBA\xD4\xC6\xD6\xD0\xD0\xC4\xB2\xBB\xD6\xA7\xB3\xD6 TLS 1.2 \xBB\xF2\xB8\xFC\xB8\xDF\xB5\xC4\xD0\xAD\xD2\xE9\xB0\xE6\xB1\xBE";
// "云中心的证书不受信任：签发机构不在CA 文件 %s 中"
inline constexpr char kCauseUntrustedByFile[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xB2\xBB\xCA\xDC\xD0\xC5\xC8\xCE\xA3\xBA\xC7\xA9\xB7\xA2\xBB\xFA\xB9\xB9\xB2\xBB\xD4\xDA" "CA \xCE\xC4\xBC\xFE %s \xD6\xD0";
// "云中心的证书不受信任：签发机构不在系统的受信任证书存储中"
inline constexpr char kCauseUntrustedBySystem[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xB2\xBB\xCA\xDC\xD0\xC5\xC8\xCE\xA3\xBA\xC7\xA9\xB7\xA2\xBB\xFA\xB9\xB9\xB2\xBB\xD4\xDA\xCF\xB5\xCD\xB3\xB5\xC4\xCA\xDC\xD0\xC5\xC8\xCE\xD6\xA4\xCA\xE9\xB4\xE6\xB4\xA2\xD6\xD0";
// "云中心的证书已过期（有效期 %s 至 %s）"
inline constexpr char kCauseExpired[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xD2\xD1\xB9\xFD\xC6\xDA\xA3\xA8\xD3\xD0\xD0\xA7\xC6\xDA %s \xD6\xC1 %s\xA3\xA9";
// "云中心的证书尚未生效（有效期 %s 至 %s）"
inline constexpr char kCauseNotYetValid[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xC9\xD0\xCE\xB4\xC9\xFA\xD0\xA7\xA3\xA8\xD3\xD0\xD0\xA7\xC6\xDA %s \xD6\xC1 %s\xA3\xA9";
// "云中心的证书不属于主机 %s（证书中的名称：%s）"
inline constexpr char kCauseNameMismatch[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xB2\xBB\xCA\xF4\xD3\xDA\xD6\xF7\xBB\xFA %s\xA3\xA8\xD6\xA4\xCA\xE9\xD6\xD0\xB5\xC4\xC3\xFB\xB3\xC6\xA3\xBA%s\xA3\xA9";
// "云中心的证书密钥强度不足（%s %s 位）"
inline constexpr char kCauseWeakKey[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xC3\xDC\xD4\xBF\xC7\xBF\xB6\xC8\xB2\xBB\xD7\xE3\xA3\xA8%s %s \xCE\xBB\xA3\xA9";
// "云中心的证书签名算法强度不足"
inline constexpr char kCauseWeakDigest[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xC7\xA9\xC3\xFB\xCB\xE3\xB7\xA8\xC7\xBF\xB6\xC8\xB2\xBB\xD7\xE3";
// "云中心的证书未通过校验：%s"
inline constexpr char kCauseRefusedCertificate[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xD6\xA4\xCA\xE9\xCE\xB4\xCD\xA8\xB9\xFD\xD0\xA3\xD1\xE9\xA3\xBA%s";
// "%s（系统：%s）"
inline constexpr char kCauseSystemVerdict[] = "%s\xA3\xA8\xCF\xB5\xCD\xB3\xA3\xBA%s\xA3\xA9";
// "无法使用系统证书存储：%s"
inline constexpr char kCauseStoreUnusable[] = "\xCE\xDE\xB7\xA8\xCA\xB9\xD3\xC3\xCF\xB5\xCD\xB3\xD6\xA4\xCA\xE9\xB4\xE6\xB4\xA2\xA3\xBA%s";
// "%s 的回应不是 TLS（该端口也许只提供 HTTP）：请检查 cloud_center 中的端口是否为云中心的 HTTPS 端口"
inline constexpr char kCauseNotTls[] = "%s \xB5\xC4\xBB\xD8\xD3\xA6\xB2\xBB\xCA\xC7 TLS\xA3\xA8\xB8\xC3\xB6\xCB\xBF\xDA\xD2\xB2\xD0\xED\xD6\xBB\xCC\xE1\xB9\xA9 HTTP\xA3\xA9\xA3\xBA\xC7\xEB\xBC\xEC\xB2\xE9 cloud_center \xD6\xD0\xB5\xC4\xB6\xCB\xBF\xDA\xCA\xC7\xB7\xF1\xCE\xAA\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4 HTTPS \xB6\xCB\xBF\xDA";
// "CA 文件 %s 不存在"
inline constexpr char kCauseFileMissing[] = "CA \xCE\xC4\xBC\xFE %s \xB2\xBB\xB4\xE6\xD4\xDA";
// "CA 文件 %s 是一个文件夹"
inline constexpr char kCauseFileFolder[] = "CA \xCE\xC4\xBC\xFE %s \xCA\xC7\xD2\xBB\xB8\xF6\xCE\xC4\xBC\xFE\xBC\xD0";
// "CA 文件 %s 为空"
inline constexpr char kCauseFileEmpty[] = "CA \xCE\xC4\xBC\xFE %s \xCE\xAA\xBF\xD5";
// "CA 文件 %s 中没有可用的证书"
inline constexpr char kCauseFileNoCertificate[] = "CA \xCE\xC4\xBC\xFE %s \xD6\xD0\xC3\xBB\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\xD6\xA4\xCA\xE9";
// "云中心在 10 秒内没有回复"
inline constexpr char kCauseNoReply[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xD4\xDA 10 \xC3\xEB\xC4\xDA\xC3\xBB\xD3\xD0\xBB\xD8\xB8\xB4";
// "云中心的回复超过 1 MiB 的上限"
inline constexpr char kCauseReplyTooLarge[] = "\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xBB\xD8\xB8\xB4\xB3\xAC\xB9\xFD 1 MiB \xB5\xC4\xC9\xCF\xCF\xDE";
// "与云中心的 TLS 握手失败：%s"
inline constexpr char kCauseHandshake[] = "\xD3\xEB\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4 TLS \xCE\xD5\xCA\xD6\xCA\xA7\xB0\xDC\xA3\xBA%s";
// "与云中心的传输失败：%s"
inline constexpr char kCauseTransfer[] = "\xD3\xEB\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xC4\xB4\xAB\xCA\xE4\xCA\xA7\xB0\xDC\xA3\xBA%s";
// "无法创建网络请求（内存不足）"
inline constexpr char kCauseNoHandle[] = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xCD\xF8\xC2\xE7\xC7\xEB\xC7\xF3\xA3\xA8\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA3\xA9";
// clang-format on

std::string Stored(const char* cp936Text) {
    return StoredTextToAnsi(cp936Text);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Why libcurl could not use the authority file: what the file itself shows.
std::string AuthorityFileCause(const std::string& path) {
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
    if (peer.authorityFile.empty()) return Stored(kCauseUntrustedBySystem);
    return CauseText(kCauseUntrustedByFile, {peer.authorityFile});
}

// A certificate the handshake refused, by the verifier's error.
std::string VerifierCause(const TransferFacts& facts, const PeerCheck& peer) {
    if (peer.systemUnusable)
        return CauseText(kCauseStoreUnusable, {SystemErrorText(peer.systemError)});
    const CertificateFacts& c = peer.atFault;
    switch (peer.verifyError) {
        case X509_V_OK:  // the chain passed; libcurl's own name check refused it
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CauseText(kCauseNameMismatch, {facts.host, Joined(peer.leaf.names)});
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
    if (peer.systemUnusable || peer.systemError == 0) return cause;
    return CauseText(kCauseSystemVerdict, {cause, SystemErrorText(peer.systemError)});
}

std::string CurlText(const TransferFacts& facts) {
    return curl_easy_strerror(static_cast<CURLcode>(facts.curlCode));
}

std::string HandshakeCause(const TransferFacts& facts) {
    const PeerCheck* peer = facts.peer;
    if (peer && peer->protocolRefused) return Stored(kCauseNoProtocol);
    // The server answered, but not in TLS records: most often an HTTP port.
    if (peer && peer->answeredInPlain)
        return CauseText(kCauseNotTls, {ShownHostAndPort(facts.host, facts.port)});
    // A chain that passed and still failed verification failed libcurl's host name check.
    if (peer && peer->judged &&
        (peer->verifyError != X509_V_OK || peer->systemUnusable ||
         facts.curlCode == CURLE_PEER_FAILED_VERIFICATION))
        return CertificateCause(facts, *peer);
    return CauseText(kCauseHandshake, {CurlText(facts)});
}

bool NamedBy(const std::string& list, const std::string& host) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(", ", start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
        if (entry == "*") return true;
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
    if (value == nullptr || *value == '\0') value = std::getenv(upper);
    return value ? value : "";
}

}  // namespace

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
            if (!facts.proxy.empty()) return CauseText(kCauseProxyUnreachable, {facts.proxy});
            return CauseText(kCauseRefused, {where});
        case CURLE_OPERATION_TIMEDOUT:
            if (facts.connected) return Stored(kCauseNoReply);
            if (!facts.proxy.empty()) return CauseText(kCauseProxyUnreachable, {facts.proxy});
            return CauseText(kCauseConnectTimeout, {where});
        case CURLE_SSL_CACERT_BADFILE:
            return AuthorityFileCause(facts.peer ? facts.peer->authorityFile : std::string());
        case CURLE_WRITE_ERROR:
            return Stored(kCauseReplyTooLarge);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
            return HandshakeCause(facts);
        default:
            break;
    }
    if (facts.proxyStatus == 407) return CauseText(kCauseProxyCredentials, {facts.proxy});
    if (facts.proxyStatus != 0 && facts.proxyStatus / 100 != 2)
        return CauseText(kCauseProxyRefused, {facts.proxy, std::to_string(facts.proxyStatus)});
    return CauseText(kCauseTransfer, {CurlText(facts)});
}
