// Plug-in loading with dlopen.
#include <dlfcn.h>

#include "plugin_library.h"

namespace fwhost {

bool PluginLibrary::open(const std::string& path, std::string* error) {
    close();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "dlopen failed";
        return false;
    }
    return true;
}

void* PluginLibrary::symbol(const char* name) const {
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}

void PluginLibrary::close() {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
}

}  // namespace fwhost
