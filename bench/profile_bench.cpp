// profile_bench: the machine profile and the machine mark on their own (Google Benchmark), on a
// scratch state folder so the real mark is never touched.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/host_profile.h"
#include "machine/machine_mark.h"

namespace {

void BM_CollectHostProfile(benchmark::State& state) {
    for (auto _ : state) {
        std::string ip, caption, mac, version, package, name;
        int32_t machineType = 0, osType = 0;
        CollectHostProfile(ip, caption, ".", mac, version, package, machineType, osType, name);
        benchmark::DoNotOptimize(ip);
    }
}
BENCHMARK(BM_CollectHostProfile);

// A stored mark, as on every bind after the first.
void BM_GetMachineMark(benchmark::State& state) {
    for (auto _ : state) {
        std::string mark;
        benchmark::DoNotOptimize(GetMachineMark(mark));
    }
}
BENCHMARK(BM_GetMachineMark);

}  // namespace

int main(int argc, char** argv) {
    // The mark store lives in this folder for the whole run.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("profile_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    setenv("KELO_STATE_DIR", scratch.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch);
    return 0;
}
