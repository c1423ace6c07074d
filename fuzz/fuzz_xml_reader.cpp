// Fuzzes the configuration reader: the input is an XML file; its first line, when it starts with
// '/', is also tried as the XPath expression.
#include "config/xml_reader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kelo-fuzz-xml-" + std::to_string(getpid()) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string xpath = "//Data/var[@name='cloud_center']";
    const size_t eol = text.find('\n');
    if (!text.empty() && text[0] == '/' && eol != std::string::npos) xpath = text.substr(0, eol);

    std::string out = "marker";
    if (!ReadXmlAttribute(path, xpath, "value", out) && out != "marker") __builtin_trap();
    out = "marker";
    if (!ReadXmlText(path, "//config/packageNum", out) && out != "marker") __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
