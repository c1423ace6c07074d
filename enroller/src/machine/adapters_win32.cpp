// Windows adapter list from the IP Helper's GetAdaptersInfo.
#include "machine/adapters.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>

namespace {

// The size of one adapter record in the 32-bit layout; the first call asks with it and no
// buffer, so any machine with adapters answers with the size it really needs.
const ULONG kFirstCallSize = 648;

class HeapBlock {
  public:
    explicit HeapBlock(SIZE_T size) : p_(HeapAlloc(GetProcessHeap(), 0, size)) {}
    ~HeapBlock() {
        if (p_) HeapFree(GetProcessHeap(), 0, p_);
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    void* get() const { return p_; }

  private:
    void* p_;
};

std::string BoundedText(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

}  // namespace

bool adapters_detail::ListAdapters(std::vector<AdapterRecord>& adapters) {
    ULONG size = kFirstCallSize;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return false;
    HeapBlock buffer(size);
    if (!buffer.get()) return false;
    IP_ADAPTER_INFO* info = static_cast<IP_ADAPTER_INFO*>(buffer.get());
    if (GetAdaptersInfo(info, &size) != ERROR_SUCCESS) return false;
    for (const IP_ADAPTER_INFO* a = info; a; a = a->Next) {
        AdapterRecord record;
        record.ethernet = a->Type == MIB_IF_TYPE_ETHERNET;
        // The whole fixed field: the MAC text always takes six bytes from it, whatever the
        // reported length.
        record.hardwareAddress.assign(a->Address, a->Address + sizeof(a->Address));
        record.description = BoundedText(a->Description, sizeof(a->Description));
        for (const IP_ADDR_STRING* s = &a->IpAddressList; s; s = s->Next)
            record.addresses.push_back(
                BoundedText(s->IpAddress.String, sizeof(s->IpAddress.String)));
        adapters.push_back(std::move(record));
    }
    return true;
}
