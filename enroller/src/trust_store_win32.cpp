// Windows trust: the system root store, read by libcurl into OpenSSL's store for each handle.
#include "trust_store.h"

// Only without an authority file: given one as well, libcurl would go on with the root store
// alone when that file is missing or unreadable, and a broken setting would pass unseen.
void UsePlatformTrustStore(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}
