// The HTTPS transport to the cloud center on libcurl's easy interface.
#include "cloud/transport.h"

#include "cloud/peer_check.h"
#include "cloud/transfer_cause.h"
#include "cloud/trust_store.h"
#include "platform/encoding.h"
#include "platform/scoped_handle.h"
#include "platform/wiping_heap.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// Every call ends within this limit, the connection and the handshake included.
const long kWholeTransferSeconds = 10;

// libcurl's global set-up, with the default flags, on the first call: its heap functions wipe
// each block they free, since its request buffers hold the login form with the password.
void InitialiseLibcurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, &WipingMalloc, &WipingFree, &WipingRealloc,
                             &WipingStrdup, &WipingCalloc);
    });
}

// One easy handle for the length of a call.
using EasyHandle = ScopedPointer<CURL*, &curl_easy_cleanup>;

EasyHandle NewEasyHandle() {
    InitialiseLibcurl();
    return EasyHandle(curl_easy_init());
}

// The options every call to the cloud center shares: the URL, time limits and the trust.
void SetCommonOptions(CURL* h, const std::string& url, long connectTimeoutSeconds,
                      const CloudCall& call, PeerCheck& peer) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kWholeTransferSeconds);
    peer.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWholeTransferSeconds);
    // Chain and name are always checked; revocation is not (no CRL file, no OCSP status asked
    // for), so a private authority whose revocation addresses nobody serves still binds.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    peer.authorityFile = call.authorityFile;
    ReadHostAndPort(url, peer.host, peer.port);
    // The file alone when it is set: libcurl never falls back to another store for a file
    // that is missing or unreadable.
    if (!peer.authorityFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, peer.authorityFile.c_str());
    else
        peer.judge = PlatformChainJudge();
    InstallPeerCheck(h, peer);
}

// The cause of a failed transfer for the operator.
std::string CauseOfFailure(CURL* h, CURLcode result, const PeerCheck& peer) {
    TransferFacts facts;
    facts.curlCode = result;
    facts.host = peer.host;
    facts.port = peer.port;
    facts.proxy = ProxyFromEnvironment(facts.host);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &facts.proxyStatus);
    double connectSeconds = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME, &connectSeconds);
    facts.connected = connectSeconds > 0 || peer.tlsStarted;
    facts.peer = &peer;
    return DescribeTransferFailure(facts);
}

}  // namespace

std::string CloudCenterUrl(const std::string& address, const char* endpoint) {
    // Built as a string of its own length, so no address is too long for it.
    return "https://" + address + endpoint;
}

void ReadHostAndPort(const std::string& url, std::string& host, long& port) {
    CURLU* parts = curl_url();
    if (parts == nullptr) return;
    char* text = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        if (curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
            host = text;
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            curl_free(text);
        }
        if (curl_url_get(parts, CURLUPART_PORT, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            port = std::strtol(text, nullptr, 10);
            curl_free(text);
        }
    }
    curl_url_cleanup(parts);
}

std::string ShownHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string ShownHostAndPort(const std::string& host, long port) {
    return ShownHost(host) + ":" + std::to_string(port);
}

size_t OnReplyData(char* data, size_t size, size_t count, void* collector) {
    const size_t n = size * count;
    std::string& body = *static_cast<std::string*>(collector);
    // A reply past the cap ends the transfer (a write error, so TransferFailed): the body and
    // its conversion buffer of three bytes per byte would otherwise grow with whatever the
    // server sends within the time limit, past what a 32-bit process can hold.
    if (n > kMaxReplyBytes - body.size()) return 0;
    try {
        body.append(data, n);
    } catch (const std::bad_alloc&) {
        // A piece that finds no memory is dropped; the transfer itself goes on.
    } catch (const std::length_error&) {
    }
    return n;
}

TransportOutcome PostToCloudCenter(const std::string& url, const std::string& body,
                                   long connectTimeoutSeconds, std::string& reply,
                                   CloudCall& call) {
    call.cause.clear();
    call.replyStatus = 0;
    const EasyHandle easy = NewEasyHandle();
    if (!easy.IsValid()) return TransportOutcome::NoHandle;
    reply.clear();
    std::string raw;
    PeerCheck peer;
    CURL* h = easy.Get();
    SetCommonOptions(h, url, connectTimeoutSeconds, call, peer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnReplyData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &raw);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        call.cause = CauseOfFailure(h, result, peer);
        return TransportOutcome::TransferFailed;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &call.replyStatus);
    // Converted once over the whole body, so a character split between two pieces stays whole;
    // a body that cannot be converted, or finds no memory for its conversion, leaves the reply
    // empty.
    try {
        Utf8ToAnsiString(raw.c_str(), reply);
    } catch (const std::bad_alloc&) {
    }
    return TransportOutcome::Completed;
}

TransportOutcome PostToCloudCenter(const std::string& url, const std::string& body,
                                   long connectTimeoutSeconds, std::string& reply) {
    CloudCall call;
    return PostToCloudCenter(url, body, connectTimeoutSeconds, reply, call);
}

ReachStep ProbeCloudCenter(const std::string& url, long connectTimeoutSeconds, CloudCall& call) {
    call.cause.clear();
    call.replyStatus = 0;
    const EasyHandle easy = NewEasyHandle();
    CURL* h = easy.Get();
    if (!h) {
        call.cause = DescribeNoHandle();
        return ReachStep::Resolve;
    }
    PeerCheck peer;
    SetCommonOptions(h, url, connectTimeoutSeconds, call, peer);
    // Connect and handshake, then stop: no request goes out.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK) return ReachStep::Done;
    call.cause = CauseOfFailure(h, result, peer);
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY)
        return ReachStep::Resolve;
    // The trust is set up once the connection stands, and the handshake follows.
    if (peer.tlsStarted || result == CURLE_SSL_CACERT_BADFILE) return ReachStep::Handshake;
    return ReachStep::Connect;
}
