// Prints the machine mark as this process gets it: "<1 or 0> <mark>" (the result, then the mark).
// With --die-holding-lock it takes the mark lock, says "held" and ends at once without letting it
// go, as a run that is killed while it makes the mark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine_mark.h"
#include "machine/mark_store.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--die-holding-lock") == 0) {
        mark_store::Lock lock;
        const bool held = mark_store::AcquireLock(lock, 0);
        std::printf("%s\n", held ? "held" : "not held");
        std::fflush(stdout);
        std::_Exit(held ? 9 : 1);  // no destructor: the lock is not let go
    }
    std::string mark;
    const bool stored = GetMachineMark(mark);
    std::printf("%d %s\n", stored ? 1 : 0, mark.c_str());
    return 0;
}
