// The thread's last-error value off Windows: errno, kept across a scope.
#pragma once

#include <cerrno>

namespace kelo {

class LastErrorKeeper {
  public:
    LastErrorKeeper() : saved_(errno) {}
    ~LastErrorKeeper() { errno = saved_; }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

  private:
    int saved_;
};

}  // namespace kelo
