// Linux adapter list: the kernel's interfaces from getifaddrs, in interface order.
#include "machine/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstring>

namespace {

class InterfaceList {
  public:
    InterfaceList() {
        if (getifaddrs(&list_) != 0) list_ = nullptr;
    }
    ~InterfaceList() {
        if (list_) freeifaddrs(list_);
    }
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;
    const ifaddrs* get() const { return list_; }

  private:
    ifaddrs* list_ = nullptr;
};

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Wireless links report the Ethernet hardware type too; sysfs tells them apart.
bool IsWireless(const std::string& name) {
    const std::string dir = "/sys/class/net/" + name;
    return PathExists(dir + "/wireless") || PathExists(dir + "/phy80211");
}

// Addresses carry the address label ("eth0:1" for an alias); it belongs to the link "eth0".
std::string LinkName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? std::string(name, colon) : std::string(name);
}

}  // namespace

bool adapters_detail::ListAdapters(std::vector<AdapterRecord>& adapters) {
    InterfaceList list;
    if (!list.get()) return false;
    // getifaddrs lists every link (AF_PACKET) first, in interface index order, then the
    // addresses; the links give the adapter order and the addresses are attached after.
    std::vector<AdapterRecord> found;
    for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_name || i->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        AdapterRecord record;
        record.description = i->ifa_name;
        record.ethernet = link->sll_hatype == ARPHRD_ETHER && !(i->ifa_flags & IFF_LOOPBACK) &&
                          !IsWireless(record.description);
        const size_t length =
            link->sll_halen < sizeof(link->sll_addr) ? link->sll_halen : sizeof(link->sll_addr);
        record.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        found.push_back(std::move(record));
    }
    for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_name || i->ifa_addr->sa_family != AF_INET) continue;
        const std::string name = LinkName(i->ifa_name);
        char text[INET_ADDRSTRLEN] = {0};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) continue;
        for (AdapterRecord& record : found) {
            if (record.description == name) {
                record.addresses.push_back(text);
                break;
            }
        }
    }
    adapters.swap(found);
    return true;
}
