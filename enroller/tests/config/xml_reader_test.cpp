// The configuration reader against the real parchment library and real files.
#include "config/xml_reader.h"

#include "test_folder.h"
#include "capability.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

class XmlReader : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_ / "config" / "other"); }
    void TearDown() override {
        // Leave the folder before it is removed (the starting folder may not be reachable under
        // Wine, whose test prefix has no drive for the host's root).
        fs::current_path(fs::temp_directory_path());
    }
    std::string Write(const std::string& name, const std::string& content) {
        fs::path p = dir_ / fs::u8path(name);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    TempFolder temp_{"kelo-xml-"};
    fs::path dir_{temp_.Path()};
};

const char kConfig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Data>\n"
    "  <var name=\"cloud_center\" value=\"center.example:8443\"/>\n"
    "  <var name=\"version\"/>\n"
    "  <var name=\"version\" value=\"second\"/>\n"
    "</Data>\n";

TEST_F(XmlReader, AttributeCases) {
    const std::string path = Write("config.xml", kConfig);
    struct Case {
        const char* xpath;
        const char* attr;
        bool result;
        const char* value;  // expected output; "untouched" means the marker stays
    } cases[] = {
        {"//Data/var[@name='cloud_center']", "value", true, "center.example:8443"},
        // The first match in document order is taken; it has no value attribute.
        {"//Data/var[@name='version']", "value", true, ""},
        {"//Data/var[@name='missing']", "value", false, "untouched"},
        {"//Data/var[@name='cloud_center']", "nosuch", true, ""},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(ReadXmlAttribute(path, c.xpath, c.attr, out), c.result) << c.xpath;
        EXPECT_EQ(out, c.value) << c.xpath;
    }
}

TEST_F(XmlReader, ExpressionTheLibraryRejectsGivesFalse) {
    const std::string path = Write("config.xml", kConfig);
    std::string out = "untouched";
    // Not XPath: the library throws, and the exception stays inside the reader.
    EXPECT_FALSE(ReadXmlAttribute(path, "//Data/var[@name=", "value", out));
    EXPECT_EQ(out, "untouched");
    out = "kept";
    EXPECT_FALSE(ReadXmlText(path, "//Data/var[", out));
    EXPECT_EQ(out, "kept");
}

