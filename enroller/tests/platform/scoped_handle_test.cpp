// The tree's one scoped-handle template: each handle closed once, ownership that moves, and a
// close that leaves the thread's last-error value as the guarded step left it.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

unsigned long ThreadLastError() {
#ifdef _WIN32
    return GetLastError();
#else
    return static_cast<unsigned long>(errno);
#endif
}

void SetThreadLastError(unsigned long value) {
#ifdef _WIN32
    SetLastError(value);
#else
    errno = static_cast<int>(value);
#endif
}

// Handles are small numbers, 0 the invalid one; closing records the handle and, as a failing
// close would, overwrites the last error.
std::vector<int> closed;

struct NumberTraits {
    using Handle = int;
    static Handle Invalid() { return 0; }
    static bool IsValid(Handle h) { return h != 0; }
    static void Close(Handle h) {
        closed.push_back(h);
        SetThreadLastError(6);
    }
};
using ScopedNumber = ScopedHandle<NumberTraits>;

class ScopedHandleTest : public ::testing::Test {
  protected:
    void SetUp() override { closed.clear(); }
};

TEST_F(ScopedHandleTest, ClosesEachHandleOnceAndMovesOwnership) {
    {
        ScopedNumber a(7);
        ScopedNumber b(std::move(a));
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(b.Get(), 7);
        ScopedNumber c(9);
        c = std::move(b);  // 9 is closed, 7 moves on
        EXPECT_EQ(closed, std::vector<int>{9});
        EXPECT_EQ(c.Release(), 7);
        EXPECT_FALSE(c.IsValid());
        *c.Receive() = 11;
        EXPECT_EQ(c.Get(), 11);
    }
    EXPECT_EQ(closed, (std::vector<int>{9, 11}));
}

TEST_F(ScopedHandleTest, ClosingKeepsTheThreadsLastError) {
    ScopedNumber held(5);
    SetThreadLastError(1060);  // what the guarded step failed with
    held.Reset(8);
    EXPECT_EQ(ThreadLastError(), 1060u);
    SetThreadLastError(2);
    held.Reset();
    EXPECT_EQ(ThreadLastError(), 2u);
    EXPECT_EQ(closed, (std::vector<int>{5, 8}));
    held.Reset();  // nothing held: nothing closed
    EXPECT_EQ(closed.size(), 2u);
}

// The common kind: null is invalid, and a function or a member function closes.
struct Counted {
    int releases = 0;
    void release() {
        ++releases;
        SetThreadLastError(6);
    }
};
int freed = 0;
long FreeCounted(Counted* counted) {
    ++freed;
    ++counted->releases;
    return 0;
}

TEST(ScopedPointerTest, NullIsInvalidAndTheNamedFunctionCloses) {
    Counted a, b;
    freed = 0;
    {
        ScopedPointer<Counted*, &Counted::release> byMember(&a);
        ScopedPointer<Counted*, &FreeCounted> byFunction(&b);
        ScopedPointer<Counted*, &Counted::release> none(nullptr);
        EXPECT_FALSE(none.IsValid());
        EXPECT_TRUE(byMember.IsValid());
        SetThreadLastError(1060);
    }
    EXPECT_EQ(ThreadLastError(), 1060u);
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(b.releases, 1);
    EXPECT_EQ(freed, 1);
}

}  // namespace
