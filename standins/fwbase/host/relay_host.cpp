// Driving an interface realisation and receiving its notifications, as the host process does.
#include "relay_host.h"

#include <cstring>
#include <memory>

#include "base_standin.h"
#include "notify_filter.h"
#include "packet.h"
#include "wire.h"

namespace fwhost {

using fwbase::standin::CallContext;

rpc::IIfaceRealize* take_realisation(const PluginLibrary& library, const std::string& iface,
                                     std::string* error) {
    const std::string name = "rpc_ireal_" + iface;
    using Export = rpc::IIfaceRealize* (*)();
    auto entry = reinterpret_cast<Export>(library.symbol(name.c_str()));
    if (entry == nullptr) {
        *error = "no export " + name;
        return nullptr;
    }
    return entry();
}

std::vector<unsigned char> handle_frame(rpc::IIfaceRealize& realisation, const unsigned char* bytes,
                                        std::size_t length, fwbase::result_t* code) {
    CallContext context;
    fwbase::standin::FrameView view;
    if (fwbase::standin::parse_frame(bytes, length, &view)) {
        context.call_id = view.call_id;
        context.tag = view.extension;
    }

    fwbase::IMemService* mem = fwbase::IFWBase::instance().get_mem_service();
    fwbase::IBuffer* frame = nullptr;
    *code = mem->create_buffer(&frame, length);
    fwbase::IBuffer* reply = nullptr;
    if (fwbase::succeeded(*code)) {
        if (length != 0) std::memcpy(frame->reserve(length), bytes, length);
        frame->set_length(length);
        *code = realisation.dispatch(frame, &reply, &context);
        frame->destroy();
    }

    std::vector<unsigned char> body;
    if (reply != nullptr) {
        body.assign(reply->data(), reply->data() + reply->length());
        reply->destroy();
    } else {
        fwbase::standin::PacketData answer;
        answer.kind = fwbase::standin::kReply;
        answer.code = *code;
        answer.tag = context.tag;
        body = fwbase::standin::pack(answer);
    }
    return fwbase::standin::make_frame(context.call_id, fwbase::standin::kFrameReply, "", body);
}

namespace {
struct Releaser {
    void operator()(fwbase::IGlobalEnv::IObject* object) const { object->release(); }
};
using Reference = std::unique_ptr<fwbase::IGlobalEnv::IObject, Releaser>;

Reference fetch(const char* name) {
    fwbase::IGlobalEnv::IObject* object = nullptr;
    if (!fwbase::succeeded(
            fwbase::IFWBase::instance().get_global_env()->get_object(name, &object))) {
        return nullptr;
    }
    return Reference(object);
}
}  // namespace

std::uint32_t published_msg_id() {
    Reference published = fetch(urlrelay::kNotifyObjectName);
    return published ? static_cast<IObj_NotifyWebFilter*>(published.get())->get_msg_id() : 0;
}

std::vector<Notification> take_notifications() {
    std::vector<Notification> taken;
    const std::uint32_t msg_id = published_msg_id();
    Reference pool = fetch(urlrelay::kMessagePoolName);
    if (!pool) return taken;
    auto* messages = static_cast<fwbase::IMessagePoolEx*>(pool.get());
    std::uintptr_t param = 0;
    std::string* payload = nullptr;
    while (msg_id != 0 && messages->take_message(msg_id, &param, &payload) != 0) {
        std::unique_ptr<std::string> text(payload);
        taken.push_back(Notification{msg_id, param, std::move(*text)});
    }
    return taken;
}

}  // namespace fwhost
