// The HTTPS transport to the cloud center on libcurl's easy interface.
#include "cloud/transport.h"

#include "platform/encoding.h"
#include "cloud/trust_store.h"

#include <curl/curl.h>

#include <new>
#include <stdexcept>

namespace {

std::string& TrustedAuthorityFile() {
    static std::string path;
    return path;
}

// Owns one easy handle for the length of a call.
class EasyHandle {
  public:
    EasyHandle() : handle_(curl_easy_init()) {}
    ~EasyHandle() {
        if (handle_) curl_easy_cleanup(handle_);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return handle_; }

  private:
    CURL* handle_;
};

}  // namespace

void SetTrustedAuthorityFile(const std::string& path) {
    TrustedAuthorityFile() = path;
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
                                   long connectTimeoutSeconds, std::string& reply) {
    EasyHandle easy;
    if (!easy.get()) return TransportOutcome::NoHandle;
    reply.clear();
    std::string raw;
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnReplyData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &raw);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    // Chain and name are always checked; revocation is not (no CRL file, no OCSP status asked
    // for), so a private authority whose revocation addresses nobody serves still binds.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (TrustedAuthorityFile().empty())
        UsePlatformTrustStore(h);
    else
        curl_easy_setopt(h, CURLOPT_CAINFO, TrustedAuthorityFile().c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) return TransportOutcome::TransferFailed;
    // Converted once over the whole body, so a character split between two pieces stays whole;
    // a body that cannot be converted, or finds no memory for its conversion, leaves the reply
    // empty.
    try {
        Utf8ToAnsiString(raw.c_str(), reply);
    } catch (const std::bad_alloc&) {
    }
    return TransportOutcome::Completed;
}
