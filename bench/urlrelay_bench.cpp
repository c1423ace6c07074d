// urlrelay_bench: notify_web_filter calls through dispatch in process, for a 200-byte text.
//   urlrelay_bench              calls per second next to a baseline doing only what any relay
//                               must (copy the text into a new string and post it): medians over
//                               rounds in which the two loops take turns, and the median of the
//                               rounds' ratios.
//   urlrelay_bench --calls N    N dispatch calls and nothing timed, for an instruction count
//                               under callgrind (scripts/bench).
//   urlrelay_bench --baseline N N baseline steps, likewise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base_standin.h"
#include "notify_filter_s.h"
#include "packet.h"
#include "wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDrainEvery = 1024;
// The two loops take turns, so that a change in the host's speed during the run touches both.
constexpr int kRounds = 10;
constexpr int kRoundMs = 200;
constexpr std::size_t kTextBytes = 200;

// The plug-in started in the stand-in framework, with one request frame ready.
class Bench {
  public:
    bool start() {
        fwbase::standin::reset();
        fwbase::IRunLog::ms_type_sign = 0;
        m_relay = rpc_ireal_INotifyWebFilter();
        if (!fwbase::succeeded(m_relay->init(0))) return false;
        m_msg_id =
            static_cast<rpc::CIfaceRealize_INotifyWebFilter*>(m_relay)->notification().msg_id();
        fwbase::IGlobalEnv::IObject* object = nullptr;
        fwbase::IFWBase::instance().get_global_env()->get_object("obj.fw.s.messagepool", &object);
        m_pool = static_cast<fwbase::IMessagePoolEx*>(object);

        fwbase::standin::PacketData request;
        request.name = "notify_web_filter";
        request.texts.push_back(m_text);
        const std::vector<unsigned char> frame = fwbase::standin::make_frame(
            1, fwbase::standin::kFrameCall, "", fwbase::standin::pack(request));
        fwbase::IFWBase::instance().get_mem_service()->create_buffer(&m_frame, frame.size());
        std::copy(frame.begin(), frame.end(), m_frame->reserve(frame.size()));
        m_frame->set_length(frame.size());
        return m_pool != nullptr;
    }
    void stop() {
        m_frame->destroy();
        m_pool->release();
        m_relay->uninit();
    }

    // One call as the framework makes it; the reply buffer is the caller's to destroy.
    void relay_step() {
        fwbase::IBuffer* reply = nullptr;
        m_relay->dispatch(m_frame, &reply, &m_context);
        if (reply != nullptr) reply->destroy();
    }
    void baseline_step() { m_pool->post_message(m_msg_id, 0, new std::string(m_text)); }

    // The receiving module's share of the work, the same in both loops.
    void drain() {
        std::uintptr_t param = 0;
        std::string* payload = nullptr;
        while (m_pool->take_message(m_msg_id, &param, &payload) != 0) delete payload;
    }

    template <class Step>
    void run(long calls, Step step) {
        for (long done = 0; done < calls; done += kDrainEvery) {
            for (long i = done; i < std::min(calls, done + kDrainEvery); ++i) step();
            drain();
        }
    }

    template <class Step>
    double calls_per_second(Step step) {
        long calls = 0;
        const Clock::time_point start = Clock::now();
        Clock::duration spent{};
        do {
            run(kDrainEvery, step);
            calls += kDrainEvery;
            spent = Clock::now() - start;
        } while (spent < std::chrono::milliseconds(kRoundMs));
        return calls / std::chrono::duration<double>(spent).count();
    }

    std::size_t text_bytes() const { return m_text.size(); }

  private:
    const std::string m_text = std::string(kTextBytes, 'u');
    rpc::IIfaceRealize* m_relay = nullptr;
    std::uint32_t m_msg_id = 0;
    fwbase::IMessagePoolEx* m_pool = nullptr;
    fwbase::IBuffer* m_frame = nullptr;
    fwbase::standin::CallContext m_context;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_rates(Bench& bench) {
    std::vector<double> baselines;
    std::vector<double> relays;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        baselines.push_back(bench.calls_per_second([&] { bench.baseline_step(); }));
        relays.push_back(bench.calls_per_second([&] { bench.relay_step(); }));
        ratios.push_back(relays.back() / baselines.back());
    }
    std::printf("text bytes            : %zu\n", bench.text_bytes());
    std::printf("baseline copy + post  : %.0f calls/s\n", median(baselines));
    std::printf("dispatch (urlrelay)   : %.0f calls/s\n", median(relays));
    std::printf("dispatch / baseline   : %.3f\n", median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    const bool counted = argc == 3 && (std::strcmp(argv[1], "--calls") == 0 ||
                                       std::strcmp(argv[1], "--baseline") == 0);
    const long calls = counted ? std::strtol(argv[2], nullptr, 10) : 0;
    if (argc != 1 && (!counted || calls <= 0)) {
        std::fprintf(stderr, "usage: urlrelay_bench [--calls N | --baseline N]\n");
        return 2;
    }
    Bench bench;
    if (!bench.start()) {
        std::fprintf(stderr, "urlrelay_bench: init failed\n");
        return 1;
    }
    if (!counted) {
        print_rates(bench);
    } else if (std::strcmp(argv[1], "--calls") == 0) {
        bench.run(calls, [&] { bench.relay_step(); });
    } else {
        bench.run(calls, [&] { bench.baseline_step(); });
    }
    bench.stop();
    return 0;
}
