// The system's own words for an error number (strerror on Linux, FormatMessage on Windows).
#pragma once

#include <string>

// The text of `error` (errno on Linux, a Win32 error number on Windows) in the ANSI code page,
// without a line end; "error N" where the system has no text for it.
std::string SystemErrorText(unsigned long error);
