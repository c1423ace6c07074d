// The configuration reader: one document per call, every library object released exactly once.
#include "config/xml_reader.h"

#include <parchment.h>

#include "platform/encoding.h"

namespace {

// Releases a parchment object (document or node) when the scope ends.
template <typename T>
class Released {
  public:
    explicit Released(T* p = nullptr) : p_(p) {}
    ~Released() {
        if (p_) p_->release();
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    T* get() const { return p_; }
    void reset(T* p) {
        if (p_) p_->release();
        p_ = p;
    }

  private:
    T* p_;
};

// Loads the document, finds the node and hands it to take(); the guards are declared in the
// order that makes them release the found node, then the root, then the document.
template <typename Take>
bool ReadNode(const std::string& path, const std::string& xpath, Take take) {
    Released<XmlDocument> doc(newXmlDocument());
    try {
        if (!doc.get()->load(path.c_str())) return false;
        Released<XmlNode> root(doc.get()->root());
        Released<XmlNode> found(root.get()->selectSingleNode(xpath.c_str()));
        if (!found.get()) return false;
        take(*found.get());
        return true;
    } catch (const CParchmentException&) {
        return false;
    }
}

// The library hands out the document's text as UTF-8; callers get the ANSI code page.
// A text that cannot be converted reads as "".
std::string ToAnsi(const std::string& utf8) {
    std::string ansi;
    Utf8ToAnsiString(utf8.c_str(), ansi);
    return ansi;
}

}  // namespace

bool ReadXmlAttribute(const std::string& path, const std::string& xpath,
                      const std::string& attributeName, std::string& value) {
    return ReadNode(path, xpath,
                    [&](XmlNode& node) { value = ToAnsi(node.attribute(attributeName.c_str())); });
}

bool ReadXmlText(const std::string& path, const std::string& xpath, std::string& value) {
    return ReadNode(path, xpath, [&](XmlNode& node) { value = ToAnsi(node.text()); });
}
