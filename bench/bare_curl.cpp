// bare_curl: the least the bind's network work needs, as the yardstick for bind_once: three form
// posts (login, upload, logout) over verified TLS with the same CA file, a new easy handle each.
// The token of the login reply is put in place of TOKEN in the other two bodies. With --wmi first
// (Windows), also the WMI query the profile makes, Win32_OperatingSystem's Caption, after COM is
// set up for the process as the enroller sets it up: the least a program does for the same work.
#include <curl/curl.h>

#ifdef _WIN32
#include <objbase.h>
#include <wbemidl.h>
#include <windows.h>
#endif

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

#ifdef _WIN32
// The operating system's caption through WMI, each COM call plainly in turn; false on any failure.
bool QueryCaption() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* found = nullptr;
    IWbemClassObject* object = nullptr;
    bool read = false;
    BSTR space = SysAllocString(L"ROOT\\CIMV2"), language = SysAllocString(L"WQL"),
         query = SysAllocString(L"SELECT * FROM Win32_OperatingSystem");
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWbemLocator, reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         &services)) &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                    EOAC_NONE)) &&
        SUCCEEDED(services->ExecQuery(language, query,
                                      WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &found))) {
        ULONG returned = 0;
        if (SUCCEEDED(found->Next(WBEM_INFINITE, 1, &object, &returned)) && returned == 1) {
            VARIANT caption;
            VariantInit(&caption);
            read = SUCCEEDED(object->Get(L"Caption", 0, &caption, nullptr, nullptr)) &&
                   caption.vt == VT_BSTR;
            VariantClear(&caption);
            object->Release();
        }
    }
    if (found) found->Release();
    if (services) services->Release();
    if (locator) locator->Release();
    SysFreeString(space);
    SysFreeString(language);
    SysFreeString(query);
    return read;
}
#else
bool QueryCaption() {
    return false;  // no WMI off Windows
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const bool wmi = argc > 1 && std::strcmp(argv[1], "--wmi") == 0;
    if (wmi) {
        --argc;
        ++argv;
    }
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: bare_curl [--wmi] <https://host:port> <ca file> <login body> "
                     "<upload body> <logout body>\n");
        return 2;
    }
    if (wmi && !QueryCaption()) return 1;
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
