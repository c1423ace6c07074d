// Cloud login and logout.
#include "cloud/login.h"

#include "platform/encoding.h"
#include "cloud/envelope.h"
#include "cloud/envelope_exchange.h"
#include "cloud/transport.h"
#include "platform/text.h"

#include <cstring>

std::string AccountName;
std::string AccountPassword;

namespace {

bool IsSignedIn(int32_t status) {
    return IsSuccess(kLoginExchange, status);
}

void AppendEncoded(const std::string& value, std::string& body) {
    AppendUrlEncoded(reinterpret_cast<const unsigned char*>(value.c_str()),
                     std::strlen(value.c_str()), body);
}

// The login form, built in one buffer that never grows (so no copy of the password is left
// behind by a reallocation) and wiped, with the typed password, once the request has gone.
class LoginForm {
  public:
    LoginForm() {
        const char kName[] = "username=", kPassword[] = "&password=";
        body_.reserve(sizeof kName + sizeof kPassword +
                      3 * (AccountName.size() + AccountPassword.size()));
        body_ += kName;
        // The values go as their console bytes, without a UTF-8 conversion.
        AppendEncoded(AccountName, body_);
        body_ += kPassword;
        AppendEncoded(AccountPassword, body_);
    }
    ~LoginForm() {
        WipeText(body_);
        WipeText(AccountPassword);
    }
    LoginForm(const LoginForm&) = delete;
    LoginForm& operator=(const LoginForm&) = delete;
    const std::string& body() const { return body_; }

  private:
    std::string body_;
};

}  // namespace

bool CloudLogin(const std::string& address, std::string& errorMessage, int32_t& errorCode,
                std::string& accessToken, CloudCall& call) {
    const std::string url = CloudCenterUrl(address, "/client/login");
    ReplyStatus status;
    {
        const LoginForm form;
        if (!ExchangeWithCloudCenter(url, form.body(), 20, kLoginExchange, errorMessage, errorCode,
                                     status, call))
            return false;
    }
    accessToken = ReplyMemberText(status.root, "data", "accessToken");
    return true;
}

bool CloudLogout(const std::string& address, const std::string& accessToken, CloudCall& call) {
    const std::string url = CloudCenterUrl(address, "/client/login_out");
    Json::Value message(Json::objectValue);
    message["token"] = accessToken;
    std::string reply;
    if (PostToCloudCenter(url, MakeMessageBody(message), 10, reply, call) !=
        TransportOutcome::Completed)
        return false;
    const ReplyStatus status = ReadReplyStatus(reply);
    return status.parsed && IsSignedIn(status.statusCode);
}
