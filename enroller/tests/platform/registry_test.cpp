// Registry access helper: root names, path split, key creation, value writes, registry view.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "capability.h"
#include "platform/registry_test_support.h"
#include "platform/wow64.h"

namespace {

using registry_os::Root;

// A key of this test's own below HKEY_LOCAL_MACHINE\SOFTWARE; the keys made below it are removed
// again, deepest first.
class RegistryHelperTest : public ::testing::Test {
  protected:
    // The base key is listed for removal only after its creation returned 0, so a failed set-up
    // leaves TearDown nothing to delete, and the fatal assertion keeps the test body from running.
    void SetUp() override {
        // Unique per run, so a run that died half-way leaves nothing in the way of the next.
        base_ = "SOFTWARE\\KeloRegistryTest" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                std::to_string(counter_++);
        ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", Leaf(base_), false), 0);
        made_.push_back(base_);
    }
    // Walking the list backwards works because each parent is listed before its children. Windows
    // refuses to delete a key that still has sub-keys, so the base key has to go last. Results are
    // ignored.
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            registry_os::DeleteKey(registry_os::PredefinedKey(Root::LocalMachine), it->c_str());
    }
    // With no backslash, rfind gives npos and adding 1 wraps to 0, so the whole string comes back.
    static std::string Leaf(const std::string& subKey) {
        return subKey.substr(subKey.rfind('\\') + 1);
    }
    // Full path with the root name, as the helper under test takes it. An empty argument gives the
    // base key itself, without a trailing backslash.
    std::string Path(const std::string& below = "") const {
        return "HKEY_LOCAL_MACHINE\\" + base_ + (below.empty() ? "" : "\\" + below);
    }
    // The same key without the root name, as the registry_os calls take it and as OpenRegistryKey
    // hands it back in subKey.
    std::string Sub(const std::string& below) const { return base_ + "\\" + below; }
    // Call this after creating a key and after its parent was listed. A key left out would stay
    // behind and also block the removal of the base key.
    void Made(const std::string& below) { made_.push_back(Sub(below)); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the base key is
    // both made and removed inside the scratch registry.
    ScratchRegistry scratch_;
    std::string base_;
    std::vector<std::string> made_;
    // Shared by the tests of this process, since each test gets a fresh fixture object. It keeps
    // names apart even if two set-ups read the same clock value.
    static int counter_;
};
int RegistryHelperTest::counter_ = 0;

TEST(RegistryViewFlag, AddsThe64BitViewOnlyForAWow64ProcessAndNotForWow6432Node) {
    struct Case {
        bool view64;
        bool wow64;
        const char* subKey;
        // The expected mask after the call: 0xF003F is full access unchanged, 0xF013F is the same
        // with the 64-bit view bit 0x100 added.
        uint32_t mask;
    };
    // The wow64 answer is passed in here, so both outcomes are checked whatever kind of process
    // runs the test.
    const Case cases[] = {
        {true, true, "SOFTWARE\\Example", 0xF013F},
        {true, true, "SOFTWARE\\Wow6432Node\\Example", 0xF003F},
        {true, true, "SOFTWARE\\wow6432node\\Example", 0xF013F},  // the search is case-sensitive
        {true, true, "", 0xF013F},
        {true, false, "SOFTWARE\\Example", 0xF003F},
        {false, true, "SOFTWARE\\Example", 0xF003F},
        {false, false, "SOFTWARE\\Example", 0xF003F},
    };
    for (const Case& c : cases) {
        uint32_t mask = registry_os::kKeyAllAccess;
        ApplyRegistryViewFlag(mask, c.subKey, c.view64, c.wow64);
        EXPECT_EQ(mask, c.mask) << c.subKey << " view64=" << c.view64 << " wow64=" << c.wow64;
    }
    // The run-time answer: a process that is not WOW64 never gets the flag.
    uint32_t mask = registry_os::kKeyAllAccess;
    ApplyRegistryViewFlag(mask, "SOFTWARE\\Example", true);
    EXPECT_EQ(mask, IsWow64() ? 0xF013Fu : 0xF003Fu);
}

TEST_F(RegistryHelperTest, OpenSplitsThePathAndAcceptsOnlyTheFiveRootNames) {
    struct Case {
        std::string path;
        int code;
        std::string subKey;
        // Set where the root name is recognised, even if the key below it cannot be opened (code
        // 16). Where it is false, root has to be null and the last column is not looked at.
        bool checkRoot;
        Root root;
    };
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE", 0, "", true, Root::LocalMachine},
        {"HKEY_LOCAL_MACHINE\\", 0, "", true, Root::LocalMachine},
        {"HKEY_CLASSES_ROOT", 0, "", true, Root::ClassesRoot},
        {"HKEY_CURRENT_USER", 0, "", true, Root::CurrentUser},
        {"HKEY_USERS", 0, "", true, Root::Users},
        {"HKEY_CURRENT_CONFIG", 0, "", true, Root::CurrentConfig},
        {Path(), 0, base_, true, Root::LocalMachine},
        {Path("Missing"), 16, base_ + "\\Missing", true, Root::LocalMachine},
        {"SOFTWARE\\Example", 15, "Example", false, Root::LocalMachine},
        {"hkey_local_machine\\SOFTWARE", 15, "SOFTWARE", false, Root::LocalMachine},
        {"HKEY_Local_Machine", 15, "", false, Root::LocalMachine},
        {"HKEY_PERFORMANCE_DATA", 15, "", false, Root::LocalMachine},
        {"HKEY_PERFORMANCE_DATA\\SOFTWARE", 15, "SOFTWARE", false, Root::LocalMachine},
        {"HKLM\\SOFTWARE", 15, "SOFTWARE", false, Root::LocalMachine},
        {"", 15, "", false, Root::LocalMachine},
    };
    for (const Case& c : cases) {
        // A marker the helper has to overwrite on each path, failures included. "HKEY_USERS" must
        // turn it into an empty string, and "SOFTWARE\Example" must give "Example" although its
        // root is refused with 15.
        std::string subKey = "untouched";
        ScopedRegistryKey key;
        registry_os::Key root = nullptr;
        EXPECT_EQ(OpenRegistryKey(c.path, subKey, key, root, false), c.code) << c.path;
        EXPECT_EQ(subKey, c.subKey) << c.path;
        EXPECT_EQ(key.IsValid(), c.code == 0) << c.path;
        if (c.checkRoot)
            EXPECT_EQ(root, registry_os::PredefinedKey(c.root)) << c.path;
        else
            EXPECT_EQ(root, nullptr) << c.path;
    }
}

