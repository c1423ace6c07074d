// The configuration reader against a counting stand-in for parchment: every object the library
// hands out is released exactly once, in the right order, whatever step throws.
#include "config/xml_reader.h"

#include <parchment.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum Step { kNone, kLoad, kRoot, kSelect, kRead, kLoadFails, kNoMatch };

struct Script {
    Step throwAt = kNone;
    Step failAt = kNone;
    std::vector<std::string> events;  // "new doc", "release node:found", ...
    int live = 0;
} g;

class FakeNode final : public XmlNode {
  public:
    explicit FakeNode(std::string name) : name_(std::move(name)) {
        ++g.live;
        g.events.push_back("new " + name_);
    }
    std::string text() override { return Read("text"); }
    std::string attribute(const char*) override { return Read("attr"); }
    XmlNode* selectSingleNode(const char*) override {
        if (g.throwAt == kSelect) throw CParchmentException("select");
        if (g.failAt == kNoMatch) return nullptr;
        return new FakeNode("found");
    }
    void release() override {
        g.events.push_back("release " + name_);
        --g.live;
        delete this;
    }

  private:
    std::string Read(const char* what) {
        if (g.throwAt == kRead) throw CParchmentException("read");
        return what;
    }
    std::string name_;
};

class FakeDoc final : public XmlDocument {
  public:
    FakeDoc() {
        ++g.live;
        g.events.push_back("new doc");
    }
    int load(const char*) override {
        if (g.throwAt == kLoad) throw CParchmentException("load");
        return g.failAt == kLoadFails ? 0 : 1;
    }
    XmlNode* root() override {
        if (g.throwAt == kRoot) throw CParchmentException("root");
        return new FakeNode("root");
    }
    void release() override {
        g.events.push_back("release doc");
        --g.live;
        delete this;
    }
};

}  // namespace

XmlDocument* newXmlDocument() {
    return new FakeDoc();
}

namespace {

using Events = std::vector<std::string>;

TEST(XmlReaderReleases, EveryPathReleasesEachObjectOnceInOrder) {
    const Events all = {"new doc",       "new root",     "new found",
                        "release found", "release root", "release doc"};
    struct Case {
        const char* name;
        Step throwAt, failAt;
        bool result;
        bool written;
        Events events;
    } cases[] = {
        {"success", kNone, kNone, true, true, all},
        {"load fails", kNone, kLoadFails, false, false, {"new doc", "release doc"}},
        {"no match",
         kNone,
         kNoMatch,
         false,
         false,
         {"new doc", "new root", "release root", "release doc"}},
        {"load throws", kLoad, kNone, false, false, {"new doc", "release doc"}},
        {"root throws", kRoot, kNone, false, false, {"new doc", "release doc"}},
        {"select throws",
         kSelect,
         kNone,
         false,
         false,
         {"new doc", "new root", "release root", "release doc"}},
        {"read throws", kRead, kNone, false, false, all},
    };
    for (const Case& c : cases) {
        for (bool attribute : {true, false}) {
            g = Script();
            g.throwAt = c.throwAt;
            g.failAt = c.failAt;
            std::string out = "before";
            const bool r = attribute ? ReadXmlAttribute("x.xml", "//a", "value", out)
                                     : ReadXmlText("x.xml", "//a", out);
            EXPECT_EQ(r, c.result) << c.name;
            EXPECT_EQ(out, c.written ? (attribute ? "attr" : "text") : "before") << c.name;
            EXPECT_EQ(g.events, c.events) << c.name;
            EXPECT_EQ(g.live, 0) << c.name;
        }
    }
}

}  // namespace
