// Test fixture: the plug-in linked into the test, the stand-in framework reset around each test,
// its run log in a temporary file, and helpers that build frames and read the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base_standin.h"
#include "notify_filter_s.h"
#include "packet.h"
#include "relay_host.h"
#include "wire.h"

namespace relaytest {

inline std::vector<unsigned char> request_frame(const std::string& method,
                                                const std::vector<std::string>& texts,
                                                const std::string& extension = "") {
    fwbase::standin::PacketData p;
    p.name = method;
    p.texts = texts;
    return fwbase::standin::make_frame(7, fwbase::standin::kFrameCall, extension,
                                       fwbase::standin::pack(p));
}

inline std::vector<unsigned char> bytes_of(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

// A frame buffer of the framework's own memory service, sized exactly.
inline fwbase::IBuffer* frame_buffer(const std::vector<unsigned char>& frame) {
    fwbase::IBuffer* buffer = nullptr;
    fwbase::IFWBase::instance().get_mem_service()->create_buffer(&buffer, frame.size());
    if (!frame.empty()) std::copy(frame.begin(), frame.end(), buffer->reserve(frame.size()));
    buffer->set_length(frame.size());
    return buffer;
}

// A reply slot's marker value: an address that no buffer has.
inline fwbase::IBuffer* slot_marker() {
    return reinterpret_cast<fwbase::IBuffer*>(static_cast<std::uintptr_t>(0xDEADBEE0u));
}

class RelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fwbase::standin::reset();
        fwbase::IRunLog::ms_type_sign = 0xFFFFFFFFu;
        m_log = ::testing::TempDir() + "urlrelay_runlog_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(m_log.c_str());
        fwbase::standin::set_run_log_path(m_log.c_str());
        m_handles_at_start = fwbase::standin::stats().handles_live;
        relay = rpc_ireal_INotifyWebFilter();
    }

    void TearDown() override {
        relay->uninit();
        fwhost::take_notifications();
        const fwbase::standin::Stats s = fwbase::standin::stats();
        EXPECT_EQ(s.handles_live, m_handles_at_start) << "references kept or given back twice";
        EXPECT_EQ(s.packets_live, 0);
        EXPECT_EQ(s.buffers_live, 0);
        EXPECT_EQ(s.blocks_live, 0);
        fwbase::standin::set_run_log_path(nullptr);
        std::remove(m_log.c_str());
        fwbase::standin::reset();
    }

    // Run-log lines as written: type, message, location.
    std::vector<std::vector<std::string>> log_lines() const {
        std::ifstream in(m_log, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::vector<std::string>> lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::vector<std::string> fields;
            std::size_t f = start;
            for (std::size_t tab; (tab = all.find('\t', f)) < nl; f = tab + 1) {
                fields.push_back(all.substr(f, tab - f));
            }
            fields.push_back(all.substr(f, nl - f));
            lines.push_back(fields);
        }
        return lines;
    }

    void clear_log() const { std::remove(m_log.c_str()); }

    long handles_at_start() const { return m_handles_at_start; }

    // The notification part, reached through the object's inline accessor.
    rpc::INotifyWebFilter& notification() const {
        return static_cast<rpc::CIfaceRealize_INotifyWebFilter*>(relay)->notification();
    }

    // Called through the interface, as the framework calls it.
    rpc::IIfaceRealize* relay = nullptr;

  private:
    std::string m_log;
    long m_handles_at_start = 0;
};

}  // namespace relaytest
