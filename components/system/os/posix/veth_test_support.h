#pragma once
// Test support: a veth pair that a socket test makes in its private network
// (see private_network_test_support.h) and the ip(8) steps it moves it with.

#include "os/network_adapter.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace Os {
namespace test_support {

// Runs a shell command; true when it exits with 0.
inline bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Waits until the adapter of that name is in that state; false when the
// deadline passes first.
inline bool WaitForAdapterState(const std::u16string& name, NetworkAdapter::State state,
                                std::chrono::steady_clock::duration timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (NetworkAdapter(name).GetState() != state) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The links name and peer, joined, deleted with the object when it made
// them.
class VethPair {
public:
    VethPair(std::string name, std::string peer) : m_name(std::move(name)), m_peer(std::move(peer)) {}
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;
    ~VethPair()
    {
        if (m_created)
            Shell("ip link del " + m_name);
    }

    // Makes the pair, first dropping a link of that name left by an earlier
    // run; false when there is no right to make it.
    bool Create()
    {
        Shell("ip link del " + m_name + " 2>/dev/null");
        m_created = Shell("ip link add " + m_name + " type veth peer name " + m_peer);
        return m_created;
    }

    // Gives each end its address ("" for none, as "198.18.0.1/24") and
    // brings both up; false when a step fails.
    bool Configure(const std::string& address, const std::string& peerAddress)
    {
        return AddAddress(m_name, address) && AddAddress(m_peer, peerAddress) &&
               Shell("ip link set " + m_name + " up") && Shell("ip link set " + m_peer + " up");
    }

private:
    static bool AddAddress(const std::string& link, const std::string& address)
    {
        return address.empty() || Shell("ip addr add " + address + " dev " + link);
    }

    std::string m_name;
    std::string m_peer;
    bool m_created = false;
};

} // namespace test_support
} // namespace Os
