// Cloud login and logout.
#include "cloud/login.h"

#include "platform/encoding.h"
#include "cloud/envelope.h"
#include "cloud/envelope_exchange.h"
#include "cloud/transport.h"

std::string AccountName;
std::string AccountPassword;

namespace {

bool IsSignedIn(int32_t status) {
    return status == kLoginExchange.success[0] || status == kLoginExchange.success[1];
}

}  // namespace

bool CloudLogin(const std::string& address, std::string& errorMessage, int32_t& errorCode,
                std::string& accessToken) {
    const std::string url = "https://" + address + "/client/login";
    // The values go as their console bytes, without a UTF-8 conversion.
    const std::string body = "username=" + UrlEncodeText(AccountName.c_str()) +
                             "&password=" + UrlEncodeText(AccountPassword.c_str());
    ReplyStatus status;
    if (!ExchangeWithCloudCenter(url, body, 20, kLoginExchange, errorMessage, errorCode, status))
        return false;
    accessToken = ReplyMemberText(status.root, "data", "accessToken");
    return true;
}

bool CloudLogout(const std::string& address, const std::string& accessToken) {
    // Built as a string of its own length, so no address is too long for it.
    const std::string url = "https://" + address + "/client/login_out";
    Json::Value message(Json::objectValue);
    message["token"] = accessToken;
    std::string reply;
    if (PostToCloudCenter(url, MakeMessageBody(message), 10, reply) != TransportOutcome::Completed)
        return false;
    const ReplyStatus status = ReadReplyStatus(reply);
    return status.parsed && IsSignedIn(status.statusCode);
}
