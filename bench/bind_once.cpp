// bind_once: one bind run (login, upload, logout) in the current folder, without the console and
// its closing pause; prints the outcome code. Timed as a whole process by scripts/bench.
#include <cstdio>
#include <string>

#include "cloud/bind.h"
#include "cloud/login.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bind_once <account> <password>\n");
        return 2;
    }
    AccountName = argv[1];
    AccountPassword = argv[2];
    std::string message;
    int32_t code = 0;
    const bool bound = RunBind(".", message, code);
    std::printf("%d %d\n", bound ? 1 : 0, static_cast<int>(code));
    return bound ? 0 : 1;
}
