// Machine mark: what is read first, when a new mark is made, the lock around making it, the
// mending of a lost kept copy and the fingerprint of the machine that made it, over the
// platform's mark store.
#include "machine/machine_mark.h"

#include <ace/Init_ACE.h>
#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/UUID.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cause_text.h"
#include "machine/fingerprint.h"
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

// clang-format off
constexpr char kMarkMadeElsewhere[] = "警告：保存的机器码是在另一台机器上生成的（那台机器的 UUID 为 %s，本机为 %s），已为本机生成新的机器码\n";
// clang-format on

std::string MachineFingerprint() {
    std::string fingerprint;
    ReadMachineFingerprint(fingerprint);
    return fingerprint;
}

// One stored copy of the mark and the fingerprint beside it.
struct StoredCopy {
    std::string mark;
    std::string fingerprint;
    bool spare = false;  // read from a spare copy: the kept copy holds none
};

// The kept copy, else the first spare copy, each with the fingerprint beside it, and where the
// mark was made. Each fingerprint is read before its mark: a run that replaces a copied mark
// writes the new mark before this machine's fingerprint, so no reader pairs the copied mark with
// this machine's fingerprint.
MarkOrigin ReadStoredCopy(const std::string& machine, StoredCopy& copy) {
    copy = StoredCopy();
    copy.fingerprint = mark_store::ReadKeptFingerprint();
    bool found = mark_store::ReadKept(copy.mark);
    if (!found) {
        copy.fingerprint.clear();
        copy.spare = found = mark_store::ReadSpare(copy.mark, copy.fingerprint);
    }
    return mark_detail::JudgeMarkOrigin(found, copy.fingerprint, machine);
}

// A mark that stays: the kept copy mended from the spare one, and this machine's fingerprint
// recorded where the mark had none.
void KeepStoredCopy(const StoredCopy& copy, MarkOrigin origin, const std::string& machine) {
    const bool record = origin == MarkOrigin::Unrecorded;
    if (copy.spare) {
        mark_store::WriteKept(copy.mark);
        if (!machine.empty()) mark_store::WriteKeptFingerprint(machine);
    } else if (record) {
        mark_store::WriteKeptFingerprint(machine);
    }
    if (record) mark_store::UpdateSpares(copy.mark, copy.mark, machine);
}

bool IsKept(MarkOrigin origin) {
    return origin == MarkOrigin::ThisMachine || origin == MarkOrigin::Unrecorded ||
           origin == MarkOrigin::Unknown;
}

// Stores a new mark everywhere as made on this machine: a spare copy, the kept copy, then the
// fingerprints (after their marks, see ReadStoredCopy).
bool StoreMark(const std::string& mark, bool writeFiles, const std::string& machine) {
    if (writeFiles) mark_store::WriteSpare(mark, machine);
    const bool stored = mark_store::WriteKept(mark);
    mark_store::WriteKeptFingerprint(machine);
    return stored;
}

}  // namespace

bool GetMachineMark(std::string& mark) {
    const std::string machine = MachineFingerprint();
    StoredCopy copy;
    MarkOrigin origin = ReadStoredCopy(machine, copy);
    if (origin == MarkOrigin::ThisMachine || origin == MarkOrigin::Unknown) {
        KeepStoredCopy(copy, origin, machine);
        mark = copy.mark;
        return true;
    }
    // Runs that find no mark (or a copied one) at the same moment would each make and store one,
    // and the cloud center would then know the machine under a mark that no later run sends.
    // The first to get the lock makes it; the others find it stored when they get the lock in
    // turn.
    mark_store::Lock lock;
    mark_store::AcquireLock(lock, kMarkLockWaitMs);
    origin = ReadStoredCopy(machine, copy);
    if (IsKept(origin)) {
        KeepStoredCopy(copy, origin, machine);
        mark = copy.mark;
        return true;
    }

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
    const bool stored = StoreMark(mark, true, machine);
    if (origin == MarkOrigin::OtherMachine) {
        // The copied mark goes from every copy that held it.
        mark_store::UpdateSpares(copy.mark, mark, machine);
        const std::string line = CauseText(kMarkMadeElsewhere, {copy.fingerprint, machine});
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    return stored;
}

bool ReadMachineMark(std::string& mark) {
    const std::string machine = MachineFingerprint();
    StoredCopy copy;
    const MarkOrigin origin = ReadStoredCopy(machine, copy);
    if (!IsKept(origin)) return false;
    KeepStoredCopy(copy, origin, machine);
    mark = copy.mark;
    return true;
}

bool WriteMachineMark(const std::string& mark, bool writeFiles) {
    return StoreMark(mark, writeFiles, MachineFingerprint());
}

MarkOrigin CheckMachineMark(std::string& stored, std::string& machine) {
    machine = MachineFingerprint();
    StoredCopy copy;
    const MarkOrigin origin = ReadStoredCopy(machine, copy);
    stored = copy.fingerprint;
    return origin;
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

MarkOrigin JudgeMarkOrigin(bool found, const std::string& stored, const std::string& machine) {
    if (!found) return MarkOrigin::None;
    if (machine.empty()) return MarkOrigin::Unknown;
    if (stored.empty()) return MarkOrigin::Unrecorded;
    return stored == machine ? MarkOrigin::ThisMachine : MarkOrigin::OtherMachine;
}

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
