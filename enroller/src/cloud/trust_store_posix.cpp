// POSIX trust: OpenSSL's default store as the distribution configures it.
#include "cloud/trust_store.h"

ChainJudge PlatformChainJudge() {
    return nullptr;
}
