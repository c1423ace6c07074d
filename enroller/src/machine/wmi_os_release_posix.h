// Where WMI does not exist: the operating system class served from an os-release file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/wmi.h"

// The query of WmiQuery over the given os-release file. Namespace "ROOT\CIMV2" (any case) holds
// one instance of "Win32_OperatingSystem" whose "Caption" is the file's PRETTY_NAME (null when
// the file or the field is missing); its other properties are empty. Other classes have no
// instances; another namespace cannot be reached (result 2).
int32_t WmiQueryFromOsRelease(const std::string& osReleasePath, const std::string& nameSpace,
                              const std::string& className, const char* const* propertyNames,
                              int32_t propertyCount, std::vector<WmiValue>& results);

// One field of an os-release file, its shell quoting and escapes undone; the last assignment
// wins. False, output untouched, when the file cannot be read or has no such field.
bool ReadOsReleaseField(const std::string& path, const std::string& key, std::string& value);
