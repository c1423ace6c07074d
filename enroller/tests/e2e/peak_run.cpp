// peak_run: runs a program with the caller's standard streams and writes its exit status, wall
// time, peak memory (max RSS) and CPU time to a file. Started from a small process of its own, so
// the figure is the program's and not an inheritance from a large parent (a fork of an
// interpreter).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_run <report file> <program> [arguments...]\n");
        return 127;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return 127;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 127;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::FILE* report = std::fopen(argv[1], "w")) {
        // exit status, seconds, max RSS in KiB, CPU seconds (user and system)
        const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::fprintf(report, "%d %.6f %ld %.6f\n", code, seconds, usage.ru_maxrss, cpu);
        std::fclose(report);
    }
    return code;
}
