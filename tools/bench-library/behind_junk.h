#pragma once
// A frame right behind a datagram that is no frame: how long the host waits
// for it.

#include "lumeno_host_api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BenchLibrary {

class Console;

// From the frame's send to the host seeing it on port 0 of device 1, polling
// without pause, for frames sent right after a junk datagram of that size;
// sorted. A frame never seen counts as the patience. The console sends the
// junk and the frames from a thread of its own, as in the flow, while the
// calling thread polls.
std::vector<int64_t> MeasureBehindJunk(const LumenoHostApi::Exports& x, Console& console, uint32_t& burst,
                                       size_t junkSize);

void PrintBehindJunk(const char* what, const std::vector<int64_t>& latencies);

} // namespace BenchLibrary
