// The OS word on Windows against what the system says of itself by other means.
#include "machine/host_profile.h"
#include "capability.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Compares the word from GetOsInfoWord with what Windows itself reports: the native architecture
// decides whether bit 0 can be tested, and GetVersionExA supplies the version fields.
bool SystemIs64Bit() {
    SYSTEM_INFO info;
    // The native call is needed because GetSystemInfo describes the emulated 32-bit processor to a
    // process under WOW64.
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
           info.wProcessorArchitecture == 12;  // PROCESSOR_ARCHITECTURE_ARM64
}

TEST(OsInfoWordWindows, BitZeroMarksA32BitProcessOnA64BitSystem) {
    if (sizeof(void*) != 4 || !SystemIs64Bit())
        KELO_SKIP_MISSING("wow64")
            << "only a 32-bit process on 64-bit Windows sets bit 0; this one is "
            << (sizeof(void*) * 8) << "-bit on a " << (SystemIs64Bit() ? "64" : "32")
            << "-bit system";
    uint32_t word = 0;
    ASSERT_EQ(0, GetOsInfoWord(word));
    EXPECT_EQ(1u, word & 1u);
}

TEST(OsInfoWordWindows, VersionFieldsAreThoseGetVersionExReports) {
    OSVERSIONINFOEXA v = {};
    // Must be set before the call; the size of the EX structure is what asks for product type and
    // suite mask.
    v.dwOSVersionInfoSize = sizeof(v);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v)));
    uint32_t word = 0;
    ASSERT_EQ(0, GetOsInfoWord(word));
    // The word keeps five bits of each field, so the system's values are masked alike: a suite
    // mask of 0x110 compares as 0x10.
    EXPECT_EQ(v.dwMajorVersion & 0x1F, (word >> 20) & 0x1F);
    EXPECT_EQ(v.dwMinorVersion & 0x1F, (word >> 15) & 0x1F);
    EXPECT_EQ(v.wProductType & 0x1Fu, (word >> 10) & 0x1F);
    EXPECT_EQ(v.wSuiteMask & 0x1Fu, (word >> 5) & 0x1F);
    if (sizeof(void*) == 8) EXPECT_EQ(0u, word & 1u);
}

}  // namespace
