// bind_once: one bind run (login, upload, logout) in the current folder, as the enroller does it
// between its prompts and its outcome line (process preparation with COM on Windows, the bind on
// a worker thread), without the console and its closing pause; prints the outcome code. Timed as
// a whole process by scripts/bench.
#include <cstdio>
#include <string>
#include <thread>

#include "cloud/bind.h"
#include "cloud/login.h"
#include "console/console.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bind_once <account> <password>\n");
        return 2;
    }
    PrepareProcess();
    AccountName = argv[1];
    AccountPassword = argv[2];
    std::string message;
    int32_t code = 0;
    bool bound = false;
    std::thread worker([&] { bound = RunBind(".", message, code); });
    worker.join();
    std::printf("%d %d\n", bound ? 1 : 0, static_cast<int>(code));
    return bound ? 0 : 1;
}
