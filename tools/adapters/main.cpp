// lumeno-adapters: the machine's network adapters as the library sees them.
// For each protocol the adapter list, and for each adapter every field of
// its snapshot with its live state and counters, as a diagnostics report
// shows them.

#include "command_line.h"

#include "kivlib/text.h"
#include "os/adapter_list.h"
#include "os/platform.h"
#include "os/network_adapter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Os::NetworkAdapter;

// Starts one field line with four spaces of indent, the name and a colon; the caller writes the
// value and the closing newline.
void Field(kiv::text<char>& out, const char* name)
{
    out << "    " << name << ": ";
}

void Ip(kiv::text<char>& out, const char* name, uint32_t ip)
{
    Field(out, name);
    out.append_ip(ip);
    out << "\n";
}

void Counter(kiv::text<char>& out, const char* name, uint32_t value)
{
    Field(out, name);
    out << value << "\n";
}

// Writes one adapter as a two-space "Adapter <name>" header line followed by its fields at four
// spaces, in a fixed order.
void Report(kiv::text<char>& out, const NetworkAdapter& adapter)
{
    // The state is read before the counters, as the diagnostics report does.
    const NetworkAdapter::State state = adapter.GetState();
    const NetworkAdapter::Statistics s = adapter.GetStatistics();
    out << "  Adapter " << adapter.GetName() << "\n";
    Field(out, "Description");
    out << adapter.GetDescription() << "\n";
    Field(out, "Type");
    out << NetworkAdapter::TypeToString(adapter.GetType()) << "\n";
    Field(out, "MAC Address");
    out << NetworkAdapter::MacToString(adapter.GetMac()) << "\n";
    Ip(out, "IP Address", adapter.GetIp());
    Ip(out, "Netmask", adapter.GetNetmask());
    Ip(out, "Gateway", adapter.GetGateway());
    Ip(out, "DNS", adapter.GetDns());
    Field(out, "Origin");
    out << NetworkAdapter::OriginToString(adapter.GetOrigin()) << "\n";
    Field(out, "State");
    // Prints the state captured at the top rather than reading it again, so state and counters
    // come from the same moment.
    out << NetworkAdapter::StateToString(state) << "\n";
    Counter(out, "Link Speed", s.m_linkSpeed);
    Counter(out, "Bytes Received", s.m_bytesReceived);
    Counter(out, "Unicast Packets Received", s.m_unicastPacketsReceived);
    Counter(out, "Receive Errors", s.m_receiveErrors);
    Counter(out, "Receive Discards", s.m_receiveDiscards);
    Counter(out, "Bytes Sent", s.m_bytesSent);
    Counter(out, "Unicast Packets Sent", s.m_unicastPacketsSent);
    Counter(out, "Send Errors", s.m_sendErrors);
    Counter(out, "Send Discards", s.m_sendDiscards);
}

} // namespace

int main(int argc, char** argv)
{
    LumenoTool::CommandLine line("lumeno-adapters",
                                 "Lists the machine's network adapters as the library sees them, for "
                                 "protocols 0 and 1, with every field of their snapshots.");
    // When parsing fails or tells the tool to stop, the parser's exit code is returned before any
    // adapter is listed.
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    // Each protocol gets its own query and its own report block, in this order.
    const Os::AdapterProtocol protocols[] = {Os::AdapterProtocol::Console, Os::AdapterProtocol::ArtNet};
    for (Os::AdapterProtocol protocol : protocols) {
        const std::vector<NetworkAdapter> list = Os::Platform().GetAdapterList(protocol);
        kiv::text<char> out(4096);
        // The count picks the noun: one adapter gives "1 adapter", while zero or two give "0
        // adapters" or "2 adapters".
        out << "Protocol " << static_cast<uint32_t>(protocol) << ": " << static_cast<uint32_t>(list.size())
            << (list.size() == 1 ? " adapter\n" : " adapters\n");
        for (const NetworkAdapter& adapter : list)
            Report(out, adapter);
        // Writes exactly size() bytes, and each protocol's block goes out before the next list is
        // fetched.
        std::fwrite(out.c_str(), 1, out.size(), stdout);
    }
    // Returns 0 even when a protocol has no adapters, since an empty list still prints its count
    // line.
    return 0;
}
