#pragma once
// Test support: adapter and interface tables a test scripts, installed with
// Os::SetAdapterSourceForTesting. The tables are read from whichever thread
// asks (a monitor polls from its own) while the test changes them, so every
// access takes the source's lock.

#include "os/network_adapter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Os {
namespace test_support {

// One adapter of the scripted tables: its adapter-table entry and its
// interface row.
struct ScriptedAdapter {
    AdapterEntry entry;
    InterfaceRow row;
    // False: in neither table, as if unplugged.
    bool present = true;
    // False: the interface table has no row of it.
    bool hasRow = true;
    // What a monitor's bind test is told of it.
    bool bindable = true;
};

// Copies as many bytes as the field holds; the length of them all, which a
// table may report above the field's size.
template <size_t N>
uint32_t CopyAddress(uint8_t (&field)[N], const std::vector<uint8_t>& bytes)
{
    std::copy_n(bytes.begin(), std::min(bytes.size(), N), field);
    return static_cast<uint32_t>(bytes.size());
}

// An adapter at ip/mask whose row has its index, type and hardware address
// and is operational.
inline ScriptedAdapter MakeScriptedAdapter(const std::string& name, const std::string& description, uint32_t type,
                                           const std::vector<uint8_t>& mac, uint32_t index, const std::string& ip,
                                           const std::string& mask)
{
    ScriptedAdapter adapter;
    adapter.entry.m_name = name;
    adapter.entry.m_description = description;
    adapter.entry.m_type = type;
    adapter.entry.m_addressLength = CopyAddress(adapter.entry.m_address, mac);
    adapter.entry.m_ipAddress = ip;
    adapter.entry.m_ipMask = mask;
    adapter.entry.m_index = index;
    adapter.row.m_index = index;
    adapter.row.m_type = type;
    adapter.row.m_physicalAddressLength = CopyAddress(adapter.row.m_physicalAddress, mac);
    adapter.row.m_operStatus = OperStatus::Operational;
    return adapter;
}

// The link speed and the eight counters in the row's order: received bytes,
// unicast packets, errors, discards, then the same sent.
inline void SetRowCounters(InterfaceRow& row, uint32_t speed, const std::array<uint32_t, 8>& counters)
{
    row.m_speed = speed;
    row.m_inOctets = counters[0];
    row.m_inUcastPkts = counters[1];
    row.m_inErrors = counters[2];
    row.m_inDiscards = counters[3];
    row.m_outOctets = counters[4];
    row.m_outUcastPkts = counters[5];
    row.m_outErrors = counters[6];
    row.m_outDiscards = counters[7];
}

// Serves the present adapters in their order, and in the interface table
// their rows followed by the rows that belong to no adapter.
class ScriptedAdapterSource : public AdapterSource {
public:
    // Replaces every adapter; the read count starts afresh and a pending drop
    // is forgotten.
    void SetAdapters(std::vector<ScriptedAdapter> adapters)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_adapters = std::move(adapters);
        m_adapterReads = 0;
        m_dropped.reset();
    }

    // Replaces the adapter of that name, else appends it.
    void Add(const ScriptedAdapter& adapter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ScriptedAdapter* same = Find(adapter.entry.m_name);
        if (same != nullptr)
            *same = adapter;
        else
            m_adapters.push_back(adapter);
    }

    // Replaces the rows that belong to no adapter.
    void SetRows(std::vector<InterfaceRow> rows)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows = std::move(rows);
    }

    // Changes the first adapter of that name; std::out_of_range when there is
    // none.
    void Change(const std::string& name, const std::function<void(ScriptedAdapter&)>& change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ScriptedAdapter* adapter = Find(name);
        if (adapter == nullptr)
            throw std::out_of_range("no scripted adapter " + name);
        change(*adapter);
    }

    void SetOperStatus(const std::string& name, uint32_t status)
    {
        Change(name, [status](ScriptedAdapter& adapter) { adapter.row.m_operStatus = status; });
    }

    // False for a name no adapter has.
    bool IsBindable(const std::u16string& name) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const ScriptedAdapter& adapter : m_adapters) {
            if (std::u16string(adapter.entry.m_name.begin(), adapter.entry.m_name.end()) == name)
                return adapter.bindable;
        }
        return false;
    }

    unsigned AdapterReads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_adapterReads;
    }

    // False when the adapter table was read fewer than count times in all
    // before the time ran out.
    bool WaitForAdapterReads(unsigned count, std::chrono::seconds patience)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_read.wait_for(lock, patience, [&] { return m_adapterReads >= count; });
    }

    // What the reads return; they hand out the tables either way.
    void SetAdapterReadResult(bool result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_adaptersRead = result;
    }
    void SetRowReadResult(bool result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rowsRead = result;
    }

    // Every read throws std::bad_alloc, as when the tables find no memory.
    void ThrowOnRead()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throw = true;
    }

    // Every adapter-table read after the first lacks the adapter of that
    // name; its row stays.
    void DropAfterFirstRead(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dropped.emplace(name);
    }

    bool ReadAdapters(std::vector<AdapterEntry>& entries) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_throw)
            throw std::bad_alloc();
        const bool dropping = m_adapterReads++ > 0 && m_dropped.has_value();
        m_read.notify_all();
        entries.clear();
        for (const ScriptedAdapter& adapter : m_adapters) {
            if (adapter.present && !(dropping && adapter.entry.m_name == *m_dropped))
                entries.push_back(adapter.entry);
        }
        return m_adaptersRead;
    }

    bool ReadInterfaceTable(std::vector<InterfaceRow>& rows) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_throw)
            throw std::bad_alloc();
        rows.clear();
        for (const ScriptedAdapter& adapter : m_adapters) {
            if (adapter.present && adapter.hasRow)
                rows.push_back(adapter.row);
        }
        rows.insert(rows.end(), m_rows.begin(), m_rows.end());
        return m_rowsRead;
    }

private:
    ScriptedAdapter* Find(const std::string& name)
    {
        const auto found = std::find_if(m_adapters.begin(), m_adapters.end(),
                                        [&](const ScriptedAdapter& adapter) { return adapter.entry.m_name == name; });
        return found == m_adapters.end() ? nullptr : &*found;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_read;
    std::vector<ScriptedAdapter> m_adapters;
    std::vector<InterfaceRow> m_rows;
    unsigned m_adapterReads = 0;
    std::optional<std::string> m_dropped;
    bool m_adaptersRead = true;
    bool m_rowsRead = true;
    bool m_throw = false;
};

} // namespace test_support
} // namespace Os
