// The host's read call: GetPortBuffer on a running library, started as a host
// starts it. Start value 11 reports every port on every call, so each call
// walks the whole road to the port's row. The transceiver binds the node's
// port, so run it in a network namespace of its own (scripts/bench does). The
// first benchmark that runs starts the library: listing them opens nothing.

#include "host_interface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr auto kRunningWait = std::chrono::seconds(10);

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
bool g_running = false;

extern "C" void OnRunning(int)
{
    {
        std::lock_guard<std::mutex> lock(g_runningMutex);
        g_running = true;
    }
    g_runningChanged.notify_all();
}

bool StartLibrary()
{
    Init();
    SetRunningCallback(OnRunning);
    StartDetectExt(11);
    std::unique_lock<std::mutex> lock(g_runningMutex);
    return g_runningChanged.wait_for(lock, kRunningWait, [] { return g_running; });
}

enum class Start { NotYet, Running, Failed };

// Read and set on the benchmarks' thread only.
Start g_start = Start::NotYet;

bool LibraryRunning()
{
    if (g_start == Start::NotYet)
        g_start = StartLibrary() ? Start::Running : Start::Failed;
    return g_start == Start::Running;
}

// GetPortBuffer on that port of device 1, call after call.
void ReadPort(benchmark::State& state, int port)
{
    if (!LibraryRunning()) {
        state.SkipWithError("the running callback did not come");
        return;
    }
    PortBuffer* out = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPortBuffer(1, port, &out));
    state.SetItemsProcessed(state.iterations());
}

void BM_GetPortBuffer(benchmark::State& state)
{
    ReadPort(state, 0);
}
BENCHMARK(BM_GetPortBuffer);

void BM_GetPortBufferRefusesBadPort(benchmark::State& state)
{
    ReadPort(state, 16);
}
BENCHMARK(BM_GetPortBufferRefusesBadPort);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    if (g_start != Start::NotYet)
        Shutdown();
    benchmark::Shutdown();
    return g_start == Start::Failed ? 1 : 0;
}