TEST_F(RegistryHelperTest, OpenedKeyIsUsableAndOwnedByTheCaller) {
    std::string subKey;
    ScopedRegistryKey key;
    registry_os::Key root = nullptr;
    // The process's own view, where the fixture made the key (the 64-bit view has its own test).
    ASSERT_EQ(OpenRegistryKey(Path(), subKey, key, root, false), 0);
    // A failed open leaves the caller's key as it was.
    const registry_os::Key held = key.Get();
    // One failure from each stage: 16 comes after the root was recognised, 15 before any key is
    // looked for. Neither may close or replace the key already held.
    EXPECT_EQ(OpenRegistryKey(Path("Missing"), subKey, key, root, false), 16);
    EXPECT_EQ(OpenRegistryKey("HKEY_BOGUS\\SOFTWARE", subKey, key, root, false), 15);
    EXPECT_EQ(key.Get(), held);
    // One byte without a terminator, written through the opened handle itself. This shows that the
    // handle grants write access, and reading it back by path shows that it refers to the base
    // key.
    const unsigned char data[] = {'x'};
    EXPECT_EQ(registry_os::SetValue(key.Get(), "direct", registry_os::kRegSz, data, 1), 0);
    EXPECT_TRUE(ReadValue(Root::LocalMachine, base_, "direct").present);
}

