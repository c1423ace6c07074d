// A frame buffer whose last byte sits right before a page that cannot be read, so that any read
// past the frame's end faults.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "fwbase.h"

namespace relaytest {

// Two pages; the second one allows no access. *page receives the page size.
void* map_guarded_pages(std::size_t* page);
void unmap_guarded_pages(void* region, std::size_t page);

class GuardedFrame final : public fwbase::IBuffer {
  public:
    explicit GuardedFrame(const std::vector<unsigned char>& bytes)
        : m_region(static_cast<unsigned char*>(map_guarded_pages(&m_page))),
          m_data(m_region + m_page - bytes.size()),
          m_length(bytes.size()) {
        if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedFrame() { unmap_guarded_pages(m_region, m_page); }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;

    void destroy() override {}
    unsigned char* data() override { return m_data; }
    void set_length(std::size_t) override {}
    unsigned char* reserve(std::size_t) override { return nullptr; }
    std::size_t length() override { return m_length; }

  private:
    std::size_t m_page = 0;
    unsigned char* m_region;
    unsigned char* m_data;
    std::size_t m_length;
};

}  // namespace relaytest
