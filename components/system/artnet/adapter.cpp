/*
 * Keeps the name of the Art-Net adapter for the whole process and turns it into a fresh
 * Os::NetworkAdapter each time Get is called. Set stores the name. Get and Initialize both read it
 * back through StoredName, and Report uses Get to fill a diagnostics node. A static ReportSource
 * object registers Report with the diagnostics manager during static initialization, so no caller
 * has to register it. Logging goes to a child of the Art-Net log context.
 */
#include "artnet/adapter.h"

#include "artnet/artnet_log.h"
#include "kivlib/string.h"
#include "kivlib/text.h"
#include "kivlib/trap.h"
#include "os/diagnostics.h"
#include "os/log.h"
#include "os/platform.h"

namespace ArtNet {
namespace Adapter {
namespace {

// Function-static, so that a Set from another component's start-up code
// cannot come before it exists.
std::u16string& StoredName()
{
    static std::u16string name;
    return name;
}

// Diagnostics node names and values take std::string, so adapter names and descriptions are
// converted from UTF-16 through kiv::string.
std::string Narrow(const std::u16string& text)
{
    return kiv::string<char>(text);
}

std::string Dotted(uint32_t ip)
{
    kiv::text<char> text(16);
    text.append_ip(ip);
    return text.c_str();
}

// The owner of the report's source. Its one object is built at load, in this
// file, which the transceiver always pulls into a link through Get: a source
// in a file of its own would be dropped from a static library.
class ReportSource {
public:
    ReportSource() : m_func(this, &ReportSource::Fill)
    {
        // A failed registration traps during static initialization, before main runs. The tests
        // look the source up under this name.
        KIV_TRAP_IF(!Os::Diagnostics::Manager::Get( ).Register( m_func, "Quendal!Adapter" ));
    }
    ReportSource(const ReportSource&) = delete;
    ReportSource& operator=(const ReportSource&) = delete;

    bool Fill(Os::Diagnostics::Node& node) { return Report(node); }

    const Os::Diagnostics::Func& GetFunc() const { return m_func; }

private:
    Os::Diagnostics::Functor<ReportSource> m_func;
};

// Constructing this object at load is what registers the report.
ReportSource g_reportSource;

} // namespace

void Set(const std::u16string& name)
{
    StoredName() = name;
}

Os::NetworkAdapter Get()
{
    const std::u16string& name = StoredName();
    // The trace for an empty name is at the detail level, which this file's context switches off.
    // An unknown name is not logged here at all.
    if (name.empty())
        OS_LOG(GetLogContext(), Os::Log::kDetail, "Art-Net adapter has not been set");
    return Os::NetworkAdapter(name);
}

bool Initialize()
{
    if (!Os::Platform().RequiresArtNetAdapter())
        return true;
    // This builds the adapter directly instead of calling Get, so an empty name adds no detail
    // trace. An empty name and an unknown name both yield an adapter with an empty name, so both
    // fail.
    if (!Os::NetworkAdapter(StoredName()).GetName().empty())
        return true;
    OS_LOG(GetLogContext(), Os::Log::kError, "Adapter initialization failed");
    return false;
}

bool Report(Os::Diagnostics::Node& node)
{
    using Os::NetworkAdapter;
    const NetworkAdapter adapter = Get();
    if (adapter.GetName().empty())
        return false;

    // Every value is written with kind 1, and the tests check this for each key.
    constexpr uint16_t kind = 1;
    // On an empty node, Find yields a new child, so the report sits in a single child named after
    // the adapter, such as "Ethernet 2".
    Os::Diagnostics::Node& report = node.Find(Narrow(adapter.GetName()));
    const auto set = [&report](const char* key, const std::string& value) { report.Find(key).SetValue(value, kind); };
    set("Description", Narrow(adapter.GetDescription()));
    set("Type", NetworkAdapter::TypeToString(adapter.GetType()));
    set("MAC Address", NetworkAdapter::MacToString(adapter.GetMac()));
    set("IP Address", Dotted(adapter.GetIp()));
    set("Netmask", Dotted(adapter.GetNetmask()));
    set("Gateway", Dotted(adapter.GetGateway()));
    set("DNS", Dotted(adapter.GetDns()));
    set("Origin", NetworkAdapter::OriginToString(adapter.GetOrigin()));
    set("State", NetworkAdapter::StateToString(adapter.GetState()));
    // Read after the state, in one call.
    const NetworkAdapter::Statistics counters = adapter.GetStatistics();
    set("Link Speed", std::to_string(counters.m_linkSpeed));
    set("Bytes Received", std::to_string(counters.m_bytesReceived));
    set("Packets Received", std::to_string(counters.m_unicastPacketsReceived));
    set("Packet Receive Errors", std::to_string(counters.m_receiveErrors));
    set("Packet Receive Drops", std::to_string(counters.m_receiveDiscards));
    set("Bytes Transmitted", std::to_string(counters.m_bytesSent));
    set("Packets Transmitted", std::to_string(counters.m_unicastPacketsSent));
    set("Packet Transmit Errors", std::to_string(counters.m_sendErrors));
    set("Packet Transmit Drops", std::to_string(counters.m_sendDiscards));
    return true;
}

const Os::Diagnostics::Func& GetReportSource()
{
    return g_reportSource.GetFunc();
}

Os::Log::Context& GetLogContext()
{
    static Os::Log::Context context("Adapter", ArtNet::GetLogContext(), Os::Log::kEveryLevelButDetail);
    return context;
}

} // namespace Adapter
} // namespace ArtNet
