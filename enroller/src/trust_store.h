// Where a handle finds the cloud center's trusted authorities when no authority file is named.
#pragma once

#include <curl/curl.h>

// Points the handle at the platform's own trusted authorities: on Windows the system root store,
// which the machine's administrator manages; elsewhere the TLS library's default store, left as
// it is. Chain and host name checks stay as the caller set them.
void UsePlatformTrustStore(CURL* handle);
