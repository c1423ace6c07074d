// The firmware's UUID as the native mark suites choose it, in place of the machine's own: the
// variable KELO_TEST_FIRMWARE_UUID holds the text the firmware would give (unset: no readable
// UUID). Linked into the mark suites and the mark printer they start, so that separate processes
// see one machine, or another one when a case changes the variable.
#include <cstdlib>

#include "machine/fingerprint.h"

namespace fingerprint_os {

bool ReadFirmwareUuidText(std::string& text) {
    const char* uuid = std::getenv("KELO_TEST_FIRMWARE_UUID");
    if (!uuid) return false;
    text = uuid;
    return true;
}

}  // namespace fingerprint_os
