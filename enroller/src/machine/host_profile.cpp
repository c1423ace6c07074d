// Gathers the machine profile; the platform files supply the name query and the OS facts.
#include "machine/host_profile.h"

#include <cstring>
#include <vector>

#include "machine/adapters.h"
#include "machine/os_caption.h"
#include "config/xml_reader.h"
#include "platform/text.h"

namespace hp = host_profile_detail;

// The retry buffer replaces the first one whole, so no bytes of the first try reach the name. An
// error on the first try other than kBufferOverflow leaves `name` as it was.
int32_t hp::ReadComputerNameWith(ComputerNameCall call, std::string& name) {
    std::vector<char> buffer(256, '\0');
    uint32_t size = static_cast<uint32_t>(buffer.size());
    const uint32_t error = call(buffer.data(), size);
    if (error == kBufferOverflow) {
        // A reported size of 0 still gets a one-byte buffer, so strnlen has a terminator to find
        // and the name comes out empty.
        buffer.assign(size > 0 ? size : 1, '\0');
        // The retry's answer is not looked at: the zero-filled buffer holds the name or nothing.
        call(buffer.data(), size);
    } else if (error != 0) {
        return 0;
    }
    // A buffer the system filled to the brim has no terminator; never read past it.
    name.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return 1;
}

int32_t ReadComputerName(std::string& name) {
    return hp::ReadComputerNameWith(hp::QueryComputerName, name);
}

// Masking before shifting keeps a large value out of its neighbour's bits: a minor version of 33
// is stored as 1. Version 6.1 with product type 1 and nothing else set gives 6 << 20 | 1 << 15 | 1
// << 10 = 0x608400.
uint32_t hp::PackOsInfoWord(const OsFacts& f) {
    return (f.wow64 ? 1u : 0u) | (f.suiteMask & 0x1F) << 5 | (f.productType & 0x1F) << 10 |
           (f.minorVersion & 0x1F) << 15 | (f.majorVersion & 0x1F) << 20;
}

// The mask drops bits 30 and 31, so the result stays within 0 to 31; 0x06000000 gives 3.
int32_t hp::OsTypeFromWord(uint32_t word) {
    return static_cast<int32_t>((word >> 25) & 0x1F);
}

int32_t GetOsInfoWord(uint32_t& word) {
    hp::OsFacts facts;
    if (!hp::ReadOsFacts(facts)) return 2;
    word = hp::PackOsInfoWord(facts);
    return 0;
}

std::string hp::CaptionText(const std::string& ansiCaption) {
    std::string text = ansiCaption;
    ReplaceAll(text, "?", "");
    return text;
}

void CollectHostProfile(std::string& ip, std::string& osCaption, const std::string& baseDir,
                        std::string& mac, std::string& productVersion, std::string& packageNum,
                        int32_t& machineType, int32_t& osType, std::string& computerName) {
    ReadComputerName(computerName);
    std::string caption;
    // A caption made up solely of '?' becomes empty here and ends as "unknown" below.
    if (ReadOsCaption(caption)) osCaption = hp::CaptionText(caption);
    SelectAdapterAddress(ip, mac);
    ReadXmlAttribute(baseDir + "/config.xml", "//Data/var[@name='version']", "value",
                     productVersion);
    // Must start at 0: GetOsInfoWord leaves it unwritten on failure, and its result is not looked
    // at.
    uint32_t word = 0;
    GetOsInfoWord(word);
    osType = hp::OsTypeFromWord(word);
    machineType = 2;
    ReadXmlText(baseDir + "/config/other/statistical.xml", "//config/packageNum", packageNum);
    // Tests emptiness alone, so the texts should come in empty: when ReadOsCaption fails,
    // osCaption still holds what the caller passed.
    for (std::string* text : {&mac, &ip, &osCaption, &productVersion, &packageNum})
        if (text->empty()) *text = "unknown";
}
