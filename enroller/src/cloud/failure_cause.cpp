// The failed step's cause, kept for the console to print once the bind run has ended.
#include "cloud/failure_cause.h"

#include <mutex>

namespace {

std::mutex& CauseLock() {
    static std::mutex lock;
    return lock;
}

std::string& Cause() {
    static std::string cause;
    return cause;
}

}  // namespace

void NoteFailureCause(const std::string& ansiLine) {
    std::lock_guard<std::mutex> hold(CauseLock());
    Cause() = ansiLine;
}

std::string TakeFailureCause() {
    std::lock_guard<std::mutex> hold(CauseLock());
    std::string cause;
    cause.swap(Cause());
    return cause;
}
