// Realisation of INotifyWebFilter: export, interface information, method table, dispatch and the
// notify_web_filter handler.
#include "notify_filter_s.h"

#include "common/scoped_handle.h"
#include "run_log_line.h"

namespace {
constexpr const char kUnit[] = "notify_filter_s.cpp";

// A packet of the framework's factory, given back on every path out of the scope.
using ScopedPacket = kelo::ScopedPointer<rpc::IPacket*, &rpc::IPacket::release>;
}  // namespace

namespace rpc {

result_t CIfaceRealize_INotifyWebFilter::init(std::uintptr_t) {
    m_info.name = "INotifyWebFilter";
    m_info.uuid = "55e406d3-2bac-477c-a2b5-fba9a2d1594b";
    // serves communication between the agent program and the web server
    m_info.description = "用于代理程序与WEB服务器间进行通信";
    m_info.remark.clear();
    m_methods["notify_web_filter"] =
        MethodEntry{&CIfaceRealize_INotifyWebFilter::cf_notify_web_filter,
                    MethodInfo{"notify_web_filter", std::string()}};

    // A reference still held from an earlier init would otherwise be lost when overwritten.
    urlrelay::give_back(m_rpc);
    result_t r =
        fwbase::IFWBase::instance().get_global_env()->get_object(urlrelay::kRpcServiceName, &m_rpc);
    if (!fwbase::succeeded(r)) return r;
    r = m_notify.init();
    if (!fwbase::succeeded(r)) urlrelay::give_back(m_rpc);
    return r;
}

void CIfaceRealize_INotifyWebFilter::uninit() {
    m_notify.stop();
    urlrelay::give_back(m_rpc);
    m_methods.clear();
}

void* CIfaceRealize_INotifyWebFilter::scalar_deleting_destructor(unsigned int) {
    m_info = IfaceInfo();
    m_methods.clear();
    return this;
}

IfaceInfo* CIfaceRealize_INotifyWebFilter::get_iface_info() {
    return &m_info;
}

result_t CIfaceRealize_INotifyWebFilter::get_method_list(MethodInfoList& list) {
    list.clear();
    list.reserve(m_methods.size());
    for (auto& entry : m_methods) list.push_back(&entry.second.info);
    return urlrelay::kRealizeOk;
}

IPacketFactory* CIfaceRealize_INotifyWebFilter::packet_factory() const {
    return static_cast<IRpcService*>(m_rpc)->get_packet_factory();
}

result_t CIfaceRealize_INotifyWebFilter::dispatch(fwbase::IBuffer* frame, fwbase::IBuffer** reply,
                                                  void* call_context) {
    const ScopedPacket request(packet_factory()->create_packet(""));
    if (!request.IsValid()) return urlrelay::kNoEmptyPacket;

    const std::size_t length = frame->length();
    const unsigned char* bytes = length != 0 ? frame->data() : nullptr;
    // The extension length is only read once the header is known to be there, and the body
    // starts only if the extension fits, so a short frame is never read past its end.
    if (length < urlrelay::kFrameHeaderBytes || length - urlrelay::kFrameHeaderBytes < bytes[2])
        return urlrelay::kUnpackRejected;
    const std::size_t body = urlrelay::kFrameHeaderBytes + bytes[2];
    if (request.Get()->unpack(bytes + body, length - body) == 0) return urlrelay::kUnpackRejected;

    // Looked up as a view: no copy of the name and no length count per comparison.
    auto entry = m_methods.find(std::string_view(request.Get()->method_name()));
    if (entry == m_methods.end()) return urlrelay::kNoSuchMethod;
    return (this->*entry->second.handler)(request.Get(), reply, call_context);
}

result_t CIfaceRealize_INotifyWebFilter::cf_notify_web_filter(IPacket* request,
                                                              fwbase::IBuffer** reply,
                                                              void* call_context) {
    IParam* param = nullptr;
    request->params()->get_param(&param);
    if (param == nullptr) return urlrelay::kNoParameter;

    m_notify.message_pool()->post_message(m_notify.msg_id(), 0, new std::string(param->text()));

    const ScopedPacket answer(
        packet_factory()->create_reply(call_context, urlrelay::kNotifyReplyCode));
    if (!answer.IsValid()) return urlrelay::kNoReplyPacket;
    answer.Get()->params();
    const std::size_t n = answer.Get()->packed_size();
    if (n > urlrelay::kMaxReplyBytes) {
        // request packet data too long
        URLRELAY_FAILURE_LINE(this, "rpc::CIfaceRealize_INotifyWebFilter::cf_notify_web_filter",
                              kUnit, "请求包数据超长:%d(B)", static_cast<int>(n));
        return urlrelay::kReplyTooLong;
    }

    const result_t r = fwbase::IFWBase::instance().get_mem_service()->create_buffer(reply, n);
    if (!fwbase::succeeded(r)) return r;
    unsigned char* dest = (*reply)->reserve(n);
    if (answer.Get()->pack(dest) == n) {
        (*reply)->set_length(n);
        return urlrelay::kRealizeOk;
    }
    (*reply)->destroy();
    *reply = nullptr;
    return urlrelay::kPackShort;
}

}  // namespace rpc

extern "C" URLRELAY_API rpc::IIfaceRealize* rpc_ireal_INotifyWebFilter() {
    static rpc::CIfaceRealize_INotifyWebFilter realization;
    return &realization;
}
