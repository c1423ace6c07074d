// Failures of init's registration steps: the code returned, the one run-log line and what is
// held afterwards, with failure lines wanted and not wanted.
#include <algorithm>
#include <cinttypes>
#include <functional>
#include <regex>

#include "relay_fixture.h"

namespace {

using relaytest::RelayTest;

struct RegistrationCase {
    const char* name;
    std::function<void()> arrange;
    fwbase::result_t code;
    std::string message;  // code page 936
};

std::vector<RegistrationCase> registration_cases() {
    return {
        // The pool is gone as well: a fetch after the refusal would show as a second line.
        {"registration refused",
         [] {
             fwbase::standin::faults().refuse_register = 0x00010077u;
             fwbase::IFWBase::instance().get_global_env()->unregister_object(
                 "obj.fw.s.messagepool");
         },
         0x00010077u,
         // "注册全局对象失败:[obj.m.sa.lm.notifywebfilter] , rt[0x10077]"
         "\xD7\xA2\xB2\xE1\xC8\xAB\xBE\xD6\xB6\xD4\xCF\xF3\xCA\xA7\xB0\xDC"
         ":[obj.m.sa.lm.notifywebfilter] , rt[0x10077]"},
        {"no message pool",
         [] {
             fwbase::IFWBase::instance().get_global_env()->unregister_object(
                 "obj.fw.s.messagepool");
         },
         fwbase::standin::kNotFound,
         // "获得全局消息池对象失败,对象名[obj.fw.s.messagepool], rt[0x10002]"
         "\xBB\xF1\xB5\xC3\xC8\xAB\xBE\xD6\xCF\xFB\xCF\xA2\xB3\xD8\xB6\xD4\xCF\xF3\xCA\xA7\xB0\xDC"
         ",\xB6\xD4\xCF\xF3\xC3\xFB[obj.fw.s.messagepool], rt[0x10002]"},
        {"no message id", [] { fwbase::standin::faults().no_msg_id = true; },
         urlrelay::kNoMessageId,
         // "创建登录通知消息ID失败,rt[0x18240005]"
         "\xB4\xB4\xBD\xA8\xB5\xC7\xC2\xBC\xCD\xA8\xD6\xAA\xCF\xFB\xCF\xA2"
         "ID\xCA\xA7\xB0\xDC,rt[0x18240005]"},
    };
}

TEST_F(RelayTest, RegistrationFailuresReturnTheirCodeWithOneLine) {
    for (const RegistrationCase& c : registration_cases()) {
        SCOPED_TRACE(c.name);
        fwbase::standin::reset();
        c.arrange();
        const long handles = fwbase::standin::stats().handles_live;
        EXPECT_EQ(relay->init(0), c.code);
        EXPECT_EQ(notification().message_pool(), nullptr) << "no pool reference held";
        EXPECT_EQ(fwbase::standin::stats().handles_live, handles) << "references given back";

        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].size(), 3u);
        EXPECT_EQ(lines[0][0], "8");
        EXPECT_EQ(lines[0][1], c.message);
        char self[64];
        std::snprintf(self, sizeof self, "this(0x%" PRIxPTR ") ",
                      reinterpret_cast<std::uintptr_t>(&notification()));
        const std::string where =
            std::string(self) + "rpc::INotifyWebFilter::init notify_filter.cpp(";
        EXPECT_EQ(lines[0][2].compare(0, where.size(), where), 0) << lines[0][2];
        // The line number, then the plug-in's own build time, which a test built on another day
        // (an incremental build after midnight) does not share: only its form is checked.
        static const std::regex built(R"([0-9]+\) CT:[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} )"
                                      R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9])");
        const std::string rest = lines[0][2].substr(std::min(where.size(), lines[0][2].size()));
        EXPECT_TRUE(std::regex_match(rest, built)) << lines[0][2];
        relay->uninit();
        clear_log();
    }
    fwbase::standin::reset();
}

TEST_F(RelayTest, WithFailureLinesUnwantedNothingIsFormattedOrWritten) {
    fwbase::IRunLog::ms_type_sign = ~fwbase::kLogTypeFailure;
    for (const RegistrationCase& c : registration_cases()) {
        SCOPED_TRACE(c.name);
        fwbase::standin::reset();
        c.arrange();
        EXPECT_EQ(relay->init(0), c.code);
        EXPECT_EQ(fwbase::standin::stats().alloc_calls, 0) << "no text buffer was made";
        EXPECT_EQ(fwbase::standin::stats().lines_written, 0);
        relay->uninit();
    }
    EXPECT_TRUE(log_lines().empty());
    fwbase::standin::reset();
}

// Without the message buffer nothing is written; without the location the line still is.
TEST_F(RelayTest, FailureLineNeedsItsMessageBufferButNotItsLocation) {
    fwbase::standin::faults().no_msg_id = true;
    fwbase::standin::faults().alloc_fail_after = 0;
    EXPECT_EQ(relay->init(0), urlrelay::kNoMessageId);
    EXPECT_TRUE(log_lines().empty());
    relay->uninit();

    fwbase::standin::faults().alloc_fail_after = fwbase::standin::stats().alloc_calls + 1;
    EXPECT_EQ(relay->init(0), urlrelay::kNoMessageId);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][2], "-");
}

}  // namespace
