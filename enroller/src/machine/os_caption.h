// The operating system's display name for the host profile: WMI's Win32_OperatingSystem Caption
// on Windows, PRETTY_NAME of os-release on Linux.
#pragma once

#include <string>

// The caption in the ANSI code page, characters the code page lacks written as '?'. True with
// `caption` set (empty for a value without text) when the system names itself; false, with
// `caption` untouched, when it does not (the WMI query failed, which writes its own line, or no
// os-release file names the system).
bool ReadOsCaption(std::string& caption);
