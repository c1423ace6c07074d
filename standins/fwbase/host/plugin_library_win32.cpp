// Plug-in loading with LoadLibrary.
#include <windows.h>

#include "plugin_library.h"

namespace fwhost {

bool PluginLibrary::open(const std::string& path, std::string* error) {
    close();
    m_handle = LoadLibraryA(path.c_str());
    if (m_handle == nullptr) {
        *error = "LoadLibrary failed, error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

void* PluginLibrary::symbol(const char* name) const {
    if (m_handle == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

void PluginLibrary::close() {
    if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
}

}  // namespace fwhost
