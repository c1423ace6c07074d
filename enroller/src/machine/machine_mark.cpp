// Machine mark: what is read first, when a new mark is made, the lock around making it and the
// mending of a lost kept copy, over the platform's mark store.
#include "machine/machine_mark.h"

#include <ace/Init_ACE.h>
#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/UUID.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "machine/mark_store.h"
#include "platform/text.h"

namespace {

// ACE's object manager for the rest of the process: where ACE does not start it by itself (its
// Windows configuration expects the program's main to), the generator's singleton would
// otherwise be made without the manager's lock and never released.
class AceSession {
  public:
    AceSession() : started_(ACE::init() != -1) {}
    ~AceSession() {
        if (started_) ACE::fini();
    }
    AceSession(const AceSession&) = delete;
    AceSession& operator=(const AceSession&) = delete;

  private:
    bool started_;
};

}  // namespace

bool GetMachineMark(std::string& mark) {
    if (ReadMachineMark(mark)) return true;
    // Runs that find no mark at the same moment would each make and store one, and the cloud
    // center would then know the machine under a mark that no later run sends. The first to get
    // the lock makes it; the others find it stored when they get the lock in turn.
    mark_store::Lock lock;
    mark_store::AcquireLock(lock, kMarkLockWaitMs);
    if (ReadMachineMark(mark)) return true;

    std::string seed = mark_detail::NewUuidText();
    const int64_t now = mark_store::CurrentTime64();
    if (seed.empty()) seed = Int64ToDecimal(now);
    std::srand(static_cast<unsigned>(now));
    seed += "_" + Int64ToDecimal(std::rand());
    const std::string made = Md5Hex(seed);
    // Without a digest there is no mark: an empty one stored would stand for the machine.
    if (made.empty()) {
        mark.clear();
        return false;
    }
    mark = made;
    return WriteMachineMark(mark, true);
}

bool ReadMachineMark(std::string& mark) {
    if (mark_store::ReadKept(mark)) return true;
    std::string found;
    if (!mark_store::ReadSpare(found)) return false;
    mark = found;
    WriteMachineMark(mark, false);  // the kept copy mended from the spare one
    return true;
}

bool WriteMachineMark(const std::string& mark, bool writeFiles) {
    if (writeFiles) mark_store::WriteSpare(mark);
    return mark_store::WriteKept(mark);
}

bool ForgetMachineMark(std::vector<std::string>& removed, std::vector<std::string>& failed) {
    return mark_store::Forget(removed, failed);
}

bool CanStoreMachineMark(std::string& where) {
    return mark_store::CanStore(where);
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) return "";
    return mark_detail::HexText(digest, size);
}

namespace mark_detail {

std::string NewUuidText() {
    static AceSession ace;
    ACE_Utils::UUID_Generator* generator =
        ACE_Singleton<ACE_Utils::UUID_Generator, ACE_Thread_Mutex>::instance();
    if (!generator) return std::string();
    generator->init();
    ACE_Utils::UUID uuid;
    generator->generate_UUID(uuid, 0x0001, 0x80);
    const ACE_CString* text = uuid.to_string();
    return text ? std::string(text->c_str()) : std::string();
}

std::string HexText(const unsigned char* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace mark_detail
