#include "lumeno_in.h"

#include "artnet/art_command.h"
#include "artnet/universe_address.h"
#include "os/log.h"

#include <cstring>

namespace {

// With the start value 0 or this one the host always hears of data.
constexpr uint32_t kAlwaysReportValue = 11;

// What the host reads: row i holds the channels last handed out for universe
// index i. Static, so that its rows outlive any application object.
uint8_t g_output[LumenoIn::kUniverses][LumenoIn::kChannels];

// The host interface defines a port's channels on its own (a host includes
// it with nothing of the Art-Net layer's); a port is one whole universe.
static_assert(LumenoIn::kChannels == ArtNet::ArtDmx::kMaxChannels, "a port holds a whole ArtDmx frame's channels");
static_assert(ArtNet::ArtDmx::kDataCapacity >= LumenoIn::kChannels, "a frame's buffer holds a port's channels");

struct Dotted {
    uint32_t ip;
};

kiv::text<char>& operator<<(kiv::text<char>& text, const Dotted& address)
{
    return text.append_ip(address.ip);
}

} // namespace

Os::Log::Context& LumenoIn::GetLogContext()
{
    static Os::Log::Context context("Lumeno", Os::Log::kEveryLevel);
    return context;
}

LumenoIn::LumenoIn(QObject* parent, unsigned int startValue)
    : LumenoNet::Node(parent, startValue),
      m_store(kSubNets, std::vector<UniverseSlot>(kUniversesPerSubNet))
{
}

LumenoIn::~LumenoIn()
{
    Stop();
}

void LumenoIn::Process(const ArtNet::Message& message, const unsigned int& fromIp)
{
    const uint16_t opCode = message.GetOpCode();
    if (opCode == ArtNet::Message::kOpDmx) {
        Store(message, fromIp);
        return;
    }
    OS_LOG(GetLogContext(), Os::Log::kDetail, "Message " << opCode << " " << Dotted{fromIp});
    LumenoNet::Node::Process(message, fromIp);
}

void LumenoIn::Store(const ArtNet::Message& message, uint32_t fromIp)
{
    // Without its SubUni and Sequence bytes a datagram names no universe;
    // the zeros in their place would overwrite universe 0.
    if (message.GetPacketLength() < ArtNet::ArtDmx::kHeaderSize) {
        OS_LOG(GetLogContext(), Os::Log::kDetail,
               "Short ArtDmx of " << message.GetPacketLength() << " bytes from " << Dotted{fromIp});
        return;
    }
    const ArtNet::ArtDmx frame(message);
    // Both nibbles of the SubUni byte, so always within the store.
    const ArtNet::UniverseAddress address = frame.GetUniverseAddress();
    const uint8_t sequence = frame.GetSequence();

    Os::Key key(m_storeLock);
    UniverseSlot& slot = m_store[address.GetSubNetIndex()][address.GetUniverseIndex()];
    if (sequence != 0 && sequence == slot.m_frame.GetSequence())
        return;
    slot.m_frame = frame;
    // A copy carries only the packet's bytes; what lies beyond the datagram
    // reads as zero, never as an earlier frame's channels.
    const uint32_t length = frame.GetPacketLength();
    if (length < ArtNet::Message::kBufferSize)
        std::memset(slot.m_frame.GetBuffer() + length, 0, ArtNet::Message::kBufferSize - length);
    slot.m_fresh = 1;
    m_consoleAddress.store(fromIp);
}

int LumenoIn::GetDMXBuffer(int index, unsigned char** data)
{
    const uint16_t universe = static_cast<uint16_t>(index);
    if (universe >= kUniverses || data == nullptr)
        return 0;
    const uint32_t startValue = GetOemCode();
    int result = startValue == 0 || startValue == kAlwaysReportValue ? 1 : 0;

    Os::Key key(m_storeLock);
    UniverseSlot& slot = m_store[universe / kUniversesPerSubNet][universe % kUniversesPerSubNet];
    if (slot.m_fresh != 0) {
        slot.m_fresh = 0;
        // The whole data area, whatever the frame's Length says.
        std::memcpy(g_output[universe], slot.m_frame.GetData(), kChannels);
        result = 1;
    }
    *data = g_output[universe];
    return result;
}

bool LumenoIn::SendCommand(const unsigned char* bytes, int length)
{
    const uint32_t console = m_consoleAddress.load();
    if (console == 0)
        return false;
    const uint16_t size = static_cast<uint16_t>(length);
    if (size > ArtNet::ArtCommand::kMaxDataLength || (bytes == nullptr && size != 0))
        return false;
    ArtNet::ArtCommand command;
    command.SetDataLength(size);
    if (size != 0)
        command.SetData(bytes, size);
    // Without the store lock: Transmit takes the transceiver's.
    return Transmit(command, console);
}
