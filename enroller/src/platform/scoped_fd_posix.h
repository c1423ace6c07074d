// A file descriptor held by the tree's scoped-handle template.
#pragma once

#include "platform/scoped_handle.h"

#include <unistd.h>

struct FdTraits {
    using Handle = int;
    static Handle Invalid() { return -1; }
    static bool IsValid(Handle h) { return h >= 0; }
    static void Close(Handle h) { close(h); }
};
using ScopedFd = ScopedHandle<FdTraits>;
