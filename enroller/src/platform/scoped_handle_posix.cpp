// POSIX side of LastErrorKeeper: the thread's errno.
#include "platform/scoped_handle.h"

#include <cerrno>

LastErrorKeeper::LastErrorKeeper() : saved_(static_cast<unsigned long>(errno)) {}
LastErrorKeeper::~LastErrorKeeper() {
    errno = static_cast<int>(saved_);
}
