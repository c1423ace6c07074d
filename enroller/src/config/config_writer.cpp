// The settings writer: config.xml edited with pugixml and replaced whole. Reading the settings
// stays with the reader (xml_reader.cpp) and parchment.
#include "config/config_writer.h"

#include "config/file_replace.h"
#include "platform/encoding.h"

#include <pugixml.hpp>

#include <sstream>

namespace {

// The reader's view of the file: what parchment would load.
constexpr unsigned kReaderParse = pugi::parse_default;
// The editor's: every node kept as written (line ends, white space between elements and outside
// the root, comments, processing instructions, the declaration and the document type).
constexpr unsigned kEditorParse =
    (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~pugi::parse_eol &
    ~pugi::parse_wconv_attribute;

const char kNewFile[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Data>\n</Data>\n";

// The byte order marks of UTF-8, UTF-16LE and UTF-16BE.
bool StartsWithByteOrderMark(const std::string& bytes) {
    static const std::string marks[] = {
        {static_cast<char>(0xEF), static_cast<char>(0xBB), static_cast<char>(0xBF)},
        {static_cast<char>(0xFF), static_cast<char>(0xFE)},
        {static_cast<char>(0xFE), static_cast<char>(0xFF)}};
    for (const std::string& mark : marks)
        if (bytes.compare(0, mark.size(), mark) == 0) return true;
    return false;
}

bool IsLineBreak(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata &&
           std::string(node.value()).find('\n') != std::string::npos;
}

// The indentation of `node`: the white space before it from its last line end on ("" when it
// does not start a line).
std::string IndentOf(pugi::xml_node node) {
    const pugi::xml_node before = node.previous_sibling();
    if (!IsLineBreak(before)) return "";
    const std::string space = before.value();
    return space.substr(space.rfind('\n') + 1);
}

// A new var at the end of the Data element, on a line of its own after the last var and what
// stands on that var's line (its comment), indented as it is; in an element without vars,
// indented by two spaces. Lines end as the file's do.
void AddVar(pugi::xml_node data, const std::string& lineEnd, const char* name, const char* value) {
    pugi::xml_node last;
    for (pugi::xml_node var = data.child("var"); var; var = var.next_sibling("var")) last = var;
    pugi::xml_node var;
    if (last) {
        pugi::xml_node anchor = last;
        while (anchor.next_sibling() && !IsLineBreak(anchor.next_sibling()))
            anchor = anchor.next_sibling();
        var = data.insert_child_after("var", anchor);
        if (IsLineBreak(last.previous_sibling()))
            data.insert_child_before(pugi::node_pcdata, var)
                .set_value((lineEnd + IndentOf(last)).c_str());
    } else {
        if (data.last_child().type() != pugi::node_pcdata)
            data.append_child(pugi::node_pcdata).set_value(lineEnd.c_str());
        // The white space before the closing tag ends the new var's line; the var starts a line
        // after what came before it.
        pugi::xml_node end = data.last_child();
        data.insert_child_before(pugi::node_pcdata, end).set_value((lineEnd + "  ").c_str());
        var = data.insert_child_before("var", end);
        std::string after = end.value();
        const size_t newline = after.find('\n');
        if (newline != std::string::npos) after.erase(0, newline + 1);
        end.set_value((lineEnd + after).c_str());
    }
    var.append_attribute("name").set_value(name);
    var.append_attribute("value").set_value(value);
}

}  // namespace

ConfigWriteOutcome WriteConfigValues(const std::string& path,
                                     const std::vector<std::pair<std::string, std::string>>& values,
                                     std::string& reason) {
    std::string bytes;
    bool exists = false;
    if (!ReadWholeFile(path, bytes, exists, reason)) return ConfigWriteOutcome::Unreadable;
    if (!exists) bytes = kNewFile;

    // What the reader loads, with the one root element a well-formed document has (pugixml
    // itself takes several).
    pugi::xml_document check;
    if (!check.load_buffer(bytes.data(), bytes.size(), kReaderParse))
        return ConfigWriteOutcome::NotXml;
    int roots = 0;
    for (pugi::xml_node n = check.first_child(); n; n = n.next_sibling())
        roots += n.type() == pugi::node_element;
    if (roots != 1) return ConfigWriteOutcome::NotXml;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), kEditorParse);
    if (!parsed) return ConfigWriteOutcome::NotXml;

    const std::string lineEnd = bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    pugi::xml_node data = doc.select_node("//Data").node();
    if (!data) {
        // A file without a Data element gets one as the last child of its root element.
        pugi::xml_node root = doc.document_element();
        data = (root ? root : doc).append_child("Data");
    }
    for (const auto& setting : values) {
        const std::string value = AnsiToUtf8String(setting.second.c_str());
        const std::string query = "//Data/var[@name='" + setting.first + "']";
        pugi::xml_node var = doc.select_node(query.c_str()).node();
        if (var) {
            pugi::xml_attribute attribute = var.attribute("value");
            if (!attribute) attribute = var.append_attribute("value");
            attribute.set_value(value.c_str());
        } else {
            AddVar(data, lineEnd, setting.first.c_str(), value.c_str());
        }
    }

    std::ostringstream out;
    unsigned format = pugi::format_raw | pugi::format_no_declaration;
    if (StartsWithByteOrderMark(bytes)) format |= pugi::format_write_bom;
    doc.save(out, "", format, parsed.encoding);
    if (!ReplaceFileWhole(path, out.str(), reason)) return ConfigWriteOutcome::Unwritable;
    return ConfigWriteOutcome::Written;
}
