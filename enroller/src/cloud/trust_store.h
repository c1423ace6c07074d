// Where the cloud center's trust comes from when no authority file is named.
#pragma once

#include "cloud/chain_verdict.h"

// The platform's own judge of a server's chain: on Windows the system's chain engine
// (CertGetCertificateChain with the server's other certificates as an additional store, for
// server authentication, revocation unchecked, then the SSL policy for the host name), which
// uses the machine's intermediate store and fetches roots it has not downloaded yet. Null
// elsewhere: OpenSSL's default store as the distribution configures it.
ChainJudge PlatformChainJudge();
