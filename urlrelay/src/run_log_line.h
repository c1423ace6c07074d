// Failure reports of the plug-in in the framework run log.
#pragma once

// The date of the build, for __DATE__ and __TIME__ below (see CMakeLists.txt).
#include "build_date.h"

namespace urlrelay {

// Writes one failure line (type 8) when bit value 8 of IRunLog::ms_type_sign is set; the bit is
// tested before anything is formatted. The message is formatted into a fresh zeroed 1,024-byte
// block (longer output is cut); without that block nothing is written. A missing location text
// does not stop the line.
void write_failure_line(const void* self, const char* function, const char* unit, int line,
                        const char* built_date, const char* built_time, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 7, 8)))
#endif
    ;

}  // namespace urlrelay

// Names the calling unit's line and build time in the location text.
#define URLRELAY_FAILURE_LINE(self, function, unit, ...) \
    ::urlrelay::write_failure_line(self, function, unit, __LINE__, __DATE__, __TIME__, __VA_ARGS__)
