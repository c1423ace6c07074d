// The rules a cloud center address and a trusted authority file must meet, shared by the bind,
// --check and --set.
#include "config/setting_rules.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(FaultOfCloudCenterAddress, TakesHostAndPortAndNothingElse) {
    const struct {
        std::string address;
        AddressFault fault;
    } cases[] = {
        {"center.example", AddressFault::None},
        {"center.example:8443", AddressFault::None},
        {"10.0.0.1:1", AddressFault::None},
        {"center.example:65535", AddressFault::None},
        {"[::1]:8443", AddressFault::None},
        {"[::1]", AddressFault::None},
        {"center.example:8443/prefix", AddressFault::None},
        {"", AddressFault::Empty},
        {"https://center.example", AddressFault::Scheme},
        {"http://center.example:80", AddressFault::Scheme},
        {"center example", AddressFault::Malformed},
        {"center.example\t", AddressFault::Malformed},
        {" center.example", AddressFault::Malformed},
        {"center.example\n", AddressFault::Malformed},
        {":8443", AddressFault::Malformed},
        {"[::1", AddressFault::Malformed},
        {"[::1]x", AddressFault::Malformed},
        {"center.example:0", AddressFault::BadPort},
        {"center.example:65536", AddressFault::BadPort},
        {"center.example:99999999999", AddressFault::BadPort},
        {"center.example:", AddressFault::BadPort},
        {"center.example:https", AddressFault::BadPort},
        {"center.example:-1", AddressFault::BadPort},
        {"[::1]:70000", AddressFault::BadPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(FaultOfCloudCenterAddress(c.address), c.fault);
    }
    EXPECT_EQ(SchemeOfAddress("https://x"), "https://");
    EXPECT_EQ(SchemeOfAddress("x:1"), "");
}

// A file that passes is held by the operator suite, with the test authority's certificate.
TEST(FaultOfAuthorityFile, WantsAFileWithACertificate) {
    TempFolder folder("kelo-rules-");
    const std::string dir = folder.Path() + "/";
    std::ofstream(dir + "empty.pem").close();
    std::ofstream(dir + "text.pem") << "not a certificate\n";
    std::ofstream(dir + "key.pem")
        << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    std::filesystem::create_directory(dir + "folder.pem");
    const struct {
        std::string name;
        AuthorityFileFault fault;
    } cases[] = {
        {"absent.pem", AuthorityFileFault::Missing},
        {"folder.pem", AuthorityFileFault::Folder},
        {"empty.pem", AuthorityFileFault::Empty},
        {"text.pem", AuthorityFileFault::NoCertificate},
        {"key.pem", AuthorityFileFault::NoCertificate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaultOfAuthorityFile(dir + c.name), c.fault);
    }
}

TEST(SettingPathBelow, ResolvesRelativePathsOnly) {
    EXPECT_EQ(SettingPathBelow(".", "ca.pem"), "./ca.pem");
    EXPECT_EQ(SettingPathBelow("base", "sub/ca.pem"), "base/sub/ca.pem");
    EXPECT_EQ(SettingPathBelow(".", "/etc/ca.pem"), "/etc/ca.pem");
    EXPECT_EQ(SettingPathBelow(".", "\\\\server\\ca.pem"), "\\\\server\\ca.pem");
    EXPECT_EQ(SettingPathBelow(".", "C:\\ca.pem"), "C:\\ca.pem");
    EXPECT_EQ(SettingPathBelow(".", ""), "");
}

}  // namespace
