// One HTTPS POST of a form body to the cloud center, answered by a text in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>

enum class TransportOutcome {
    NoHandle,        // no libcurl handle could be created; nothing was sent
    TransferFailed,  // the transfer ended with a libcurl error (connection, TLS, time-out, ...)
    Completed,       // a reply arrived, whatever its HTTP status; the reply text is valid
};

// Posts the form body to the URL with verified TLS (1.2 or later) and a whole-transfer limit of
// 10 seconds. On Completed the reply text holds the body converted from UTF-8 to the ANSI code
// page ("" when the conversion fails as a whole). On NoHandle the reply text is untouched;
// otherwise cleared. On TransferFailed the cause is noted with NoteFailureCause.
TransportOutcome PostToCloudCenter(const std::string& url, const std::string& body,
                                   long connectTimeoutSeconds, std::string& reply);

// The most reply bytes a call collects. Every reply of the cloud center is a small JSON
// envelope; this cap is far above any of them.
const size_t kMaxReplyBytes = 1024 * 1024;

// libcurl write callback: appends the piece to the collector (a std::string) and reports it
// consumed; a piece that would take the collector past kMaxReplyBytes is refused (0), which
// ends the transfer as failed.
size_t OnReplyData(char* data, size_t size, size_t count, void* collector);

// The file of trusted certificate authorities for the cloud center (CURLOPT_CAINFO), the only
// source of trust when set; "" leaves the judgement to the platform (on Windows the system's
// chain engine, whose path OpenSSL then checks; OpenSSL's default store elsewhere). A file that
// is missing or holds no certificate fails every transfer. Set by the bind run before its first
// request, on the same thread.
void SetTrustedAuthorityFile(const std::string& path);

// clang-format off
// The HTTP status of the reply of the last completed PostToCloudCenter call on this thread, 0 before any.
long LastReplyStatus();
// clang-format on

// The steps of reaching the cloud center, in order.
enum class ReachStep { Resolve, Connect, Handshake, Done };
// Resolves the URL's host, connects (through the proxy libcurl's variables name, if any) and
// completes the TLS handshake with the trust PostToCloudCenter uses, sending no request.
// Returns the first step that failed (its cause noted with NoteFailureCause), or Done.
ReachStep ProbeCloudCenter(const std::string& url, long connectTimeoutSeconds);
