// bare_curl: the least the bind's network work needs, as the yardstick for bind_once: three form
// posts (login, upload, logout) over verified TLS with the same CA file, a new easy handle each.
// The token of the login reply is put in place of TOKEN in the other two bodies.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

bool Post(const std::string& url, const std::string& body, const char* caFile, std::string& reply) {
    CURL* h = curl_easy_init();
    if (h == nullptr) return false;
    reply.clear();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK;
}

// The quoted value after "accessToken": in the login reply, found by plain text search.
std::string TokenOf(const std::string& reply) {
    const char key[] = "\"accessToken\":\"";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return std::string();
    const size_t start = at + sizeof key - 1;
    const size_t end = reply.find('"', start);
    return end == std::string::npos ? std::string() : reply.substr(start, end - start);
}

std::string WithToken(std::string body, const std::string& token) {
    const size_t at = body.find("TOKEN");
    if (at != std::string::npos) body.replace(at, 5, token);
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: bare_curl <https://host:port> <ca file> <login body> "
                     "<upload body> <logout body>\n");
        return 2;
    }
    const std::string base = argv[1];
    std::string reply;
    if (!Post(base + "/client/login", argv[3], argv[2], reply)) return 1;
    const std::string token = TokenOf(reply);
    if (!Post(base + "/client/upload_register_machine", WithToken(argv[4], token), argv[2], reply))
        return 1;
    const bool registered = reply.find("\"errorcode\":\"304\"") != std::string::npos ||
                            reply.find("\"errorcode\":\"0\"") != std::string::npos;
    Post(base + "/client/login_out", WithToken(argv[5], token), argv[2], reply);
    std::printf("%d\n", registered ? 1 : 0);
    return registered ? 0 : 1;
}
