// Running the default install or uninstall section of the driver package's INF file, which lies
// in the "driver" folder beside the host executable.
#pragma once

#include <cstdint>
#include <string>

enum class inf_section { install, uninstall };

// The Setup API command line for a host directory: section text, install mode 128 (the INF's own
// folder is the source path, never restart), then the INF path, unquoted even with spaces.
std::u16string inf_command_line(inf_section section, const std::u16string& host_dir);

// Hands the section to the Setup API with file-system redirection off around the call:
// 0 once handed over (the Setup API reports nothing back), 2 when redirection could not be
// switched off, 3 when the host directory is empty.
int32_t run_inf_section(inf_section section);
