// The WMI query's logic over a fake of its COM calls (natively and under Windows alike): the
// steps in order, values appended row by row, each failing step's code and line with nothing
// appended and nothing called after it, and the query text's limit.
#include "machine/wmi.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Answers each step with the HRESULT it was given and writes down every call; objects are named
// "o1", "o2", ... and a property's value is "<object>.<name>".
class FakeCalls : public wmi_detail::QueryCalls {
  public:
    int32_t locator = 0, connect = 0, blanket = 0, exec = 0;
    int objects = 1;
    std::vector<std::string> log;
    std::vector<std::string> values;

    int32_t CreateLocator() override { return Step("locator", locator); }
    int32_t ConnectServer(const std::string& nameSpace) override {
        return Step("connect " + nameSpace, connect);
    }
    int32_t SetProxyBlanket() override { return Step("blanket", blanket); }
    int32_t ExecQuery(const std::string& query) override { return Step("exec " + query, exec); }
    bool NextObject() override {
        log.push_back("next");
        return ++current_ <= objects;
    }
    void AppendProperty(const char* name) override {
        values.push_back("o" + std::to_string(current_) + "." + name);
    }

  private:
    int32_t Step(const std::string& call, int32_t hr) {
        log.push_back(call);
        return hr;
    }
    int current_ = 0;
};

// Restores decimal output after a call that leaves the stream in hexadecimal mode.
struct DecimalAfterwards {
    ~DecimalAfterwards() { std::cout << std::dec; }
};

const char* const kTwo[] = {"DeviceID", "DriveType"};

TEST(WmiQueryLogic, StepsInOrderAndValuesRowByRow) {
    FakeCalls calls;
    calls.objects = 2;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(0, wmi_detail::RunQuery(calls, "ROOT\\CIMV2", "Win32_LogicalDisk", kTwo, 2));
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    const std::vector<std::string> log = {"locator", "connect ROOT\\CIMV2",
                                          "blanket", "exec SELECT * FROM Win32_LogicalDisk",
                                          "next",    "next",
                                          "next"};
    EXPECT_EQ(log, calls.log);
    const std::vector<std::string> values = {"o1.DeviceID", "o1.DriveType", "o2.DeviceID",
                                             "o2.DriveType"};
    EXPECT_EQ(values, calls.values);
}

TEST(WmiQueryLogic, NoInstancesIsSuccessWithNoValues) {
    FakeCalls calls;
    calls.objects = 0;
    EXPECT_EQ(0, wmi_detail::RunQuery(calls, "ROOT\\CIMV2", "Win32_OperatingSystem", kTwo, 2));
    EXPECT_TRUE(calls.values.empty());
}

TEST(WmiQueryLogic, AFailingStepWritesItsLineAndEndsTheQuery) {
    struct Case {
        int32_t FakeCalls::*step;
        int32_t hr;
        int32_t code;
        const char* line;
        size_t calls;  // steps made, the failing one included
    };
    const Case cases[] = {
        {&FakeCalls::locator, static_cast<int32_t>(0x80040154u), 1,
         "Failed to create IWbemLocator object. Error code = 0x80040154\n", 1},
        {&FakeCalls::connect, static_cast<int32_t>(0x8004100Eu), 2,
         "Could not connect. Error code = 0x8004100e\n", 2},
        {&FakeCalls::blanket, static_cast<int32_t>(0x80070005u), 3,
         "Could not set proxy blanket. Error code = 0x80070005\n", 3},
        {&FakeCalls::exec, static_cast<int32_t>(0x80041010u), 4,
         "ExecQuery failed. Error code = 0x80041010\n", 4},
    };
    for (const Case& c : cases) {
        DecimalAfterwards decimal;
        FakeCalls calls;
        calls.*c.step = c.hr;
        ::testing::internal::CaptureStdout();
        const int32_t result =
            wmi_detail::RunQuery(calls, "ROOT\\CIMV2", "Win32_OperatingSystem", kTwo, 2);
        std::cout << 255 << "\n";  // the stream was left in hexadecimal mode
        EXPECT_EQ(std::string(c.line) + "ff\n", ::testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.code, result);
        EXPECT_EQ(c.calls, calls.log.size()) << c.line;
        EXPECT_TRUE(calls.values.empty());
    }
}

TEST(WmiQueryLogic, AClassNameThatDoesNotFitTheQueryTextIsRefusedBeforeItRuns) {
    DecimalAfterwards decimal;
    FakeCalls fits;
    EXPECT_EQ(0, wmi_detail::RunQuery(fits, "ROOT\\CIMV2", std::string(241, 'C'), kTwo, 1));
    EXPECT_EQ("exec SELECT * FROM " + std::string(241, 'C'), fits.log[3]);

    FakeCalls tooLong;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(4, wmi_detail::RunQuery(tooLong, "ROOT\\CIMV2", std::string(242, 'C'), kTwo, 1));
    EXPECT_EQ("ExecQuery failed. Error code = 0x80041017\n",
              ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(3u, tooLong.log.size());
    EXPECT_TRUE(tooLong.values.empty());
}

}  // namespace