TEST_F(RegistryHelperTest, CreateMakesOneKeyBelowAnExistingParent) {
    EXPECT_EQ(CreateRegistryKey(Path(), "Child", false), 0);
    Made("Child");
    EXPECT_TRUE(KeyExists(Root::LocalMachine, Sub("Child")));
    // A deeper key through the new one: the sub-key is formed from the parent's own.
    EXPECT_EQ(CreateRegistryKey(Path("Child"), "Grandchild", false), 0);
    // Listed after "Child", so TearDown reaches the grandchild first.
    Made("Child\\Grandchild");
    EXPECT_TRUE(KeyExists(Root::LocalMachine, Sub("Child\\Grandchild")));
}

TEST_F(RegistryHelperTest, CreateBelowABareRootUsesTheNameAlone) {
    // SetUp has already advanced the counter, so the number differs from test to test within one
    // run.
    const std::string name = "KeloRegistryRootChild" + std::to_string(counter_);
    // The name has no clock part, so a key left over from elsewhere would make the create below
    // return 5 instead of 0. This check stops the test first.
    ASSERT_FALSE(KeyExists(Root::CurrentUser, name));
    EXPECT_EQ(CreateRegistryKey("HKEY_CURRENT_USER", name, false), 0);
    EXPECT_TRUE(KeyExists(Root::CurrentUser, name));
    EXPECT_EQ(CreateRegistryKey("HKEY_CURRENT_USER", name, false), 5);
    // The key lies under HKEY_CURRENT_USER, while TearDown deletes below HKEY_LOCAL_MACHINE, so it
    // has to be removed here.
    registry_os::DeleteKey(registry_os::PredefinedKey(Root::CurrentUser), name.c_str());
}

TEST_F(RegistryHelperTest, CreateOnAnExistingKeyGivesFiveAndChangesNothing) {
    ASSERT_EQ(CreateRegistryKey(Path(), "Kept", false), 0);
    Made("Kept");
    // The value is the evidence: if the second create replaced or emptied the key, "old" would be
    // gone.
    RegistryValue v{registry_os::kRegSz, "keep", {'o', 'l', 'd'}};
    ASSERT_EQ(SetRegistryValue(Path("Kept"), v, false), 0);

    EXPECT_EQ(CreateRegistryKey(Path(), "Kept", false), 5);
    const StoredValue after = ReadValue(Root::LocalMachine, Sub("Kept"), "keep");
    EXPECT_TRUE(after.present);
    EXPECT_EQ(WrittenBytes(after), "old");
}

TEST_F(RegistryHelperTest, CreateRefusesEmptyArgumentsAndMissingParentsWithoutCreating) {
    // Empty arguments are told apart from a bad root: an empty parent gives 1 here, while
    // OpenRegistryKey answers 15 for the same empty path.
    EXPECT_EQ(CreateRegistryKey("", "Child", false), 1);
    EXPECT_EQ(CreateRegistryKey(Path(), "", false), 1);
    EXPECT_EQ(CreateRegistryKey("", "", false), 1);
    EXPECT_EQ(CreateRegistryKey("SOFTWARE\\Example", "Child", false), 15);
    EXPECT_EQ(CreateRegistryKey("hkey_local_machine\\SOFTWARE", "Child", false), 15);

    EXPECT_EQ(CreateRegistryKey(Path("Missing"), "Child", false), 16);
    EXPECT_EQ(CreateRegistryKey(Path("Missing\\Deeper"), "Child", false), 16);
    // Missing parents are not filled in. A create that built the whole chain for "Missing\Deeper"
    // would have left "Missing" behind.
    EXPECT_FALSE(KeyExists(Root::LocalMachine, Sub("Missing")));
}

