// POSIX trust: OpenSSL's default store as the distribution configures it.
#include "cloud/trust_store.h"

void UsePlatformTrustStore(CURL*) {}
