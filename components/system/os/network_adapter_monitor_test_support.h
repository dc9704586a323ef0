#pragma once
// Monitors for tests: built apart from the process-wide one, with the bind
// test replaced and the polls gated, and looked into.

#include "kivlib/string.h"
#include "os/network_adapter.h"
#include "os/network_adapter_monitor.h"

#include <functional>
#include <map>
#include <memory>

namespace Os {
namespace test_support {

struct MonitorHooks {
    // Takes the place of the socket bind test when set.
    std::function<bool(const NetworkAdapter&)> bindTest;
    // True: every poll waits until StepPoll releases it, in place of the
    // second between two polls.
    bool gatedPolls = false;
};

class MonitorAccess {
public:
    using Entry = NetworkAdapterMonitor::AdapterEntry;

    static std::unique_ptr<NetworkAdapterMonitor> Make(const MonitorHooks& hooks);
    static std::map<kiv::wstring, Entry> CopyEntries(const NetworkAdapterMonitor& monitor);
    static bool HasThread(const NetworkAdapterMonitor& monitor);
    // Gated monitors: waits until a thread is at the gate, lets one poll run
    // and waits until it has finished, its deliveries included. False when
    // either wait took longer than a minute.
    static bool StepPoll(NetworkAdapterMonitor& monitor);
};

} // namespace test_support
} // namespace Os
