// Picks the one MAC and IPv4 address that stand for this server among its network adapters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One candidate: an address of an adapter together with that adapter's MAC and description.
struct AdapterAddress {
    std::string mac;          // "00-1A-2B-3C-4D-5E"
    std::string ip;           // dotted, exactly as the system reports it
    std::string description;  // the adapter's description (on Linux, the interface name)
};

// One adapter as the system lists it, before any filtering.
struct AdapterRecord {
    bool ethernet = false;  // a wired Ethernet link; wireless, loopback, PPP, tunnels are not
    std::vector<unsigned char> hardwareAddress;
    std::vector<std::string> addresses;  // IPv4, dotted, in the system's order
    std::string description;
};

// Sets both outputs from the chosen adapter address of this machine, or leaves both exactly as
// they were when the machine has no usable candidate.
void SelectAdapterAddress(std::string& ip, std::string& mac);

// The choice over a candidate list: the first private address whose adapter is not the Windows
// loopback test adapter, else the last candidate. Outputs untouched when the list is empty.
void SelectAdapterAddress(const std::vector<AdapterAddress>& candidates, std::string& ip,
                          std::string& mac);

// Candidates of the Ethernet adapters in list order, each address in adapter order; addresses
// "0.0.0.0" (not configured yet) are left out.
std::vector<AdapterAddress> AdapterCandidates(const std::vector<AdapterRecord>& adapters);

// The first six bytes of a hardware address as upper-case, dash-separated hexadecimal; missing
// bytes of a shorter address count as zero.
std::string FormatMacText(const unsigned char* address, size_t length);

// True when the dotted address lies in 10/8, 172.16/12 or 192.168/16, bounds included.
bool IsPrivateIPv4Address(const std::string& address);

// Reads the dotted address at the start of text, up to the end or the first '-', into number.
// Returns the position just after that '-', or the end of the text.
const char* ParseIPv4Address(const char* text, uint32_t& number);

namespace adapters_detail {
// The platform's adapter list in the system's order. False when it cannot be had; the list is
// then left empty.
bool ListAdapters(std::vector<AdapterRecord>& adapters);
}  // namespace adapters_detail
