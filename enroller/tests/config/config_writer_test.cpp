// The settings writer against real files: what it changes, what it keeps byte for byte, and that
// the reader of the settings reads back what it wrote.
#include "config/config_writer.h"
#include "config/xml_reader.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WriteConfigValues, ChangesTheVarsAndKeepsEveryOtherByte) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const struct {
        const char* what;
        std::string before;  // "" : no file
        Settings settings;
        std::string after;
    } cases[] = {
        {"a value replaced, comments and other vars kept",
         decl +
             "\n<!-- top -->\n<Data>\n  <var name=\"cloud_center\" value=\"old:1\"/>  <!-- c -->\n"
             "  <var name=\"version\" value=\"3.2\" extra=\"&amp;\"/>\n</Data>\n",
         {{"cloud_center", "new:2"}},
         decl +
             "\n<!-- top -->\n<Data>\n  <var name=\"cloud_center\" value=\"new:2\"/>  <!-- c -->\n"
             "  <var name=\"version\" value=\"3.2\" extra=\"&amp;\"/>\n</Data>\n"},
        {"a missing var added after the last, past its comment, CR LF kept",
         decl + "\r\n<Data>\r\n    <var name=\"version\" value=\"1\"/> <!-- v -->\r\n</Data>\r\n",
         {{"cloud_center_ca", "ca.pem"}},
         decl + "\r\n<Data>\r\n    <var name=\"version\" value=\"1\"/> <!-- v -->\r\n"
                "    <var name=\"cloud_center_ca\" value=\"ca.pem\"/>\r\n</Data>\r\n"},
        {"a var without a value attribute gets one",
         "<Data><var name=\"cloud_center\"/></Data>",
         {{"cloud_center", "c:1"}},
         "<Data><var name=\"cloud_center\" value=\"c:1\"/></Data>"},
        {"an empty Data element",
         "<Data/>\n",
         {{"cloud_center", "c:1"}, {"cloud_center_ca", "/etc/ca.pem"}},
         "<Data>\n  <var name=\"cloud_center\" value=\"c:1\"/>\n"
         "  <var name=\"cloud_center_ca\" value=\"/etc/ca.pem\"/>\n</Data>\n"},
        {"a byte order mark kept",
         "\xEF\xBB\xBF<Data>\n</Data>",
         {{"cloud_center", "c:1"}},
         "\xEF\xBB\xBF<Data>\n  <var name=\"cloud_center\" value=\"c:1\"/>\n</Data>"},
        {"no Data element: one added inside the root",
         "<settings>\n</settings>\n",
         {{"cloud_center", "c:1"}},
         "<settings>\n<Data>\n  <var name=\"cloud_center\" value=\"c:1\"/>\n</Data></settings>\n"},
        {"no file: made with a Data element",
         "",
         {{"cloud_center", "c:1"}},
         decl + "\n<Data>\n  <var name=\"cloud_center\" value=\"c:1\"/>\n</Data>\n"},
        {"a value that needs escaping",
         "<Data/>",
         {{"cloud_center_ca", "a&b\"<c>.pem"}},
         "<Data>\n  <var name=\"cloud_center_ca\" value=\"a&amp;b&quot;&lt;c>.pem\"/>\n</Data>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder("kelo-writer-");
        const std::string path = folder.Path() + "/config.xml";
        if (!c.before.empty()) Put(path, c.before);
        std::string reason = "marker";
        ASSERT_EQ(WriteConfigValues(path, c.settings, reason), ConfigWriteOutcome::Written);
        EXPECT_EQ(reason, "marker");
        EXPECT_EQ(Slurp(path), c.after);
        for (const auto& setting : c.settings) {
            std::string read;
            EXPECT_TRUE(
                ReadXmlAttribute(path, "//Data/var[@name='" + setting.first + "']", "value", read));
            EXPECT_EQ(read, setting.second);
        }
        // Nothing else is left in the folder (no file written beside it).
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()),
                  1);
    }
}

TEST(WriteConfigValues, LeavesAFileThatIsNoXmlAsItIs) {
    for (const std::string bytes :
         {"", "<Data>\n  <var name=\"x\">\n</Data>\n", "<a/><b/>", "text"}) {
        SCOPED_TRACE(bytes);
        TempFolder folder("kelo-writer-");
        const std::string path = folder.Path() + "/config.xml";
        Put(path, bytes);
        std::string reason;
        EXPECT_EQ(WriteConfigValues(path, {{"cloud_center", "c:1"}}, reason),
                  ConfigWriteOutcome::NotXml);
        EXPECT_EQ(Slurp(path), bytes);
    }
}

TEST(WriteConfigValues, NamesTheSystemsReasonWhenTheFolderCannotTakeTheFile) {
    TempFolder folder("kelo-writer-");
    std::string reason;
    EXPECT_EQ(
        WriteConfigValues(folder.Path() + "/absent/config.xml", {{"cloud_center", "c:1"}}, reason),
        ConfigWriteOutcome::Unwritable);
    EXPECT_FALSE(reason.empty());
    // A folder where the file should be cannot be read as the file.
    fs::create_directory(folder.Path() + "/config.xml");
    reason.clear();
    EXPECT_EQ(WriteConfigValues(folder.Path() + "/config.xml", {{"cloud_center", "c:1"}}, reason),
              ConfigWriteOutcome::Unreadable);
    EXPECT_FALSE(reason.empty());
}

}  // namespace
