// The framework's RPC layer as the plug-in uses it: the RPC service, packets, their parameters,
// and the records and table order through which the framework drives an interface realisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "fwbase.h"

namespace rpc {

using fwbase::result_t;

class IParam {
  public:
    virtual void reserved_op0() {}
    virtual void reserved_op1() {}
    virtual void reserved_op2() {}
    virtual void reserved_op3() {}
    virtual void reserved_op4() {}
    virtual void reserved_op5() {}
    virtual const std::string& text() = 0;  // op 6

  protected:
    ~IParam() = default;
};

class IParamList {
  public:
    virtual void reserved_op0() {}
    virtual void reserved_op1() {}
    virtual void reserved_op2() {}
    virtual void reserved_op3() {}
    virtual void reserved_op4() {}
    virtual void reserved_op5() {}
    // Op 6. *out receives the first parameter, borrowed from the list, or null when there is none.
    virtual result_t get_param(IParam** out) = 0;

  protected:
    ~IParamList() = default;
};

class IPacket {
  public:
    virtual std::size_t pack(unsigned char* dest) = 0;  // op 0: bytes written
    // Op 1: non-zero when the body was decoded; reads nothing outside [body, body + length).
    virtual int unpack(const unsigned char* body, std::size_t length) = 0;
    virtual std::size_t packed_size() = 0;  // op 2
    virtual void release() = 0;             // op 3
    virtual void reserved_op4() {}
    virtual void reserved_op5() {}
    virtual const char* method_name() = 0;  // op 6: NUL-terminated
    virtual IParamList* params() = 0;       // op 7: borrowed from the packet

  protected:
    ~IPacket() = default;
};

class IPacketFactory {
  public:
    virtual void reserved_op0() {}
    virtual void reserved_op1() {}
    virtual void reserved_op2() {}
    virtual IPacket* create_packet(const char* text) = 0;                  // op 3: null on failure
    virtual IPacket* create_reply(void* call_context, result_t code) = 0;  // op 4: null on failure

  protected:
    ~IPacketFactory() = default;
};

// The global object "obj.fws.rpc".
class IRpcService : public fwbase::IGlobalEnv::IObject {
  public:
    virtual void reserved_op4() {}
    virtual IPacketFactory* get_packet_factory() = 0;  // op 5

  protected:
    ~IRpcService() = default;
};

// Identity of an interface as the framework reads it.
struct IfaceInfo {
    std::string name;
    std::string uuid;
    std::string description;
    std::string remark;
};

struct MethodInfo {
    std::string name;
    std::string description;
};

// Storage from the framework's memory service, so that a container may change hands between
// the framework and a plug-in.
template <class T>
struct MemAllocator {
    using value_type = T;

    MemAllocator() = default;
    template <class U>
    MemAllocator(const MemAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = fwbase::IFWBase::instance().get_mem_service()->alloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { fwbase::IFWBase::instance().get_mem_service()->free(p); }

    template <class U>
    bool operator==(const MemAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const MemAllocator<U>&) const {
        return false;
    }
};

using MethodInfoList = std::vector<MethodInfo*, MemAllocator<MethodInfo*>>;

// What a plug-in's rpc_ireal_<interface> export hands out. Ops 0 to 2 come from IMM::IBase.
class IIfaceRealize : public fwbase::IMM::IBase {
  public:
    virtual IfaceInfo* get_iface_info() = 0;                     // op 3
    virtual result_t get_method_list(MethodInfoList& list) = 0;  // op 4
    // Op 5. The frame is the call as received; *reply may receive a buffer that then belongs to
    // the caller; the call context is the framework's and is passed on unchanged.
    virtual result_t dispatch(fwbase::IBuffer* frame, fwbase::IBuffer** reply,
                              void* call_context) = 0;

  protected:
    ~IIfaceRealize() = default;
};

}  // namespace rpc