TEST_F(XmlReader, TextCases) {
    Write("config/other/statistical.xml",
          "<config><packageNum>20231101</packageNum><empty/><nested>a<b>b</b>c</nested></config>");
    const std::string path = (dir_ / "config/other/statistical.xml").string();
    std::string out = "x";
    EXPECT_TRUE(ReadXmlText(path, "//config/packageNum", out));
    EXPECT_EQ(out, "20231101");
    EXPECT_TRUE(ReadXmlText(path, "//config/empty", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(ReadXmlText(path, "//config/nested", out));
    EXPECT_EQ(out, "abc");
    out = "kept";
    EXPECT_FALSE(ReadXmlText(path, "//config/none", out));
    EXPECT_EQ(out, "kept");
}

TEST_F(XmlReader, BadFilesGiveFalseAndKeepTheOutput) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    std::string deepClosed = deep + "x";
    for (int i = 0; i < 100000; ++i) deepClosed += "</a>";
    fs::create_directories(dir_ / "isdir.xml");
    // Each bad file also says why it gave false, for the cause line of the settings read.
    const struct {
        std::string file;
        XmlReadFailure why;
    } files[] = {
        {(dir_ / "missing.xml").string(), XmlReadFailure::FileMissing},
        {(dir_ / "no-folder" / "config.xml").string(), XmlReadFailure::FileMissing},
        {Write("malformed.xml", "<Data><var name='cloud_center' value='x'></Data>"),
         XmlReadFailure::NotXml},
        {Write("empty.xml", ""), XmlReadFailure::NotXml},
        {Write("binary.xml", std::string("\0\xFF\xFE<\x01", 5)), XmlReadFailure::NotXml},
        {Write("deep.xml", deep), XmlReadFailure::NotXml},
        {(dir_ / "isdir.xml").string(), XmlReadFailure::FileUnreadable},
        {Write("misspelt.xml", "<Data><var name='cloud_centre' value='x'/></Data>"),
         XmlReadFailure::NoMatch},
    };
    for (const auto& f : files) {
        std::string out = "untouched";
        EXPECT_FALSE(ReadXmlAttribute(f.file, "//Data/var[@name='cloud_center']", "value", out))
            << f.file;
        EXPECT_FALSE(ReadXmlText(f.file, "//config/packageNum", out)) << f.file;
        EXPECT_EQ(out, "untouched") << f.file;
        XmlReadFailure why = XmlReadFailure::None;
        EXPECT_FALSE(ReadXmlAttributeExplained(f.file, "//Data/var[@name='cloud_center']", "value",
                                               out, why));
        EXPECT_EQ(why, f.why) << f.file;
        EXPECT_EQ(out, "untouched") << f.file;
    }
    XmlReadFailure why = XmlReadFailure::NotXml;
    std::string value;
    EXPECT_TRUE(ReadXmlAttributeExplained(Write("config.xml", kConfig),
                                          "//Data/var[@name='cloud_center']", "value", value, why));
    EXPECT_EQ(why, XmlReadFailure::None);
    // Deep but well-formed: found, and its text gathered without exhausting the stack.
    const std::string ok = Write("deepok.xml", deepClosed);
    std::string text;
    EXPECT_TRUE(ReadXmlText(ok, "/a", text));
    EXPECT_EQ(text, "x");
}

TEST_F(XmlReader, RelativeBaseDirectoryFollowsTheWorkingDirectory) {
    Write("config.xml", kConfig);
    std::string out;
    fs::current_path(dir_);
    EXPECT_TRUE(ReadXmlAttribute(std::string(".") + "/config.xml",
                                 "//Data/var[@name='cloud_center']", "value", out));
    EXPECT_EQ(out, "center.example:8443");
    // Started from a folder without the file, the read fails even though the file exists.
    fs::current_path(dir_ / "config");
    out = "kept";
    EXPECT_FALSE(
        ReadXmlAttribute("./config.xml", "//Data/var[@name='cloud_center']", "value", out));
    EXPECT_EQ(out, "kept");
}

TEST_F(XmlReader, PathsWithSpacesAndNonAsciiNames) {
    // The non-ASCII folder name is UTF-8 on disk; the reader gets it in the ANSI code page,
    // which is UTF-8 natively in the C locale. On Windows only a space is exercised here.
#if defined(_WIN32)
    const std::string rel = "with space/config.xml";
#else
    const std::string rel = "with space/\xE4\xB8\xAD/config.xml";
#endif
    const std::string path = Write(rel, kConfig);
    std::string out;
    EXPECT_TRUE(ReadXmlAttribute(path, "//Data/var[@name='cloud_center']", "value", out));
    EXPECT_EQ(out, "center.example:8443");
}

TEST_F(XmlReader, NonAsciiValuesComeInCodePage936) {
    // The file is UTF-8 (as XML files are by default); the values reach the program in its
    // ANSI code page.
    const std::string path = Write("config.xml",
                                   "<Data><var name=\"version\" value=\"\xE4\xB8\xAD\xE6\x96\x87"
                                   "3.0\"/></Data>");
#if defined(_WIN32)
    if (GetACP() != 936) KELO_SKIP_MISSING(KELO_CP936);
#else
    if (!std::setlocale(LC_CTYPE, "zh_CN.GBK")) KELO_SKIP_MISSING(KELO_CP936);
#endif
    std::string out;
    EXPECT_TRUE(ReadXmlAttribute(path, "//Data/var[@name='version']", "value", out));
    EXPECT_EQ(out,
              "\xD6\xD0\xCE\xC4"
              "3.0");
#if !defined(_WIN32)
    std::setlocale(LC_CTYPE, "C");
    EXPECT_TRUE(ReadXmlAttribute(path, "//Data/var[@name='version']", "value", out));
    EXPECT_EQ(out,
              "\xE4\xB8\xAD\xE6\x96\x87"
              "3.0");
#endif
}

}  // namespace
