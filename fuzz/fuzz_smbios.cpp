// Fuzzes the firmware table reading of the machine's fingerprint: any buffer is read without
// running past its end, an unusable one leaves the output as it was, and a UUID found is always
// the 36-character text form.
#include <cctype>
#include <cstdint>
#include <string>

#include "machine/fingerprint.h"

namespace {

bool IsUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-'
                 : !std::isxdigit(static_cast<unsigned char>(text[i])) ||
                       std::isupper(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

void Check(bool found, const std::string& uuid) {
    if (found ? !IsUuidText(uuid) : uuid != "untouched") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string uuid = "untouched";
    Check(fingerprint_detail::UuidFromRawSmbios(data, size, uuid), uuid);
    uuid = "untouched";
    Check(fingerprint_detail::UuidFromSmbiosTable(data, size, uuid), uuid);
    std::string fingerprint = "untouched";
    if (fingerprint_detail::FingerprintFromText(uuid, fingerprint) &&
        (!IsUuidText(fingerprint) || fingerprint_detail::IsPlaceholderUuid(fingerprint)))
        __builtin_trap();
    return 0;
}
