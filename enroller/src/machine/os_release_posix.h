// The os-release file (os-release(5)) that names a Linux system, read for the OS caption.
#pragma once

#include <string>

// One field of an os-release file, its shell quoting and escapes undone; the last assignment
// wins. False, output untouched, when the file cannot be read or has no such field.
bool ReadOsReleaseField(const std::string& path, const std::string& key, std::string& value);

// ReadOsCaption over the given os-release file: its PRETTY_NAME from UTF-8 into the ANSI code
// page. False, `caption` untouched, when the file or the field is missing.
bool ReadOsCaptionFrom(const std::string& osReleasePath, std::string& caption);
