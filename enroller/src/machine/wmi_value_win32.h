// The WMI value on Windows: the VARIANT that COM hands out.
#pragma once

#include <windows.h>
#include <oaidl.h>

using WmiValue = VARIANT;
