// parchment on pugixml: documents, nodes and XPath 1.0 behind the library's virtual interface.
#include "parchment.h"

#include <pugixml.hpp>

#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

class Node final : public XmlNode {
public:
    explicit Node(pugi::xml_node n) : node_(n) {}
    std::string text() override { return collect(node_); }
    std::string attribute(const char* name) override {
        return name ? node_.attribute(name).value() : std::string();
    }
    XmlNode* selectSingleNode(const char* xpath) override {
        if (!xpath) throw CParchmentException("no XPath expression");
        pugi::xpath_node found;
        try {
            // select_node yields the first match in document order.
            found = node_.select_node(xpath);
        } catch (const pugi::xpath_exception& e) {
            throw CParchmentException(e.what());
        }
        if (!found) return nullptr;
        pugi::xml_node n = found.node() ? found.node() : found.parent();
        return n ? new Node(n) : nullptr;
    }
    void release() override { delete this; }

private:
    // Concatenated character data below n, walked without recursion so that deeply nested
    // documents cannot exhaust the stack.
    static std::string collect(pugi::xml_node top) {
        std::string out;
        pugi::xml_node n = top;
        for (;;) {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n != top && !n.next_sibling()) n = n.parent();
            if (n == top) break;
            n = n.next_sibling();
        }
        return out;
    }
    pugi::xml_node node_;
};

class Document final : public XmlDocument {
public:
    int load(const char* path) override {
        if (!path) return 0;
#if defined(_WIN32)
        // The path is in the ANSI code page; pugixml opens wide paths on Windows.
        int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
        if (n <= 0) return 0;
        std::wstring wide(static_cast<size_t>(n), L'\0');
        if (MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], n) <= 0) return 0;
        pugi::xml_parse_result r = doc_.load_file(wide.c_str());
#else
        pugi::xml_parse_result r = doc_.load_file(path);
#endif
        if (!r) doc_.reset();
        return r ? 1 : 0;
    }
    XmlNode* root() override { return new Node(doc_); }
    void release() override { delete this; }

private:
    pugi::xml_document doc_;
};

}  // namespace

XmlDocument* newXmlDocument() { return new Document(); }
