// Notification part of the plug-in: registration of "obj.m.sa.lm.notifywebfilter", the message
// ID and its copies as other modules hold them.
#include "notify_filter.h"

#include <new>

#include "run_log_line.h"

namespace {
constexpr const char kUnit[] = "notify_filter.cpp";
constexpr const char kInitName[] = "rpc::INotifyWebFilter::init";
}  // namespace

std::uint32_t CNotifyWebFilterImpl::get_msg_id() {
    return m_value.load(std::memory_order_relaxed);
}

void CNotifyWebFilterImpl::set_msg_id(std::uint32_t value) {
    m_value.store(value, std::memory_order_relaxed);
}

int CNotifyWebFilter::kind() {
    return 0;
}

fwbase::IGlobalEnv::IObject* CNotifyWebFilter::clone() {
    return new (std::nothrow) CNotifyWebFilter(m_impl);
}

void CNotifyWebFilter::release() {
    scalar_deleting_destructor(fwbase::kDeleteStorage);
}

void* CNotifyWebFilter::scalar_deleting_destructor(unsigned int flags) {
    return fwbase::destroy_by_flags(this, flags);
}

std::uint32_t CNotifyWebFilter::get_msg_id() {
    return m_impl->get_msg_id();
}

void CNotifyWebFilter::set_msg_id(std::uint32_t value) {
    m_impl->set_msg_id(value);
}

namespace rpc {

fwbase::result_t INotifyWebFilter::init() {
    CNotifyWebFilter temporary(&m_impl);
    fwbase::result_t r = fwbase::IFWBase::instance().get_global_env()->register_object(
        urlrelay::kNotifyObjectName, &temporary);
    if (!fwbase::succeeded(r)) {
        // registering the global object failed
        URLRELAY_FAILURE_LINE(this, kInitName, kUnit, "注册全局对象失败:[%s] , rt[0x%x]",
                              urlrelay::kNotifyObjectName, r);
        return r;
    }
    // A reference still held from an earlier init would otherwise be lost when overwritten.
    urlrelay::give_back(m_pool);
    r = fwbase::IFWBase::instance().get_global_env()->get_object(urlrelay::kMessagePoolName,
                                                                 &m_pool);
    if (!fwbase::succeeded(r)) {
        // getting the message pool failed
        URLRELAY_FAILURE_LINE(this, kInitName, kUnit, "获得全局消息池对象失败,对象名[%s], rt[0x%x]",
                              urlrelay::kMessagePoolName, r);
        urlrelay::give_back(m_pool);
        return r;
    }
    m_msg_id = message_pool()->create_msg_id(0);
    if (m_msg_id == 0) {
        // creating the login notification message ID failed
        URLRELAY_FAILURE_LINE(this, kInitName, kUnit, "创建登录通知消息ID失败,rt[0x%x]",
                              urlrelay::kNoMessageId);
        urlrelay::give_back(m_pool);
        return urlrelay::kNoMessageId;
    }
    m_impl.set_msg_id(m_msg_id);
    return r;
}

void INotifyWebFilter::stop() {
    fwbase::IFWBase::instance().get_global_env()->unregister_object(urlrelay::kNotifyObjectName);
    m_impl.set_msg_id(0);
    urlrelay::give_back(m_pool);
}

}  // namespace rpc
