// parchment: XML documents and XPath queries. One export, newXmlDocument; everything else is
// reached through the objects' virtual operations, in the order callers rely on.
#pragma once

#include <exception>
#include <string>

#if defined(_WIN32)
#if defined(PARCHMENT_BUILD)
#define PARCHMENT_API __declspec(dllexport)
#else
#define PARCHMENT_API __declspec(dllimport)
#endif
#else
#define PARCHMENT_API __attribute__((visibility("default")))
#endif

// What the library throws when it cannot go on (for example an XPath expression it cannot
// compile). Callers catch it by reference and look at nothing in it.
class CParchmentException : public std::exception {
public:
    explicit CParchmentException(const char* what) : what_(what ? what : "parchment error") {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// A node of a loaded document. Owned by the caller, given back with release().
class XmlNode {
public:
    // The node's text: the concatenated text of its descendants; "" for an empty element.
    virtual std::string text() = 0;
    // The value of the named attribute; "" when the node has no such attribute.
    virtual std::string attribute(const char* name) = 0;
    // The first node in document order that the XPath 1.0 expression selects, evaluated with
    // this node as context; null when nothing matches. Throws CParchmentException when the
    // expression is not valid XPath.
    virtual XmlNode* selectSingleNode(const char* xpath) = 0;
    virtual void release() = 0;

protected:
    ~XmlNode() = default;
};

class XmlDocument {
public:
    // Reads and parses the file; nonzero on success. The path is narrow text in the system's
    // code page. On failure the document stays empty.
    virtual int load(const char* path) = 0;
    // The document node; owned by the caller. Only meaningful after a successful load.
    virtual XmlNode* root() = 0;
    virtual void release() = 0;

protected:
    ~XmlDocument() = default;
};

extern "C++" PARCHMENT_API XmlDocument* newXmlDocument();
