/*
 * Reads the kernel's UDP counters from /proc/net/snmp, where one "Udp:" line of names is followed
 * by one "Udp:" line of values, and pairs them word by word into a map. Delta subtracts two such
 * snapshots.
 */
#include "udp_counters.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace BenchLibrary {

UdpFigures UdpCounters()
{
    UdpFigures counters;
    std::ifstream file("/proc/net/snmp");
    std::string names;
    std::string values;
    // The first Udp: line holds the names and the second the values; an unreadable file leaves
    // both empty.
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, 4, "Udp:") != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        values = line;
        break;
    }
    std::istringstream nameWords(names);
    std::istringstream valueWords(values);
    std::string name;
    std::string value;
    nameWords >> name; // "Udp:"
    valueWords >> value;
    while (nameWords >> name && valueWords >> value)
        counters[name] = std::strtoull(value.c_str(), nullptr, 10);
    return counters;
}

uint64_t Delta(const UdpFigures& before, const UdpFigures& after, const char* name)
{
    const auto b = before.find(name);
    const auto a = after.find(name);
    // Returning 0 here keeps the unsigned subtraction from wrapping.
    if (b == before.end() || a == after.end() || a->second < b->second)
        return 0;
    return a->second - b->second;
}

} // namespace BenchLibrary
