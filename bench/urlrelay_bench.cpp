// urlrelay_bench: notify_web_filter calls per second through dispatch in process, next to a
// baseline doing only what any relay must (copy the text into a new string and post it). Both
// are medians over rounds in which the two loops take turns; the ratio is the median of the
// rounds' ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The receiving module's share of the work, the same in both loops.
void drain(fwbase::IMessagePoolEx* pool, std::uint32_t msg_id) {
    std::uintptr_t param = 0;
    std::string* payload = nullptr;
    while (pool->take_message(msg_id, &param, &payload) != 0) delete payload;
}

template <class Step>
double calls_per_second(fwbase::IMessagePoolEx* pool, std::uint32_t msg_id, Step step) {
    long calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration spent{};
    do {
        for (int i = 0; i < kDrainEvery; ++i) step();
        calls += kDrainEvery;
        drain(pool, msg_id);
        spent = Clock::now() - start;
    } while (spent < std::chrono::milliseconds(kRoundMs));
    return calls / std::chrono::duration<double>(spent).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
    fwbase::standin::reset();
    fwbase::IRunLog::ms_type_sign = 0;
    rpc::IIfaceRealize* relay = rpc_ireal_INotifyWebFilter();
    if (!fwbase::succeeded(relay->init(0))) {
        std::fprintf(stderr, "urlrelay_bench: init failed\n");
        return 1;
    }
    const std::uint32_t msg_id =
        static_cast<rpc::CIfaceRealize_INotifyWebFilter*>(relay)->notification().msg_id();
    fwbase::IGlobalEnv::IObject* object = nullptr;
    fwbase::IFWBase::instance().get_global_env()->get_object("obj.fw.s.messagepool", &object);
    auto* pool = static_cast<fwbase::IMessagePoolEx*>(object);

    const std::string text(200, 'u');
    fwbase::standin::PacketData request;
    request.name = "notify_web_filter";
    request.texts.push_back(text);
    const std::vector<unsigned char> frame = fwbase::standin::make_frame(
        1, fwbase::standin::kFrameCall, "", fwbase::standin::pack(request));
    fwbase::IMemService* mem = fwbase::IFWBase::instance().get_mem_service();
    fwbase::IBuffer* buffer = nullptr;
    mem->create_buffer(&buffer, frame.size());
    std::copy(frame.begin(), frame.end(), buffer->reserve(frame.size()));
    buffer->set_length(frame.size());
    fwbase::standin::CallContext context;

    std::vector<double> baselines;
    std::vector<double> relays;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        baselines.push_back(calls_per_second(
            pool, msg_id, [&] { pool->post_message(msg_id, 0, new std::string(text)); }));
        relays.push_back(calls_per_second(pool, msg_id, [&] {
            fwbase::IBuffer* reply = nullptr;
            relay->dispatch(buffer, &reply, &context);
            if (reply != nullptr) reply->destroy();
        }));
        ratios.push_back(relays.back() / baselines.back());
    }

    std::printf("text bytes            : %zu\n", text.size());
    std::printf("baseline copy + post  : %.0f calls/s\n", median(baselines));
    std::printf("dispatch (urlrelay)   : %.0f calls/s\n", median(relays));
    std::printf("dispatch / baseline   : %.3f\n", median(ratios));

    buffer->destroy();
    pool->release();
    relay->uninit();
    return 0;
}
