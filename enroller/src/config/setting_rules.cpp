// The rules for the cloud center address and the trusted authority file (see setting_rules.h).
#include "config/setting_rules.h"

#include "config/full_path.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// Looks only at the first two characters and applies the same test on both platforms.
bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The five-digit limit keeps the sum at 99999 or below, so it can't overflow. "00080" passes as
// 80, while "0" and "65536" fail the range.
bool IsPort(const std::string& digits) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned long port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    return port >= 1 && port <= 65535;
}

}  // namespace

std::string SchemeOfAddress(const std::string& address) {
    const size_t scheme = address.find("://");
    return scheme == std::string::npos ? std::string() : address.substr(0, scheme + 3);
}

AddressFault FaultOfCloudCenterAddress(const std::string& address) {
    if (address.empty()) return AddressFault::Empty;
    if (!SchemeOfAddress(address).empty()) return AddressFault::Scheme;
    // The cast keeps bytes from 0x80 up out of the test; as signed chars they would be negative
    // and refused.
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return AddressFault::Malformed;
    const std::string hostPort = address.substr(0, address.find('/'));
    // A bracketed IPv6 host keeps its colons to itself.
    size_t hostEnd = 0;
    // For "[::1]:8443" the bracket is at 4, hostEnd becomes 5 and "8443" is left as the port; "[]"
    // has no host. An address such as "/path" leaves hostPort empty and falls to the other branch,
    // where hostEnd 0 makes it malformed.
    if (hostPort[0] == '[') {
        hostEnd = hostPort.find(']');
        if (hostEnd == std::string::npos || hostEnd == 1) return AddressFault::Malformed;
        ++hostEnd;
        if (hostEnd < hostPort.size() && hostPort[hostEnd] != ':') return AddressFault::Malformed;
    } else {
        hostEnd = hostPort.find(':');
        if (hostEnd == std::string::npos) hostEnd = hostPort.size();
        if (hostEnd == 0) return AddressFault::Malformed;
    }
    // A colon with nothing after it, as in "host:", is a bad port too.
    if (hostEnd < hostPort.size() && !IsPort(hostPort.substr(hostEnd + 1)))
        return AddressFault::BadPort;
    return AddressFault::None;
}

AuthorityFileFault FaultOfAuthorityFile(const std::string& path) {
    switch (KindOfPath(path)) {
        case PathKind::Missing:
            return AuthorityFileFault::Missing;
        case PathKind::Folder:
            return AuthorityFileFault::Folder;
        case PathKind::Inaccessible:
            return AuthorityFileFault::Unreadable;
        case PathKind::File:
            break;
    }
    // Opened the way libcurl has OpenSSL open it, so that what passes here loads there.
    BIO* file = BIO_new_file(path.c_str(), "rb");
    if (!file) return AuthorityFileFault::Unreadable;
    char first;
    const bool empty = BIO_read(file, &first, 1) <= 0;
    AuthorityFileFault fault = AuthorityFileFault::Empty;
    if (!empty) {
        // Rewinds over the byte just probed, so the PEM reader sees the file from its start.
        BIO_reset(file);
        // Stops at the first certificate, which is enough to pass; later ones aren't parsed.
        // X509_free accepts the null of a failed read.
        X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
        fault = certificate ? AuthorityFileFault::None : AuthorityFileFault::NoCertificate;
        X509_free(certificate);
    }
    BIO_free(file);
    // A failed read leaves its errors queued, where a later TLS call would find them.
    ERR_clear_error();
    return fault;
}

std::string SettingPathBelow(const std::string& baseDirectory, const std::string& path) {
    if (path.empty() || IsAbsolutePath(path)) return path;
    return baseDirectory + "/" + path;
}

// Replaces byte for byte, so the length stays the same; bytes from 0x80 up are kept, leaving
// non-ASCII text intact.
std::string ShownValue(const std::string& value) {
    std::string shown = value;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}
