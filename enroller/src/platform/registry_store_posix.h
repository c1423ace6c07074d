// Layout of the file registry store used where there is no Windows registry: where each root key
// lives, how key and value names become file names, and the value file format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry_store {

// Root folders: $KELO_REGISTRY_ROOT/<root name> when that variable is set and not empty; else
// HKEY_CURRENT_USER in $XDG_DATA_HOME (or ~/.local/share)/kelo/registry/HKEY_CURRENT_USER and
// every other root in /var/lib/kelo/registry/<root name>.
std::string RootFolder(int rootIndex);
const char* RootName(int rootIndex);

// Creates the root folder and the keys Windows always has below it (HKEY_LOCAL_MACHINE\SOFTWARE
// and \SYSTEM, HKEY_CURRENT_USER\Software) when the process may; failures are left to the caller's
// later access.
void EnsureRootFolder(int rootIndex);

// File name of a key: the name's bytes, with '%', '/', control bytes and a leading '.' or '='
// written as %XX. Value files are "=" followed by the value name written the same way (a leading
// '.' needs no escape there). Names compare ASCII case-insensitively, as the registry's do.
std::string KeyFileName(const std::string& name);
std::string ValueFileName(const std::string& name);
bool SameName(const std::string& a, const std::string& b);

// Value file: "KREG", format 1, type, length (32-bit little-endian each), the data, and an
// FNV-1a checksum of everything before it. Files of any other size or content read as absent.
constexpr uint32_t kMaxValueSize = 64u << 20;
std::vector<unsigned char> EncodeValueFile(uint32_t type, const unsigned char* data, uint32_t size);
bool DecodeValueFile(const std::vector<unsigned char>& file, uint32_t& type,
                     std::vector<unsigned char>& data);

}  // namespace registry_store
