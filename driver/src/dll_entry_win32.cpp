// Entry routine of Driver.dll: nothing to do at load or unload beyond the run-time library's work.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
