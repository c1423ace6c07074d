// Interfaces of the fwbase framework as the plug-in uses them. Callers on both sides reach every
// operation by its position in the table of virtual functions, so slots the plug-in does not use
// are held by placeholders. Each destructor slot has the shape the platform's compilers give a
// virtual destructor (one slot, deleting flags in, the object's address out); a C++ virtual
// destructor would take two slots with MinGW's g++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#if defined(_WIN32)
#if defined(FWBASE_BUILD)
#define FWBASE_API __declspec(dllexport)
#else
#define FWBASE_API __declspec(dllimport)
#endif
#else
#define FWBASE_API __attribute__((visibility("default")))
#endif

namespace fwbase {

// Framework result code: bit 31 set means success, whatever the other bits say.
using result_t = std::uint32_t;
constexpr result_t kSuccessBit = 0x80000000u;
inline bool succeeded(result_t r) {
    return (r & kSuccessBit) != 0;
}

// Run-log line type of failure reports; also its bit value in IRunLog::ms_type_sign.
constexpr unsigned int kLogTypeFailure = 8;

class IRunLog {
  public:
    // Bit values of the line types the framework wants; callers test it before formatting.
    static FWBASE_API unsigned int ms_type_sign;

    virtual void reserved_op0() {}
    virtual void reserved_op1() {}
    virtual void reserved_op2() {}
    virtual void reserved_op3() {}
    virtual void reserved_op4() {}
    virtual void reserved_op5() {}
    // Op 6. The location may be null.
    virtual void write(unsigned int type, const char* message, const char* location) = 0;

  protected:
    ~IRunLog() = default;
};

// Bit 0 of a destructor slot's flags: release the object's storage as well.
constexpr unsigned int kDeleteStorage = 1;

// What the destructor slot of a heap object does: destroys it, releases its storage when the
// flags ask for it, and returns its address.
template <class T>
void* destroy_by_flags(T* object, unsigned int flags) {
    object->~T();
    if ((flags & kDeleteStorage) != 0) ::operator delete(object);
    return object;
}

// Ops 0 and 1 are the module's start and stop.
namespace IMM {
class IBase {
  public:
    virtual result_t init(std::uintptr_t arg) = 0;
    virtual void uninit() = 0;
    // Op 2: the destructor (thiscall on 32-bit Windows, as every member function here).
    virtual void* scalar_deleting_destructor(unsigned int flags) = 0;

  protected:
    ~IBase() = default;
};
}  // namespace IMM

class IGlobalEnv {
  public:
    // A global object as the framework stores it: it keeps a clone of what is registered and
    // hands out further clones, each given back with release.
    class IObject {
      public:
        virtual int kind() = 0;        // op 0
        virtual IObject* clone() = 0;  // op 1: heap copy, or null when memory is short
        virtual void release() = 0;    // op 2: destroys this heap copy
        // Op 3: the destructor.
        virtual void* scalar_deleting_destructor(unsigned int flags) = 0;

      protected:
        ~IObject() = default;
    };

    virtual void reserved_op0() {}
    virtual void reserved_op1() {}
    virtual void reserved_op2() {}
    virtual void reserved_op3() {}
    virtual void reserved_op4() {}
    virtual void reserved_op5() {}
    virtual void reserved_op6() {}
    virtual void reserved_op7() {}
    virtual void reserved_op8() {}
    virtual void reserved_op9() {}
    virtual void reserved_op10() {}
    virtual void reserved_op11() {}
    virtual void reserved_op12() {}
    // Op 13. The object is the caller's temporary; the framework keeps a clone of it.
    virtual result_t register_object(const char* name, IObject* object) = 0;
    // Op 14. On success *out holds a new reference, given back with its release; on failure
    // *out stays untouched.
    virtual result_t get_object(const char* name, IObject** out) = 0;
    virtual void reserved_op15() {}
    // Op 16.
    virtual void unregister_object(const char* name) = 0;

  protected:
    ~IGlobalEnv() = default;
};

class IBuffer {
  public:
    virtual void destroy() = 0;                             // op 0
    virtual void reserved_op1() {}                          // op 1
    virtual unsigned char* data() = 0;                      // op 2
    virtual void set_length(std::size_t count) = 0;         // op 3: count <= what reserve gave
    virtual unsigned char* reserve(std::size_t count) = 0;  // op 4
    virtual void reserved_op5() {}                          // op 5
    virtual std::size_t length() = 0;                       // op 6

  protected:
    ~IBuffer() = default;
};

class IMemService {
  public:
    // Op 0. On success *out holds a new buffer of the caller's; on failure *out stays untouched.
    virtual result_t create_buffer(IBuffer** out, std::size_t size) = 0;
    virtual void* alloc(std::size_t bytes) = 0;  // op 1: null when memory is short
    virtual void free(void* block) = 0;          // op 2

  protected:
    ~IMemService() = default;
};

// The global object "obj.fw.s.messagepool".
class IMessagePool : public IGlobalEnv::IObject {
  public:
    virtual void reserved_op4() {}
    // Op 5. The payload passes to the pool and then to the module that takes the message.
    virtual void post_message(std::uint32_t msg_id, std::uintptr_t param, std::string* payload) = 0;
    // Op 6. A new non-zero message ID; 0 when none can be made.
    virtual std::uint32_t create_msg_id(std::uintptr_t param) = 0;

  protected:
    ~IMessagePool() = default;
};

class IFWBase {
  public:
    // The framework of this process; callers fetch it anew at every use.
    static FWBASE_API IFWBase& instance();

    virtual void reserved_op0() {}
    virtual void reserved_op1() {}
    virtual void reserved_op2() {}
    virtual IRunLog* get_run_log() = 0;  // op 3
    virtual void reserved_op4() {}
    virtual void reserved_op5() {}
    virtual IGlobalEnv* get_global_env() = 0;  // op 6
    virtual void reserved_op7() {}
    virtual void reserved_op8() {}
    virtual void reserved_op9() {}
    virtual void reserved_op10() {}
    virtual void reserved_op11() {}
    virtual void reserved_op12() {}
    virtual void reserved_op13() {}
    virtual IMemService* get_mem_service() = 0;  // op 14

  protected:
    ~IFWBase() = default;
};

}  // namespace fwbase
