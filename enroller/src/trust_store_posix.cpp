// POSIX trust: OpenSSL's default store as the distribution configures it.
#include "trust_store.h"

void UsePlatformTrustStore(CURL*) {}
