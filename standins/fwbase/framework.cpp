// The stand-in fwbase framework: its instance, run log, global objects, memory service, buffers,
// message pool and RPC service, with the controls of base_standin.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "base_standin.h"
#include "internal.h"

namespace fwbase {

unsigned int IRunLog::ms_type_sign = 0xFFFFFFFFu;

namespace standin {
namespace {

constexpr const char kPoolName[] = "obj.fw.s.messagepool";
constexpr const char kRpcName[] = "obj.fws.rpc";

class CRunLog final : public IRunLog {
  public:
    void write(unsigned int type, const char* message, const char* location) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::FILE* out = m_path.empty() ? stderr : std::fopen(m_path.c_str(), "ab");
        if (out == nullptr) return;
        std::fprintf(out, "%u\t%s\t%s\n", type, message != nullptr ? message : "",
                     location != nullptr ? location : "-");
        if (out == stderr) {
            std::fflush(out);
        } else {
            std::fclose(out);
        }
        ++counters().lines_written;
    }
    void set_path(const char* path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path != nullptr ? path : "";
    }

  private:
    std::mutex m_mutex;
    std::string m_path;
};

class CBuffer final : public IBuffer {
  public:
    explicit CBuffer(std::size_t capacity)
        : m_data(new unsigned char[capacity]), m_capacity(capacity) {
        ++counters().buffers_live;
    }
    ~CBuffer() { --counters().buffers_live; }

    void destroy() override { delete this; }
    unsigned char* data() override { return m_data.get(); }
    void set_length(std::size_t count) override {
        m_length = count <= m_capacity ? count : m_capacity;
    }
    // Storage is exactly as large as asked, so a reader running past the end is caught by
    // memory checkers.
    unsigned char* reserve(std::size_t count) override {
        if (count > m_capacity) {
            std::unique_ptr<unsigned char[]> bigger(new unsigned char[count]);
            if (m_length != 0) std::memcpy(bigger.get(), m_data.get(), m_length);
            m_data = std::move(bigger);
            m_capacity = count;
        }
        return m_data.get();
    }
    std::size_t length() override { return m_length; }

  private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

class CMemService final : public IMemService {
  public:
    result_t create_buffer(IBuffer** out, std::size_t size) override {
        if (faults().fail_create_buffer != 0) return faults().fail_create_buffer;
        IBuffer* buffer = new (std::nothrow) CBuffer(size);
        if (buffer == nullptr) return kNoMemory;
        *out = buffer;
        return kOk;
    }
    void* alloc(std::size_t bytes) override {
        const long made = counters().alloc_calls++;
        if (faults().alloc_fail_after >= 0 && made >= faults().alloc_fail_after) return nullptr;
        void* block = std::malloc(bytes != 0 ? bytes : 1);
        if (block != nullptr) ++counters().blocks_live;
        return block;
    }
    void free(void* block) override {
        if (block == nullptr) return;
        --counters().blocks_live;
        std::free(block);
    }
};

// A handed-out reference to a framework object (Self, the final class); each is counted until
// released. Giving one back goes through its destructor slot, as a caller deleting it would.
template <class Interface, class Self>
class CHandle : public Interface {
  public:
    CHandle() { ++counters().handles_live; }
    CHandle(const CHandle&) : Interface() { ++counters().handles_live; }
    ~CHandle() { --counters().handles_live; }
    IGlobalEnv::IObject* clone() override {
        return new (std::nothrow) Self(static_cast<const Self&>(*this));
    }
    void release() override { scalar_deleting_destructor(kDeleteStorage); }
    void* scalar_deleting_destructor(unsigned int flags) override {
        return destroy_by_flags(static_cast<Self*>(this), flags);
    }
};

struct PoolState {
    struct Message {
        std::uint32_t msg_id;
        std::uintptr_t param;
        std::unique_ptr<std::string> payload;
    };
    std::mutex mutex;
    std::uint32_t last_id = 0;
    std::deque<Message> messages;
};

class CMessagePool final : public CHandle<IMessagePoolEx, CMessagePool> {
  public:
    explicit CMessagePool(std::shared_ptr<PoolState> state) : m_state(std::move(state)) {}
    int kind() override { return 1; }
    void post_message(std::uint32_t msg_id, std::uintptr_t param, std::string* payload) override {
        std::unique_ptr<std::string> owned(payload);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->messages.push_back(PoolState::Message{msg_id, param, std::move(owned)});
    }
    std::uint32_t create_msg_id(std::uintptr_t) override {
        if (faults().no_msg_id) return 0;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (++m_state->last_id == 0) ++m_state->last_id;
        return m_state->last_id;
    }
    int take_message(std::uint32_t msg_id, std::uintptr_t* param, std::string** payload) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (auto it = m_state->messages.begin(); it != m_state->messages.end(); ++it) {
            if (it->msg_id != msg_id) continue;
            *param = it->param;
            *payload = it->payload.release();
            m_state->messages.erase(it);
            return 1;
        }
        return 0;
    }

