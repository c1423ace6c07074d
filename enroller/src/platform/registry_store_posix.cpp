// File registry store: root folder locations, file names of keys and values, value file format.
#include "platform/registry_store_posix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/registry_os.h"

namespace registry_store {
namespace {

using registry_os::kRootNames;
// Maps registry roots and names to folders and file names, and packs a value into a checksummed
// byte block. EnsureRootFolder creates the path that RootFolder chooses, so both must test the
// same environment variable. EncodeValueFile and DecodeValueFile share one layout and work in
// memory only.
constexpr int kCurrentUser = 2;
// Like the one above, an index into kRootNames, so it must follow that table's order.
constexpr int kLocalMachine = 1;
const char kMagic[4] = {'K', 'R', 'E', 'G'};
constexpr uint32_t kFormat = 1;
// Magic, format, type and length at 4 bytes each; the trailer is the checksum.
constexpr size_t kHeader = 16;
constexpr size_t kTrailer = 4;

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvText("HOME");
    if (home.empty()) {
        // Without HOME, the effective user's password entry decides; the result is empty if that
        // has no folder either.
        if (const passwd* pw = getpwuid(geteuid())) home = pw->pw_dir ? pw->pw_dir : "";
    }
    return home;
}

// The user's private data folder of the store ("<data home>/kelo").
std::string UserStoreBase() {
    std::string data = EnvText("XDG_DATA_HOME");
    if (data.empty()) data = HomeFolder() + "/.local/share";
    return data + "/kelo";
}

std::string Escape(const std::string& name, bool escapeLeading) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool leading = escapeLeading && i == 0 && (c == '.' || c == '=');
        // Escaping '%' itself keeps different names from sharing a file name. As a key, ".a/b"
        // becomes "%2Ea%2Fb", so "." and ".." can't act as path steps. Bytes from 0x80 up pass
        // unchanged.
        if (leading || c == '%' || c == '/' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void PutU32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t GetU32(const unsigned char* p) {
    // Each byte is widened first: as a plain int, 0x80 shifted by 24 would not fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Fnv1a(const unsigned char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

const char* RootName(int rootIndex) {
    return kRootNames[rootIndex];
}

std::string RootFolder(int rootIndex) {
    const std::string moved = EnvText("KELO_REGISTRY_ROOT");
    if (!moved.empty()) return moved + "/" + kRootNames[rootIndex];
    if (rootIndex == kCurrentUser) return UserStoreBase() + "/registry/" + kRootNames[rootIndex];
    return std::string("/var/lib/kelo/registry/") + kRootNames[rootIndex];
}

void EnsureRootFolder(int rootIndex) {
    namespace fs = std::filesystem;
    // With an error_code these calls report failure without throwing; it is never read, so later
    // steps run regardless.
    std::error_code ec;
    const std::string folder = RootFolder(rootIndex);
    if (rootIndex == kCurrentUser && EnvText("KELO_REGISTRY_ROOT").empty()) {
        // The user's keys are the user's alone.
        const std::string base = UserStoreBase();
        // True only when the folder was newly made, so an existing one keeps its permissions. This
        // must precede the deeper create_directories below, which would otherwise make the base
        // itself.
        if (fs::create_directories(base, ec)) chmod(base.c_str(), 0700);
    }
    fs::create_directories(folder, ec);
    if (rootIndex == kLocalMachine) {
        fs::create_directory(folder + "/SOFTWARE", ec);
        fs::create_directory(folder + "/SYSTEM", ec);
    } else if (rootIndex == kCurrentUser) {
        fs::create_directory(folder + "/Software", ec);
    }
}

std::string KeyFileName(const std::string& name) {
    return Escape(name, true);
}

std::string ValueFileName(const std::string& name) {
    // The bare "=" marks a value: a key named "=x" is stored as "%3Dx", so keys and values can't
    // collide in one folder.
    return "=" + Escape(name, false);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters fold, whatever the locale; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::vector<unsigned char> EncodeValueFile(uint32_t type, const unsigned char* data,
                                           uint32_t size) {
    std::vector<unsigned char> out(kMagic, kMagic + 4);
    out.reserve(kHeader + size + kTrailer);
    PutU32(out, kFormat);
    PutU32(out, type);
    PutU32(out, size);
    // Data may be null when size is 0.
    if (size) out.insert(out.end(), data, data + size);
    // Must come last, as it covers header and data: 5 data bytes make a file of 16 + 5 + 4 = 25.
    PutU32(out, Fnv1a(out.data(), out.size()));
    return out;
}

bool DecodeValueFile(const std::vector<unsigned char>& file, uint32_t& type,
                     std::vector<unsigned char>& data) {
    // Guarantees 20 bytes, so the fixed header offsets can be read.
    if (file.size() < kHeader + kTrailer) return false;
    const unsigned char* p = file.data();
    if (std::memcmp(p, kMagic, 4) != 0 || GetU32(p + 4) != kFormat) return false;
    const uint32_t size = GetU32(p + 12);
    // Capping size first keeps the sum from wrapping; the exact match then keeps the checksum read
    // inside the file.
    if (size > kMaxValueSize || file.size() != kHeader + size + kTrailer) return false;
    if (GetU32(p + kHeader + size) != Fnv1a(p, kHeader + size)) return false;
    // Outputs change only once every check has passed.
    type = GetU32(p + 8);
    data.assign(p + kHeader, p + kHeader + size);
    return true;
}

}  // namespace registry_store
