// Loading a plug-in library by path and finding its exports (dlopen / LoadLibrary).
#pragma once

#include <string>

namespace fwhost {

class PluginLibrary {
  public:
    PluginLibrary() = default;
    ~PluginLibrary() { close(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // False with a readable reason when the library cannot be loaded.
    bool open(const std::string& path, std::string* error);
    // Null when the library has no such export.
    void* symbol(const char* name) const;
    void close();

  private:
    void* m_handle = nullptr;
};

}  // namespace fwhost
