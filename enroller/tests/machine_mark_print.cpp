// Prints the machine mark as this process gets it: "<1 or 0> <mark>" (the result, then the mark).
#include <cstdio>
#include <string>

#include "machine_mark.h"

int main() {
    std::string mark;
    const bool stored = GetMachineMark(mark);
    std::printf("%d %s\n", stored ? 1 : 0, mark.c_str());
    return 0;
}
