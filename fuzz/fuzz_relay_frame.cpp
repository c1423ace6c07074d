// Fuzzes the plug-in's request path: the input is a request frame as the framework hands it to
// dispatch (header, extension, packed request). Any frame must be answered without reading past
// its end or leaking; the framework's packet decoding must give back the bytes it decoded.
#include <cstdint>
#include <string>
#include <vector>

#include "base_standin.h"
#include "notify_filter.h"
#include "notify_filter_s.h"
#include "packet.h"
#include "wire.h"

namespace {

struct Relay {
    rpc::IIfaceRealize* realize = nullptr;
    fwbase::IMessagePoolEx* pool = nullptr;
    std::uint32_t msg_id = 0;

    Relay() {
        fwbase::standin::reset();
        fwbase::IRunLog::ms_type_sign = 0;
        realize = rpc_ireal_INotifyWebFilter();
        if (!fwbase::succeeded(realize->init(0))) __builtin_trap();
        // The message ID as other modules read it, through the published global object.
        fwbase::IGlobalEnv::IObject* published = nullptr;
        fwbase::IFWBase::instance().get_global_env()->get_object("obj.m.sa.lm.notifywebfilter",
                                                                 &published);
        if (published == nullptr) __builtin_trap();
        msg_id = static_cast<IObj_NotifyWebFilter*>(published)->get_msg_id();
        published->release();
        fwbase::IGlobalEnv::IObject* object = nullptr;
        fwbase::IFWBase::instance().get_global_env()->get_object("obj.fw.s.messagepool", &object);
        pool = static_cast<fwbase::IMessagePoolEx*>(object);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Relay relay;

    // The framework's own decoding: what it accepts packs back to the very same bytes.
    fwbase::standin::PacketData packet;
    if (fwbase::standin::unpack(data, size, &packet)) {
        if (fwbase::standin::pack(packet) != std::vector<unsigned char>(data, data + size))
            __builtin_trap();
    }
    fwbase::standin::FrameView view;
    (void)fwbase::standin::parse_frame(data, size, &view);

    // The frame in a buffer of exactly its length, so ASan sees any read past the end.
    fwbase::IMemService* mem = fwbase::IFWBase::instance().get_mem_service();
    fwbase::IBuffer* frame = nullptr;
    if (!fwbase::succeeded(mem->create_buffer(&frame, size)) || frame == nullptr) __builtin_trap();
    if (size != 0) std::copy(data, data + size, frame->reserve(size));
    frame->set_length(size);

    fwbase::standin::CallContext context;
    fwbase::IBuffer* reply = nullptr;
    const fwbase::result_t result = relay.realize->dispatch(frame, &reply, &context);
    if (reply != nullptr) {
        if (!fwbase::succeeded(result)) __builtin_trap();  // a failed call leaves no reply
        reply->destroy();
    }
    frame->destroy();

    std::uintptr_t param = 0;
    std::string* payload = nullptr;
    while (relay.pool->take_message(relay.msg_id, &param, &payload) != 0) delete payload;
    const fwbase::standin::Stats s = fwbase::standin::stats();
    if (s.buffers_live != 0 || s.packets_live != 0) __builtin_trap();
    return 0;
}
