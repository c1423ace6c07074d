// The bind's outcomes as the steps report them: the code and message each failure leaves, and
// what it leaves as the step before set it.
#include "cloud/bind_outcomes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding.h"

namespace {

TEST(BindOutcomes, EachFailureSetsItsCodeAndMessageAndKeepsTheRest) {
    struct Case {
        BindFailure failure;
        int32_t code;         // after the report, from an earlier code of 24
        const char* message;  // after the report (code page 936), from an earlier "earlier"
    };
    const Case cases[] = {
        {BindFailure::NotStarted, -10, nullptr},
        {BindFailure::NoAddress, -1, kMessageNoAddress},
        {BindFailure::LoginTransferFailed, -3, kMessageCommunication},
        {BindFailure::LoginNotJson, -4, kMessageUnreadableReply},
        // The login's status code (0 or 24) stays: the console shows it beside the message.
        {BindFailure::NoMachineMark, 24, kMessageNoMachineMark},
        {BindFailure::UploadTransferFailed, -5, kMessageCommunication},
        {BindFailure::UploadNotJson, -6, kMessageUnreadableReply},
    };
    for (const Case& c : cases) {
        std::string message = "earlier";
        int32_t code = 24;
        ReportBindFailure(c.failure, message, code);
        EXPECT_EQ(c.code, code) << OutcomeOf(c.failure).step;
        EXPECT_EQ(c.message ? StoredTextToAnsi(c.message) : "earlier", message) << c.code;
    }
}

TEST(BindOutcomes, SuccessStatusesOfTheTwoExchanges) {
    EXPECT_EQ(0, kLoginExchange.success[0]);
    EXPECT_EQ(24, kLoginExchange.success[1]);
    EXPECT_EQ(0, kUploadExchange.success[0]);
    EXPECT_EQ(304, kUploadExchange.success[1]);
    EXPECT_EQ(BindFailure::LoginTransferFailed, kLoginExchange.transferFailed);
    EXPECT_EQ(BindFailure::UploadNotJson, kUploadExchange.notJson);
}

}  // namespace
