// Windows side of LastErrorKeeper: the thread's GetLastError value.
#include "platform/scoped_handle.h"

#include <windows.h>

LastErrorKeeper::LastErrorKeeper() : saved_(GetLastError()) {}
LastErrorKeeper::~LastErrorKeeper() {
    SetLastError(saved_);
}
