// Notification part of the plug-in: creates the login-notification message ID and publishes it
// to the other modules of the host process as the global object "obj.m.sa.lm.notifywebfilter".
#pragma once

#include <atomic>
#include <cstdint>

#include "fwbase.h"

namespace urlrelay {
constexpr const char kNotifyObjectName[] = "obj.m.sa.lm.notifywebfilter";
constexpr const char kMessagePoolName[] = "obj.fw.s.messagepool";
// init could not get a message ID from the pool.
constexpr fwbase::result_t kNoMessageId = 0x18240005u;

// Gives a held global-object reference back and drops it; nothing when none is held.
inline void give_back(fwbase::IGlobalEnv::IObject*& reference) {
    if (reference != nullptr) {
        reference->release();
        reference = nullptr;
    }
}
}  // namespace urlrelay

// Holds the published message ID. Other modules read and write it on their own threads, so it is
// one lock-free 32-bit value.
class CNotifyWebFilterImpl {
  public:
    virtual std::uint32_t get_msg_id();            // op 0
    virtual void set_msg_id(std::uint32_t value);  // op 1

  private:
    std::atomic<std::uint32_t> m_value{0};
};

// What other modules get under "obj.m.sa.lm.notifywebfilter".
class IObj_NotifyWebFilter : public fwbase::IGlobalEnv::IObject {
  public:
    virtual std::uint32_t get_msg_id() = 0;            // op 4
    virtual void set_msg_id(std::uint32_t value) = 0;  // op 5

  protected:
    ~IObj_NotifyWebFilter() = default;
};

// Every copy refers to the one implementation inside the plug-in, which it does not own.
class CNotifyWebFilter final : public IObj_NotifyWebFilter {
  public:
    explicit CNotifyWebFilter(CNotifyWebFilterImpl* impl) : m_impl(impl) {}
    ~CNotifyWebFilter() = default;

    int kind() override;
    IObject* clone() override;
    // Through the destructor slot, as a caller deleting the copy would go.
    void release() override;
    // Nothing to destroy beyond the base; bit 0 of flags releases the copy's storage.
    void* scalar_deleting_destructor(unsigned int flags) override;
    std::uint32_t get_msg_id() override;
    void set_msg_id(std::uint32_t value) override;

  private:
    CNotifyWebFilterImpl* m_impl;
};

namespace rpc {

class INotifyWebFilter {
  public:
    INotifyWebFilter() = default;
    INotifyWebFilter(const INotifyWebFilter&) = delete;
    INotifyWebFilter& operator=(const INotifyWebFilter&) = delete;

    // Publishes the global object, takes a message-pool reference and creates the message ID.
    // Returns the code of the step that failed, or get_object's success code. A registration
    // made before a later step fails stays until stop.
    fwbase::result_t init();
    // Withdraws the global object, publishes 0 and gives the message-pool reference back. The
    // part's own message ID stays.
    void stop();

    fwbase::IMessagePool* message_pool() const {
        return static_cast<fwbase::IMessagePool*>(m_pool);
    }
    std::uint32_t msg_id() const { return m_msg_id; }
    CNotifyWebFilterImpl& impl() { return m_impl; }

  private:
    CNotifyWebFilterImpl m_impl;
    fwbase::IGlobalEnv::IObject* m_pool = nullptr;
    std::uint32_t m_msg_id = 0;
};

}  // namespace rpc
