// Reads one value from an XML configuration file by XPath, through the parchment library.
#pragma once

#include <string>

// True when the file loaded and the expression matched a node; the output then holds the
// node's attribute (or "" when the attribute is missing). False otherwise, and the output is
// left exactly as it was. Never lets the library's exception escape.
bool ReadXmlAttribute(const std::string& path, const std::string& xpath,
                      const std::string& attributeName, std::string& value);

// The same with the node's text ("" for an empty element).
bool ReadXmlText(const std::string& path, const std::string& xpath, std::string& value);

// Why a read gave false, as far as the file itself can tell.
enum class XmlReadFailure {
    None,
    FileMissing,     // no file at the path (nor its folder)
    FileUnreadable,  // present but not readable as a file (a folder, no access)
    NotXml,          // read, but not well-formed XML
    NoMatch,         // the document holds no node the expression matches
};

// ReadXmlAttribute that also says why it gave false (`why` is None when it gave true).
bool ReadXmlAttributeExplained(const std::string& path, const std::string& xpath,
                               const std::string& attributeName, std::string& value,
                               XmlReadFailure& why);
