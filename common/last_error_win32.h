// The thread's last-error value on Windows: GetLastError, kept across a scope.
#pragma once

#include <windows.h>

namespace kelo {

class LastErrorKeeper {
  public:
    LastErrorKeeper() : saved_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(saved_); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

  private:
    DWORD saved_;
};

}  // namespace kelo
