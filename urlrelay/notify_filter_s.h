// Realisation of the RPC interface INotifyWebFilter: the plug-in's one exported object, its
// interface information, method table and call handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "fw_rpc.h"
#include "notify_filter.h"

#if defined(_WIN32)
#if defined(URLRELAY_BUILD)
#define URLRELAY_API __declspec(dllexport)
#else
#define URLRELAY_API __declspec(dllimport)
#endif
#else
#define URLRELAY_API __attribute__((visibility("default")))
#endif

namespace urlrelay {
constexpr fwbase::result_t kRealizeOk = 0x840C0000u;
constexpr fwbase::result_t kNoSuchMethod = 0x040C0001u;
constexpr fwbase::result_t kNoParameter = 0x040C0005u;
constexpr fwbase::result_t kNoEmptyPacket = 0x040C0008u;
constexpr fwbase::result_t kNoReplyPacket = 0x040C0009u;
constexpr fwbase::result_t kUnpackRejected = 0x040C000Au;
constexpr fwbase::result_t kPackShort = 0x040C000Bu;
// Counts as completed (bit 31 set), yet no reply buffer exists.
constexpr fwbase::result_t kReplyTooLong = 0x840C000Cu;
// What the reply packet of notify_web_filter carries.
constexpr fwbase::result_t kNotifyReplyCode = 0x98240000u;
constexpr std::size_t kMaxReplyBytes = 65519;
// Bytes 0-3 of a request frame; byte 2 is the length of the extension that follows them.
constexpr std::size_t kFrameHeaderBytes = 4;
constexpr const char kRpcServiceName[] = "obj.fws.rpc";
}  // namespace urlrelay

namespace rpc {

class CIfaceRealize_INotifyWebFilter final : public IIfaceRealize {
  public:
    using Handler = result_t (CIfaceRealize_INotifyWebFilter::*)(IPacket* request,
                                                                 fwbase::IBuffer** reply,
                                                                 void* call_context);
    struct MethodEntry {
        Handler handler;
        MethodInfo info;
    };

    CIfaceRealize_INotifyWebFilter() = default;
    ~CIfaceRealize_INotifyWebFilter() = default;
    CIfaceRealize_INotifyWebFilter(const CIfaceRealize_INotifyWebFilter&) = delete;
    CIfaceRealize_INotifyWebFilter& operator=(const CIfaceRealize_INotifyWebFilter&) = delete;

    // Op 0. The argument is the framework's and unused here.
    result_t init(std::uintptr_t arg) override;
    // Op 1. Withdraws the global object, gives every held reference back and empties the method
    // table; the interface texts stay.
    void uninit() override;
    // Op 2. Empties the interface texts and the method table in place and returns the object's
    // address; releases no reference. The object is the library's, with static storage, so it
    // stays usable and its storage is never released, whatever the flags ask.
    void* scalar_deleting_destructor(unsigned int flags) override;
    // Op 3. Valid from the export's first call for the object's whole life.
    IfaceInfo* get_iface_info() override;
    // Op 4. The list is emptied and then holds one pointer into the method table per method, in
    // name order; they stay valid until uninit.
    result_t get_method_list(MethodInfoList& list) override;
    // Op 5. Decodes the frame and hands the request to its method's handler. A frame too short
    // for its header or extension counts as a rejected request, and nothing past its end is read.
    // On failure before the handler runs, *reply stays untouched.
    result_t dispatch(fwbase::IBuffer* frame, fwbase::IBuffer** reply, void* call_context) override;

    // Posts a copy of the request's text under the login-notification message ID and answers
    // with kNotifyReplyCode. *reply receives the packed reply on success and is left null or
    // untouched otherwise.
    result_t cf_notify_web_filter(IPacket* request, fwbase::IBuffer** reply, void* call_context);

    INotifyWebFilter& notification() { return m_notify; }

  private:
    IPacketFactory* packet_factory() const;

    INotifyWebFilter m_notify;
    // std::less<> lets a call's method name be looked up without copying it into a string.
    std::map<std::string, MethodEntry, std::less<>> m_methods;
    IfaceInfo m_info;
    fwbase::IGlobalEnv::IObject* m_rpc = nullptr;
};

}  // namespace rpc

// The plug-in's export: the one realisation object, constructed on the first call; never null.
extern "C" URLRELAY_API rpc::IIfaceRealize* rpc_ireal_INotifyWebFilter();
