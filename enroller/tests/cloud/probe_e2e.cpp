// Test program: reaches the cloud center as ProbeCloudCenter does and reports the step it got to.
// Usage: probe_e2e <url> [authority file]. Prints the step (resolve, connect, handshake, done)
// on standard output and the cause, if any, on standard error; exit status 0.
#include "cloud/transport.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: probe_e2e <url> [authority file]\n");
        return 2;
    }
    CloudCall call;
    if (argc == 3) call.authorityFile = argv[2];
    static const char* const kSteps[] = {"resolve", "connect", "handshake", "done"};
    const ReachStep step = ProbeCloudCenter(argv[1], 20, call);
    std::printf("%s %ld\n", kSteps[static_cast<int>(step)], call.replyStatus);
    if (!call.cause.empty()) std::fprintf(stderr, "%s\n", call.cause.c_str());
    return 0;
}