TEST_F(RegistryHelperTest, SetWritesExactlyTheDataBytes) {
    struct Case {
        uint32_t type;
        std::string name;
        std::vector<unsigned char> data;
    };
    // The binary row has zeros at the start, in the middle and at the end, so a write that stopped
    // at a zero byte would show. WrittenBytes drops a trailing zero from kRegSz values alone, so
    // here the last zero counts too.
    const Case cases[] = {
        {registry_os::kRegSz, "text", {'a', 'b', 'c'}},
        {registry_os::kRegSz, "empty", {}},
        {registry_os::kRegBinary, "binary", {0, 1, 0, 0xFF, 0}},
        {registry_os::kRegSz, "", {'d', 'e', 'f'}},  // the key's default value
        // Code page 936 text "成功" as stored bytes.
        {registry_os::kRegBinary, "cp936", {0xB3, 0xC9, 0xB9, 0xA6}},
    };
    for (const Case& c : cases) {
        RegistryValue v{c.type, c.name, c.data};
        EXPECT_EQ(SetRegistryValue(Path(), v, false), 0) << c.name;
        const StoredValue stored = ReadValue(Root::LocalMachine, base_, c.name);
        EXPECT_TRUE(stored.present) << c.name;
        EXPECT_EQ(stored.type, c.type) << c.name;
        // Checked on the raw data because WrittenBytes would hide the difference: a text value
        // stored as a single terminator also comes back from it as an empty string.
        if (c.data.empty()) EXPECT_TRUE(stored.data.empty()) << "a zero-length value";
        EXPECT_EQ(WrittenBytes(stored), std::string(c.data.begin(), c.data.end())) << c.name;
    }
    // A second write replaces the value.
    RegistryValue shorter{registry_os::kRegSz, "text", {'z'}};
    // Shorter than the "abc" written in the loop, so bytes left over from the old value would show
    // up in the result.
    EXPECT_EQ(SetRegistryValue(Path(), shorter, false), 0);
    EXPECT_EQ(WrittenBytes(ReadValue(Root::LocalMachine, base_, "text")), "z");
}

TEST_F(RegistryHelperTest, SetReportsTheOpenFailureAndWritesNothing) {
    RegistryValue v{registry_os::kRegSz, "v", {'x'}};
    // An empty path gives 1, as it does for CreateRegistryKey, and not the 15 of an unknown root.
    EXPECT_EQ(SetRegistryValue("", v, false), 1);
    EXPECT_EQ(SetRegistryValue("SOFTWARE\\Example", v, false), 15);
    EXPECT_EQ(SetRegistryValue("hkey_local_machine\\SOFTWARE", v, false), 15);
    EXPECT_EQ(SetRegistryValue(Path("Missing"), v, false), 16);
    // Setting a value must not create the key it was meant for.
    EXPECT_FALSE(KeyExists(Root::LocalMachine, Sub("Missing")));
}

TEST_F(RegistryHelperTest, NamesCompareWithoutCaseAndAnyNameFindsItsWayBack) {
    std::string lower = Leaf(base_);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(CreateRegistryKey(Path(), "Child", false), 0);
    Made("Child");
    // The sub-key part may differ in case, but the root name may not: in lower case it would be
    // refused with 15. The 5 shows that "CHILD" was matched to the existing "Child".
    EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\software\\" + lower, "CHILD", false), 5);
    ASSERT_EQ(
        SetRegistryValue(Path("Child"), RegistryValue{registry_os::kRegSz, "Mark", {'1'}}, false),
        0);
    ASSERT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\Software\\" + lower + "\\child",
                               RegistryValue{registry_os::kRegSz, "MARK", {'2'}}, false),
              0);
    // A third spelling reads the value, and "2" shows that the write to "MARK" replaced "Mark".
    EXPECT_EQ(WrittenBytes(ReadValue(Root::LocalMachine, Sub("CHILD"), "mark")), "2");

    // Characters that a store or a path routine might treat specially. In the registry the
    // backslash alone separates levels, so "a/b" is a single key.
    for (const std::string name : {"a/b", "100%", ".hidden", "=eq", "tab\there", "\xB3\xC9"}) {
        EXPECT_EQ(CreateRegistryKey(Path(), name, false), 0) << name;
        Made(name);
        EXPECT_TRUE(KeyExists(Root::LocalMachine, Sub(name))) << name;
        // The same bytes serve as key name, value name and data, so a change to any of them makes
        // the comparison below fail.
        const RegistryValue v{registry_os::kRegSz, name, {name.begin(), name.end()}};
        EXPECT_EQ(SetRegistryValue(Path(name), v, false), 0) << name;
        EXPECT_EQ(WrittenBytes(ReadValue(Root::LocalMachine, Sub(name), name)), name) << name;
    }
}

