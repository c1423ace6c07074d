// Adapter filtering and the address choice, shared by every platform.
#include "machine/adapters.h"

#include <cstdio>

namespace {

// Each entry is parsed afresh at every test; a high bound of 0 would mean a single address.
const char* const kPrivateRanges[] = {
    "10.0.0.0-10.255.255.255",
    "172.16.0.0-172.31.255.255",
    "192.168.0.0-192.168.255.255",
};

const char kLoopbackAdapter[] = "Microsoft Loopback Adapter";

}  // namespace

const char* ParseIPv4Address(const char* text, uint32_t& number) {
    number = 0;
    uint32_t group = 0;
    uint32_t remaining = 4;
    const char* p = text;
    for (; *p; ++p) {
        const char c = *p;
        if (c == '-') {
            ++p;
            break;
        }
        if (c >= '0' && c <= '9') {
            group = group * 10 + static_cast<uint32_t>(c - '0');
        } else if (c == '.') {
            number = number * 256 + group;
            group = 0;
            --remaining;
        }
    }
    // Shift counts wrap modulo 32 as the x86 shift instruction does; C++ leaves larger ones
    // undefined, so the wrap is written out.
    number <<= (8 * remaining) % 32;
    if (group != 0) number += group << ((8 * remaining - 8) % 32);
    return p;
}

bool IsPrivateIPv4Address(const std::string& address) {
    for (const char* range : kPrivateRanges) {
        uint32_t low = 0;
        uint32_t high = 0;
        const char* rest = ParseIPv4Address(range, low);
        ParseIPv4Address(rest, high);
        if (high == 0) high = low;
        uint32_t value = 0;
        ParseIPv4Address(address.c_str(), value);
        if (low <= value && value <= high) return true;
    }
    return false;
}

std::string FormatMacText(const unsigned char* address, size_t length) {
    unsigned char b[6] = {0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 6 && i < length && address; ++i) b[i] = address[i];
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return text;
}

std::vector<AdapterAddress> AdapterCandidates(const std::vector<AdapterRecord>& adapters) {
    std::vector<AdapterAddress> candidates;
    for (const AdapterRecord& adapter : adapters) {
        if (!adapter.ethernet) continue;
        const std::string mac =
            FormatMacText(adapter.hardwareAddress.data(), adapter.hardwareAddress.size());
        for (const std::string& address : adapter.addresses) {
            if (address == "0.0.0.0") continue;
            candidates.push_back({mac, address, adapter.description});
        }
    }
    return candidates;
}

void SelectAdapterAddress(const std::vector<AdapterAddress>& candidates, std::string& ip,
                          std::string& mac) {
    for (const AdapterAddress& candidate : candidates) {
        mac = candidate.mac;
        ip = candidate.ip;
        if (IsPrivateIPv4Address(candidate.ip) &&
            candidate.description.find(kLoopbackAdapter) == std::string::npos)
            return;
    }
}

void SelectAdapterAddress(std::string& ip, std::string& mac) {
    std::vector<AdapterRecord> adapters;
    if (!adapters_detail::ListAdapters(adapters)) return;
    SelectAdapterAddress(AdapterCandidates(adapters), ip, mac);
}
