#pragma once
// The namespace's UDP figures, which tell a frame lost on the receive path
// from one the library took.

#include <cstdint>
#include <map>
#include <string>

namespace BenchLibrary {

using UdpFigures = std::map<std::string, uint64_t>;

// The "Udp:" lines of /proc/net/snmp, by name; empty when unreadable.
UdpFigures UdpCounters();

// How much the figure of that name grew; 0 when either lacks it or it fell.
uint64_t Delta(const UdpFigures& before, const UdpFigures& after, const char* name);

} // namespace BenchLibrary
