#pragma once
// The library's Art-Net endpoint: the poll-answering node plus the DMX input
// store. It keeps the last accepted ArtDmx frame of each of the 256 universes
// (16 sub-nets of 16), hands fresh channel data to the host, remembers the
// console that sends the frames and sends the host's commands back to it in
// ArtCommand packets.
//
// Locks: the store lock guards the slots and the output rows while they are
// written; it is never held together with the transceiver's lock.

#include "artnet/art_dmx.h"
#include "lumeno/node.h"
#include "os/lock.h"
#include "os/log_context_fwd.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <vector>

class LumenoIn : public LumenoNet::Node {
    Q_OBJECT

public:
    // A host device is a sub-net, its ports are the sub-net's universes.
    static constexpr uint32_t kSubNets = LumenoHostApi::kDevices;
    static constexpr uint32_t kUniversesPerSubNet = LumenoHostApi::kPortsPerDevice;
    static constexpr uint32_t kUniverses = kSubNets * kUniversesPerSubNet;
    static constexpr uint32_t kChannels = LumenoHostApi::kChannels;

    struct UniverseSlot {
        // 1 when a frame was stored since the host last read the universe.
        uint8_t m_fresh = 0;
        // The last stored frame; a default one (Sequence 1) at first.
        ArtNet::ArtDmx m_frame;
    };

    // Does not start the transceiver.
    LumenoIn(QObject* parent, unsigned int startValue);
    // Stops the transceiver (joining the receive thread) before the store goes.
    ~LumenoIn() override;

    // On the receive thread. An ArtDmx (by OpCode alone) goes to its slot
    // unless its packet is shorter than the 18-byte header (traced) or its
    // Sequence is not 0 and equals the stored frame's; anything else is
    // traced and handed to the node.
    void Process(const ArtNet::Message& message, const unsigned int& fromIp) override;

    // The index is taken as 16-bit; above 255, or with a null data, 0 and
    // nothing written. Otherwise a fresh slot's 512 channel bytes are copied
    // to output row index (which stays valid for the life of the process),
    // data is set to that row, and the result is 1 when the row was refreshed
    // or the start value is 0 or 11, else 0.
    int GetDMXBuffer(int index, unsigned char** data);

    // The bytes in one ArtCommand packet to the console on the node's port.
    // False, with nothing sent, before any frame was stored, for a length
    // (taken as 16-bit) above the packet's data area, or when the send fails.
    bool SendCommand(const unsigned char* bytes, int length);

    // The sender of the last stored frame, host order; 0 before any.
    uint32_t GetConsoleAddressForTesting() const { return m_consoleAddress.load(); }

    // "Lumeno", the library's own context; every level on.
    static Os::Log::Context& GetLogContext();

private:
    // Stores the frame in its slot under the store lock, unless it repeats
    // the stored Sequence.
    void Store(const ArtNet::Message& message, uint32_t fromIp);

    Os::CriticalSection m_storeLock;
    // [sub-net][universe]; every slot is made here and never added or removed.
    std::vector<std::vector<UniverseSlot>> m_store;
    // Written on the receive thread under the store lock, read without it.
    std::atomic<uint32_t> m_consoleAddress{0};
};