TEST_F(RegistryHelperTest, VeryLongPathsFailCleanly) {
    // One component of 10000 characters, far above the 255 that Windows allows for a key name.
    const std::string longName(10000, 'k');
    std::string deep;
    while (deep.size() < 10000) deep += "segment\\";
    // "segment\" has 8 characters, so the loop stops after 1250 rounds at exactly 10000. This last
    // part makes it 10003 and keeps the path from ending in a backslash. Here each component is
    // short and the total length is what is extreme.
    deep += "end";
    for (const std::string& below : {longName, deep}) {
        std::string subKey;
        ScopedRegistryKey key;
        registry_os::Key root = nullptr;
        EXPECT_EQ(OpenRegistryKey(Path(below), subKey, key, root, false), 16);
        // The sub-key comes back whole, not cut short, although the open failed.
        EXPECT_EQ(subKey, Sub(below));
        RegistryValue v{registry_os::kRegSz, "v", {'x'}};
        EXPECT_EQ(SetRegistryValue(Path(below), v, false), 16);
        EXPECT_EQ(CreateRegistryKey(Path(below), "Child", false), 16);
    }
    // In the loop the over-long part was in the parent, so opening it failed with 16. Here the
    // parent opens and the create itself fails, which is 13.
    EXPECT_EQ(CreateRegistryKey(Path(), longName, false), 13);
    EXPECT_FALSE(KeyExists(Root::LocalMachine, Sub(longName)));
}

#if defined(_WIN32)
// Only a 32-bit process on 64-bit Windows has two registry views.
TEST_F(RegistryHelperTest, SixtyFourBitViewIsSeparateForAWow64Process) {
    if (!IsWow64()) KELO_SKIP_MISSING("wow64") << "this process has one registry view";
    RegistryValue v{registry_os::kRegSz, "view", {'6', '4'}};
    // A sibling of the base key, because SetUp made the base key in the process's own view.
    // TearDown does not know this name, so the test removes both keys itself.
    const std::string name = Leaf(base_) + "View";
    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", name, true), 0);
    ASSERT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name, v, true), 0);
    // Without the flag the 32-bit view is opened, which does not have it.
    EXPECT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name, v, false), 16);
    // A path through Wow6432Node addresses the 32-bit view even when the 64-bit one is asked for.
    EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node", name, true), 0);
    // Without the flag, Windows redirects SOFTWARE to Wow6432Node for a 32-bit process, so this
    // path reaches the key just made there and the write that gave 16 before now succeeds.
    const std::string in32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name;
    EXPECT_EQ(SetRegistryValue(in32, v, false), 0);
    ScopedRegistryKey key64;
    ASSERT_EQ(registry_os::OpenKey(
                  registry_os::PredefinedKey(Root::LocalMachine), ("SOFTWARE\\" + name).c_str(),
                  registry_os::kKeyAllAccess | registry_os::kKeyWow64_64Key, key64.Receive()),
              0);
    registry_os::DeleteValue(key64.Get(), "view");
    // Closed before the key is deleted, since Windows keeps a deleted key until its last handle is
    // closed.
    key64.Reset();
    const registry_os::Key hklm = registry_os::PredefinedKey(Root::LocalMachine);
    registry_os::DeleteKey(hklm, ("SOFTWARE\\Wow6432Node\\" + name).c_str());
    // DeleteKey takes no access mask, so the 64-bit view is selected through the parent handle and
    // the key is named relative to it.
    ScopedRegistryKey software64;
    registry_os::OpenKey(hklm, "SOFTWARE",
                         registry_os::kKeyAllAccess | registry_os::kKeyWow64_64Key,
                         software64.Receive());
    registry_os::DeleteKey(software64.Get(), name.c_str());
}
#endif

}  // namespace
