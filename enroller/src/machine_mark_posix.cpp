// Machine mark, Linux side: OpenSSL's MD5, ACE's UUID generator, and no drive letters, so the
// mark lives in the registry store alone.
#include "machine_mark.h"

#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/UUID.h>
#include <openssl/evp.h>

#include <ctime>
#include <filesystem>
#include <new>

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) return "";
    return mark_detail::HexText(digest, size);
}

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {}

void Wow64RedirectionTraits::Close(const Handle&) {}

namespace mark_detail {

char PathSeparator() {
    return '/';
}

std::string SystemDirectory() {
    return std::string();
}

bool LogicalDriveStrings(std::unique_ptr<char[]>& list) {
    list.reset(new (std::nothrow) char[2]());
    return list != nullptr;
}

bool IsFixedDrive(const char*) {
    return false;
}

void CreateFolderTree(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string NewUuidText() {
    ACE_Utils::UUID_Generator* generator =
        ACE_Singleton<ACE_Utils::UUID_Generator, ACE_Thread_Mutex>::instance();
    if (!generator) return std::string();
    generator->init();
    ACE_Utils::UUID uuid;
    generator->generate_UUID(uuid, 0x0001, 0x80);
    const ACE_CString* text = uuid.to_string();
    return text ? std::string(text->c_str()) : std::string();
}

int64_t CurrentTime64() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace mark_detail