  private:
    std::shared_ptr<PoolState> m_state;
};

class CRpcService final : public CHandle<rpc::IRpcService, CRpcService> {
  public:
    int kind() override { return 2; }
    rpc::IPacketFactory* get_packet_factory() override { return &packet_factory(); }
};

class CGlobalEnv final : public IGlobalEnv {
  public:
    CGlobalEnv() = default;
    CGlobalEnv(const CGlobalEnv&) = delete;
    CGlobalEnv& operator=(const CGlobalEnv&) = delete;
    ~CGlobalEnv() { clear(); }

    // A registration under a name already taken replaces the earlier one.
    result_t register_object(const char* name, IObject* object) override {
        if (faults().refuse_register != 0) return faults().refuse_register;
        if (name == nullptr || *name == '\0' || object == nullptr) return kBadArgument;
        IObject* copy = object->clone();
        if (copy == nullptr) return kNoMemory;
        IObject* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            IObject*& slot = m_objects[name];
            old = slot;
            slot = copy;
        }
        if (old != nullptr) old->release();
        return kOk;
    }
    result_t get_object(const char* name, IObject** out) override {
        if (name == nullptr || out == nullptr) return kBadArgument;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(name);
        if (it == m_objects.end()) return kNotFound;
        IObject* copy = it->second->clone();
        if (copy == nullptr) return kNoMemory;
        *out = copy;
        return kOk;
    }
    void unregister_object(const char* name) override {
        if (name == nullptr) return;
        IObject* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_objects.find(name);
            if (it == m_objects.end()) return;
            old = it->second;
            m_objects.erase(it);
        }
        old->release();
    }
    void clear() {
        std::map<std::string, IObject*> objects;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            objects.swap(m_objects);
        }
        for (auto& entry : objects) entry.second->release();
    }

  private:
    std::mutex m_mutex;
    std::map<std::string, IObject*> m_objects;
};

class CFWBase final : public IFWBase {
  public:
    CFWBase() { install_framework_objects(); }
    IRunLog* get_run_log() override { return &m_run_log; }
    IGlobalEnv* get_global_env() override { return &m_env; }
    IMemService* get_mem_service() override { return &m_mem; }

    void install_framework_objects() {
        CMessagePool pool(std::make_shared<PoolState>());
        m_env.register_object(kPoolName, &pool);
        CRpcService rpc;
        m_env.register_object(kRpcName, &rpc);
    }
    void reset() {
        m_env.clear();
        install_framework_objects();
    }
    CRunLog& run_log() { return m_run_log; }

  private:
    CRunLog m_run_log;
    CGlobalEnv m_env;
    CMemService m_mem;
};

CFWBase& framework() {
    static CFWBase instance;
    return instance;
}

}  // namespace

Counters& counters() {
    static Counters c;
    return c;
}

Faults& faults() {
    static Faults switches;
    return switches;
}

Stats stats() {
    const Counters& c = counters();
    return Stats{c.alloc_calls,  c.blocks_live,  c.buffers_live,
                 c.packets_live, c.handles_live, c.lines_written};
}

void reset() {
    faults() = Faults();
    framework().reset();
    counters().alloc_calls = 0;
    counters().lines_written = 0;
}

void set_run_log_path(const char* path) {
    framework().run_log().set_path(path);
}

}  // namespace standin

IFWBase& IFWBase::instance() {
    return standin::framework();
}

}  // namespace fwbase
