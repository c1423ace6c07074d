// Formats and writes the plug-in's failure lines through the framework run log.
#include "run_log_line.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fwbase.h"

namespace urlrelay {
namespace {

constexpr std::size_t kTextBytes = 1024;

char* new_text(fwbase::IMemService* mem) {
    char* text = static_cast<char*>(mem->alloc(kTextBytes));
    if (text != nullptr) std::memset(text, 0, kTextBytes);
    return text;
}

}  // namespace

void write_failure_line(const void* self, const char* function, const char* unit, int line,
                        const char* built_date, const char* built_time, const char* format, ...) {
    if ((fwbase::IRunLog::ms_type_sign & fwbase::kLogTypeFailure) == 0) return;
    fwbase::IMemService* mem = fwbase::IFWBase::instance().get_mem_service();
    char* message = new_text(mem);
    if (message == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, kTextBytes, format, args);
    va_end(args);

    // On 32-bit builds this is the plain %x of the address; 64-bit builds show every bit of it.
    char* location = new_text(mem);
    if (location != nullptr) {
        std::snprintf(location, kTextBytes, "this(0x%" PRIxPTR ") %s %s(%d) CT:%s %s",
                      reinterpret_cast<std::uintptr_t>(self), function, unit, line, built_date,
                      built_time);
    }
    fwbase::IFWBase::instance().get_run_log()->write(fwbase::kLogTypeFailure, message, location);
    if (location != nullptr) mem->free(location);
    mem->free(message);
}

}  // namespace urlrelay
