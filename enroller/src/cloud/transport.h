// One HTTPS POST of a form body to the cloud center, answered by a text in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>

enum class TransportOutcome {
    NoHandle,        // no libcurl handle could be created; nothing was sent
    TransferFailed,  // the transfer ended with a libcurl error (connection, TLS, time-out, ...)
    Completed,       // a reply arrived, whatever its HTTP status; the reply text is valid
};

// What one call to the cloud center is given besides its URL and body, and what it hands back
// besides its outcome and reply text. The run that makes the call owns it; nothing of it is kept
// anywhere else.
struct CloudCall {
    // In: the file of trusted certificate authorities (CURLOPT_CAINFO), the only source of trust
    // when set; "" leaves the judgement to the platform (on Windows the system's chain engine,
    // whose path OpenSSL then checks; OpenSSL's default store elsewhere). A file that is missing
    // or holds no certificate fails every transfer.
    std::string authorityFile;
    // Out, set by every call: the cause of a failure as one line for the operator (ANSI), ""
    // when the call did not fail or nothing is known of why.
    std::string cause;
    // Out, set by every call: the HTTP status of the reply on Completed, else 0.
    long replyStatus = 0;
};

// Posts the form body to the URL with verified TLS (1.2 or later) and a whole-transfer limit of
// 10 seconds, with the trust `call` names. On Completed the reply text holds the body converted
// from UTF-8 to the ANSI code page ("" when the conversion fails as a whole). On NoHandle the
// reply text is untouched; otherwise cleared.
TransportOutcome PostToCloudCenter(const std::string& url, const std::string& body,
                                   long connectTimeoutSeconds, std::string& reply, CloudCall& call);
// The same with the platform's trust, the cause and status left unsaid.
TransportOutcome PostToCloudCenter(const std::string& url, const std::string& body,
                                   long connectTimeoutSeconds, std::string& reply);

// The URL of an endpoint ("/client/login") of the cloud center at `address` (host[:port], placed
// as it is).
std::string CloudCenterUrl(const std::string& address, const char* endpoint);

// The URL's host (an IPv6 address without its brackets) and port, as libcurl reads them for the
// transfer; both untouched when libcurl cannot read the URL (the port stays 443 when absent).
void ReadHostAndPort(const std::string& url, std::string& host, long& port);
// A host as the operator reads it in a URL: an IPv6 address in brackets.
std::string ShownHost(const std::string& host);
// ShownHost(host) + ":" + port.
std::string ShownHostAndPort(const std::string& host, long port);

// The most reply bytes a call collects. Every reply of the cloud center is a small JSON
// envelope; this cap is far above any of them.
const size_t kMaxReplyBytes = 1024 * 1024;

// libcurl write callback: appends the piece to the collector (a std::string) and reports it
// consumed; a piece that would take the collector past kMaxReplyBytes is refused (0), which
// ends the transfer as failed.
size_t OnReplyData(char* data, size_t size, size_t count, void* collector);

// The steps of reaching the cloud center, in order.
enum class ReachStep { Resolve, Connect, Handshake, Done };
// Resolves the URL's host, connects (through the proxy libcurl's variables name, if any) and
// completes the TLS handshake with the trust PostToCloudCenter uses, sending no request.
// Returns the first step that failed (its cause in `call`), or Done.
ReachStep ProbeCloudCenter(const std::string& url, long connectTimeoutSeconds, CloudCall& call);
