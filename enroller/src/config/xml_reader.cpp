// The configuration reader: one document per call, every library object released exactly once.
#include "config/xml_reader.h"

#include <parchment.h>

#include "config/full_path.h"
#include "platform/encoding.h"
#include "platform/scoped_handle.h"

#include <cstdio>

namespace {

// A parchment object (document or node), given back when the scope ends.
template <typename T>
using Released = ScopedPointer<T*, &T::release>;

// The library's load says only that it failed; the file itself tells missing from unreadable
// from not XML. Asked on the failure path alone, so a good read costs nothing more.
XmlReadFailure WhyNotLoaded(const std::string& path) {
    switch (KindOfPath(path)) {
        case PathKind::Missing:
            return XmlReadFailure::FileMissing;
        case PathKind::Folder:
        case PathKind::Inaccessible:
            return XmlReadFailure::FileUnreadable;
        case PathKind::File:
            break;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return XmlReadFailure::FileUnreadable;
    const bool readable = std::fgetc(file) != EOF || !std::ferror(file);
    std::fclose(file);
    return readable ? XmlReadFailure::NotXml : XmlReadFailure::FileUnreadable;
}

// Loads the document, finds the node and hands it to take(); the guards are declared in the
// order that makes them release the found node, then the root, then the document.
template <typename Take>
bool ReadNode(const std::string& path, const std::string& xpath, XmlReadFailure& why, Take take) {
    Released<XmlDocument> doc(newXmlDocument());
    why = XmlReadFailure::None;
    try {
        if (!doc.Get()->load(path.c_str())) {
            why = WhyNotLoaded(path);
            return false;
        }
        Released<XmlNode> root(doc.Get()->root());
        Released<XmlNode> found(root.Get()->selectSingleNode(xpath.c_str()));
        if (!found.Get()) {
            why = XmlReadFailure::NoMatch;
            return false;
        }
        take(*found.Get());
        return true;
    } catch (const CParchmentException&) {
        why = WhyNotLoaded(path);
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

bool ReadXmlAttributeExplained(const std::string& path, const std::string& xpath,
                               const std::string& attributeName, std::string& value,
                               XmlReadFailure& why) {
    return ReadNode(path, xpath, why,
                    [&](XmlNode& node) { value = ToAnsi(node.attribute(attributeName.c_str())); });
}

bool ReadXmlAttribute(const std::string& path, const std::string& xpath,
                      const std::string& attributeName, std::string& value) {
    XmlReadFailure why;
    return ReadXmlAttributeExplained(path, xpath, attributeName, value, why);
}

bool ReadXmlText(const std::string& path, const std::string& xpath, std::string& value) {
    XmlReadFailure why;
    return ReadNode(path, xpath, why, [&](XmlNode& node) { value = ToAnsi(node.text()); });
}
