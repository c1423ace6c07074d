// The records of the system interface on Windows: Windows' own.
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace sysapi {

using os_version_info = OSVERSIONINFOEXA;
using shell_execute_info = SHELLEXECUTEINFOA;
using service_status = SERVICE_STATUS;

}  // namespace sysapi
