// The enroller program: binds this server to an account at the cloud center.
#include "console/option_runs.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunEnroller(argc > 0 ? argv[0] : "", arguments);
}
