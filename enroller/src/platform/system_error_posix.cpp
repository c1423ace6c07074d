// The system's words for an errno value.
#include "platform/system_error.h"

#include <system_error>

std::string SystemErrorText(unsigned long error) {
    return std::error_code(static_cast<int>(error), std::generic_category()).message();
}
