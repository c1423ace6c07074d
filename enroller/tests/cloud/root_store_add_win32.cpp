// Test helper: adds one certificate (PEM or DER file) to one of the machine's system stores, the
// trusted root store unless another is named ("CA": the intermediate authorities).
// Usage: root_store_add <certificate file> [store]. Prints nothing on success; exit status 0 or 1.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const char* step) {
    std::fprintf(stderr, "root_store_add: %s failed (error %lu)\n", step, GetLastError());
    return 1;
}

// The DER bytes of the file: a PEM block decoded, anything else taken as DER already.
bool DerOf(const std::string& file, std::vector<BYTE>& der) {
    if (file.find("-----BEGIN") == std::string::npos) {
        der.assign(file.begin(), file.end());
        return !der.empty();
    }
    DWORD size = 0;
    if (!CryptStringToBinaryA(file.c_str(), static_cast<DWORD>(file.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return false;
    der.resize(size);
    return CryptStringToBinaryA(file.c_str(), static_cast<DWORD>(file.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                nullptr) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: root_store_add <certificate file> [store]\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<BYTE> der;
    if (!in.good() && !in.eof()) return Fail("reading the file");
    if (!DerOf(file, der)) return Fail("decoding the certificate");

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, argc == 3 ? argv[2] : "ROOT");
    if (!store) return Fail("CertOpenStore");
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const int status = added ? 0 : Fail("CertAddEncodedCertificateToStore");
    CertCloseStore(store, 0);
    return status;
}
