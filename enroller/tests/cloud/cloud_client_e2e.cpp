// Login and logout called as the bind run calls them, against the stand-in cloud center that
// the end-to-end harness starts (address in KELO_CLOUDCENTER, test authority in ./ca.pem).
#include "cloud/login.h"
#include "cloud/transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(CloudLogin, SendsAccountTextsTheConsoleCannotDeliver) {
    const char* address = std::getenv("KELO_CLOUDCENTER");
    if (!address) GTEST_SKIP() << "started by the end-to-end harness only";
    CloudCall call;
    call.authorityFile = "ca.pem";
    AccountName = "a b";  // a space never comes from the console: it ends the word there
    AccountPassword = "p&w=d";
    std::string message = "untouched";
    int32_t code = 12345;
    std::string token;
    call.replyStatus = -1;
    call.cause = "stale";
    ASSERT_TRUE(CloudLogin(address, message, code, token, call));
    EXPECT_EQ(call.replyStatus, 200);
    EXPECT_EQ(call.cause, "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(CloudLogout(address, token, call));
    EXPECT_FALSE(CloudLogout(address, token, call))
        << "the stand-in forgets a token once signed out";
    EXPECT_EQ(call.replyStatus, 200) << "a refusal in the envelope is still a reply";
}

}  // namespace
