// Signing in at the cloud center with the console's account, and signing out with the token.
#pragma once

#include <cstdint>
#include <string>

#include "cloud/transport.h"

// The account as typed at the console (bytes of the console code page). Written by the front
// end before the bind worker starts; only read afterwards.
extern std::string AccountName;
extern std::string AccountPassword;

// Posts the account to "https://" + address + "/client/login". True when the cloud center
// answered with status 0 or 24; the token then holds "data"/"accessToken" ("" when missing)
// and the error code the status. On failure the error code and message are set: -3 and the
// communication message when the transfer failed, -4 and the unreadable-reply message when
// the reply is not JSON, the status and the reply's "errormeg" otherwise. When no request
// handle could be made, both outputs are left untouched. The trust comes from `call`, which
// holds the cause of the failure when the login failed in transfer or in reading the reply.
bool CloudLogin(const std::string& address, std::string& errorMessage, int32_t& errorCode,
                std::string& accessToken, CloudCall& call);

// Posts the token to "https://" + address + "/client/login_out" with the trust of `call`. True
// when the cloud center confirmed with status 0 or 24. Reports nothing else.
bool CloudLogout(const std::string& address, const std::string& accessToken, CloudCall& call);
