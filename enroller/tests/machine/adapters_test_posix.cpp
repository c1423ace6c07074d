// The Linux adapter list against what the kernel shows of the same links in sysfs.
#include "machine/adapters.h"
#include "capability.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string SysfsText(const std::string& name, const char* file) {
    std::ifstream in("/sys/class/net/" + name + "/" + file);
    std::string text;
    std::getline(in, text);
    return text;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(LinuxAdapters, EveryLinkInIndexOrderWithTheKernelsEthernetVerdict) {
    std::vector<AdapterRecord> adapters;
    ASSERT_TRUE(adapters_detail::ListAdapters(adapters));
    ASSERT_FALSE(adapters.empty());
    unsigned previous = 0;
    bool sawLoopback = false;
    for (const AdapterRecord& a : adapters) {
        const unsigned index = if_nametoindex(a.description.c_str());
        EXPECT_GT(index, previous) << a.description;
        previous = index;
        const std::string dir = "/sys/class/net/" + a.description;
        const bool wired = SysfsText(a.description, "type") == "1" && !Exists(dir + "/wireless") &&
                           !Exists(dir + "/phy80211");
        EXPECT_EQ(wired, a.ethernet) << a.description;
        if (SysfsText(a.description, "type") == "772") {  // the loopback link
            sawLoopback = true;
            EXPECT_FALSE(a.ethernet);
        }
        if (a.ethernet) {
            // sysfs prints the MAC in lower case with colons.
            std::string mac = FormatMacText(a.hardwareAddress.data(), a.hardwareAddress.size());
            for (char& c : mac) c = c == '-' ? ':' : static_cast<char>(std::tolower(c));
            EXPECT_EQ(SysfsText(a.description, "address"), mac) << a.description;
        }
    }
    EXPECT_TRUE(sawLoopback);
}

TEST(LinuxAdapters, LoopbackAddressBelongsToTheLoopbackLink) {
    std::vector<AdapterRecord> adapters;
    ASSERT_TRUE(adapters_detail::ListAdapters(adapters));
    for (const AdapterRecord& a : adapters) {
        if (a.description != "lo") continue;
        ASSERT_FALSE(a.addresses.empty());
        EXPECT_EQ("127.0.0.1", a.addresses.front());
        return;
    }
    KELO_SKIP_MISSING("loopback-link");
}

}  // namespace
