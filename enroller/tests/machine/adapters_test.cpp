// The adapter filters and the address choice over adapter lists given by each case, and the
// real adapter list of the machine the test runs on.
#include "machine/adapters.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace {

const char kUntouched[] = "untouched";

AdapterRecord Ethernet(std::vector<unsigned char> mac, std::vector<std::string> addresses,
                       std::string description = "Intel(R) PRO/1000 MT Network Connection") {
    AdapterRecord a;
    a.ethernet = true;
    a.hardwareAddress = std::move(mac);
    a.addresses = std::move(addresses);
    a.description = std::move(description);
    return a;
}

AdapterRecord Wireless(std::vector<unsigned char> mac, std::vector<std::string> addresses) {
    AdapterRecord a = Ethernet(std::move(mac), std::move(addresses), "Wireless Network Adapter");
    a.ethernet = false;
    return a;
}

const std::vector<unsigned char> kMacA = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<unsigned char> kMacB = {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
const char kTextA[] = "00-1A-2B-3C-4D-5E";
const char kTextB[] = "AA-BB-CC-01-02-03";

struct ChoiceCase {
    const char* name;
    std::vector<AdapterRecord> adapters;
    std::string ip;  // expected; kUntouched when nothing may be written
    std::string mac;
};

class AdapterChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterChoice, PicksTheExpectedAddressAndMac) {
    const ChoiceCase& c = GetParam();
    std::string ip = kUntouched;
    std::string mac = kUntouched;
    SelectAdapterAddress(AdapterCandidates(c.adapters), ip, mac);
    EXPECT_EQ(c.ip, ip);
    EXPECT_EQ(c.mac, mac);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdapterChoice,
    ::testing::Values(
        ChoiceCase{"PrivateAfterPublicOnOneAdapter",
                   {Ethernet(kMacA, {"203.0.113.7", "192.168.1.20"})},
                   "192.168.1.20",
                   kTextA},
        ChoiceCase{"FirstPrivateWins",
                   {Ethernet(kMacA, {"10.1.1.1"}), Ethernet(kMacB, {"192.168.1.2"})},
                   "10.1.1.1",
                   kTextA},
        ChoiceCase{"UnconfiguredAddressGivesNoCandidate",
                   {Ethernet(kMacA, {"0.0.0.0"})},
                   kUntouched,
                   kUntouched},
        ChoiceCase{"UnconfiguredAddressSkippedBeforeAPublicOne",
                   {Ethernet(kMacA, {"203.0.113.9"}), Ethernet(kMacB, {"0.0.0.0"})},
                   "203.0.113.9",
                   kTextA},
        ChoiceCase{"LoopbackAdapterPassedOverForARealOne",
                   {Ethernet(kMacA, {"10.0.0.1"}, "Microsoft Loopback Adapter"),
                    Ethernet(kMacB, {"172.16.5.5"})},
                   "172.16.5.5",
                   kTextB},
        ChoiceCase{"LoopbackAdapterStillReturnedWhenAlone",
                   {Ethernet(kMacA, {"10.0.0.1"}, "Microsoft Loopback Adapter")},
                   "10.0.0.1",
                   kTextA},
        ChoiceCase{"LoopbackMatchIsCaseSensitive",
                   {Ethernet(kMacA, {"10.0.0.1"}, "microsoft loopback adapter"),
                    Ethernet(kMacB, {"172.16.5.5"})},
                   "10.0.0.1",
                   kTextA},
        ChoiceCase{"OnlyPublicGivesLastOfLastAdapter",
                   {Ethernet(kMacA, {"203.0.113.1", "203.0.113.2"}),
                    Ethernet(kMacB, {"198.51.100.1", "198.51.100.2"})},
                   "198.51.100.2",
                   kTextB},
        ChoiceCase{
            "OnlyWirelessGivesNothing", {Wireless(kMacA, {"192.168.1.9"})}, kUntouched, kUntouched},
        ChoiceCase{"WirelessSkippedBeforeEthernet",
                   {Wireless(kMacA, {"192.168.1.9"}), Ethernet(kMacB, {"203.0.113.5"})},
                   "203.0.113.5",
                   kTextB},
        ChoiceCase{
            "AdapterWithoutAddressesGivesNothing", {Ethernet(kMacA, {})}, kUntouched, kUntouched},
        ChoiceCase{"NoAdapters", {}, kUntouched, kUntouched},
        ChoiceCase{"ShortHardwareAddressPaddedWithZeros",
                   {Ethernet({0x12, 0x34}, {"192.168.0.5"})},
                   "192.168.0.5",
                   "12-34-00-00-00-00"},
        ChoiceCase{"EmptyHardwareAddress",
                   {Ethernet({}, {"192.168.0.5"})},
                   "192.168.0.5",
                   "00-00-00-00-00-00"},
        ChoiceCase{"LongHardwareAddressCutToSixBytes",
                   {Ethernet({1, 2, 3, 4, 5, 6, 7, 8}, {"192.168.0.5"})},
                   "192.168.0.5",
                   "01-02-03-04-05-06"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(AdapterCandidates, KeepAdapterThenAddressOrderWithDescription) {
    const std::vector<AdapterAddress> c =
        AdapterCandidates({Ethernet(kMacA, {"1.1.1.1", "0.0.0.0", "2.2.2.2"}, "first"),
                           Wireless(kMacA, {"3.3.3.3"}), Ethernet(kMacB, {"4.4.4.4"}, "second")});
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ("1.1.1.1", c[0].ip);
    EXPECT_EQ("2.2.2.2", c[1].ip);
    EXPECT_EQ("first", c[1].description);
    EXPECT_EQ("4.4.4.4", c[2].ip);
    EXPECT_EQ(kTextB, c[2].mac);
    EXPECT_EQ("second", c[2].description);
}

struct PrivateCase {
    const char* address;
    bool isPrivate;
};

TEST(IsPrivateIPv4Address, RangeBoundsAndNeighbours) {
    const PrivateCase cases[] = {
        {"10.0.0.0", true},         {"10.255.255.255", true}, {"9.255.255.255", false},
        {"11.0.0.0", false},        {"172.16.0.0", true},     {"172.31.255.255", true},
        {"172.15.255.255", false},  {"172.32.0.1", false},    {"192.168.0.0", true},
        {"192.168.255.255", true},  {"192.169.0.0", false},   {"192.167.255.255", false},
        {"203.0.113.7", false},     {"127.0.0.1", false},     {"0.0.0.0", false},
        {"255.255.255.255", false},
    };
    for (const PrivateCase& c : cases)
        EXPECT_EQ(c.isPrivate, IsPrivateIPv4Address(c.address)) << c.address;
}

struct ParseCase {
    const char* text;
    uint32_t number;
    size_t consumed;  // characters up to the returned position
};

TEST(ParseIPv4Address, ValueAndPositionAfterTheDash) {
    const ParseCase cases[] = {
        {"192.168.0.1", 0xC0A80001u, 11},
        {"10.0.0.0-10.255.255.255", 0x0A000000u, 9},
        {"10.255.255.255", 0x0AFFFFFFu, 14},
        {"255.255.255.255", 0xFFFFFFFFu, 15},
        {"", 0u, 0},
        {"-", 0u, 1},
        // Other characters are ignored, digits of a group still count.
        {" 1.2.3.4x", 0x01020304u, 9},
        // Fewer groups land in the high bytes: "1.2" is 1.2.0.0 shifted as the text says.
        {"1.2", 0x01020000u, 3},
        {"7", 0x07000000u, 1},
    };
    for (const ParseCase& c : cases) {
        uint32_t n = 0xDEADBEEF;
        const char* end = ParseIPv4Address(c.text, n);
        EXPECT_EQ(c.number, n) << c.text;
        EXPECT_EQ(c.consumed, static_cast<size_t>(end - c.text)) << c.text;
    }
}

TEST(ParseIPv4Address, TooManyGroupsNeverCrashes) {
    uint32_t n = 0;
    const char text[] = "1.2.3.4.5.6.7.8.9";
    EXPECT_EQ(text + sizeof(text) - 1, ParseIPv4Address(text, n));
}

// The machine's own adapters: whatever it has, a chosen pair is a well-formed MAC text and a
// dotted address; a machine without a wired adapter leaves both untouched.
TEST(SelectAdapterAddress, ThisMachineGivesAWellFormedPairOrNothing) {
    std::string ip = kUntouched;
    std::string mac = kUntouched;
    SelectAdapterAddress(ip, mac);
    if (ip == kUntouched) {
        EXPECT_EQ(kUntouched, mac);
        return;
    }
    EXPECT_EQ(17u, mac.size()) << mac;
    for (size_t i = 0; i < mac.size(); ++i) {
        if (i % 3 == 2)
            EXPECT_EQ('-', mac[i]) << mac;
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(mac[i])) &&
                        !std::islower(static_cast<unsigned char>(mac[i])))
                << mac;
    }
    uint32_t n = 0;
    ParseIPv4Address(ip.c_str(), n);
    EXPECT_NE(0u, n) << ip;
    EXPECT_NE("0.0.0.0", ip);
}

}  // namespace
