// The programmer-command exports: each builds its MIDI system-exclusive
// message on the stack and hands it to the input store, which sends it to the
// console in an ArtCommand packet.

#include "host_interface.h"
#include "library_lifecycle.h"
#include "lumeno_in.h"
#include "sysex.h"

#include "os/log.h"

namespace {

using LumenoHost::Guarded;

// 1 when the application exists and the store sent the bytes.
int Send(const uint8_t* bytes, uint32_t length)
{
    LumenoHost::ApplicationHold hold;
    LumenoHost::RunningApplication* application = hold.Get();
    if (application == nullptr)
        return 0;
    return application->GetInput().SendCommand(bytes, static_cast<int>(length)) ? 1 : 0;
}

int SendShort(uint8_t command)
{
    uint8_t message[kSysexShortLength];
    SysexBuildShort(message, command);
    return Send(message, kSysexShortLength);
}

int SendFixture(uint8_t command, int fixture)
{
    uint8_t message[kSysexFixtureLength];
    SysexBuildFixture(message, command, fixture);
    return Send(message, kSysexFixtureLength);
}

} // namespace

// With their declarations' C linkage, as the other exports.
extern "C" {

int ClearProgrammer()
{
    return Guarded("ClearProgrammer", 0, [] { return SendShort(kSysexClearProgrammer); });
}

int SelectNone()
{
    return Guarded("SelectNone", 0, [] { return SendShort(kSysexSelectNone); });
}

int SelectFixture(int fixture)
{
    return Guarded("SelectFixture", 0, [&] { return SendFixture(kSysexSelectFixture, fixture); });
}

int DeselectFixture(int fixture)
{
    return Guarded("DeselectFixture", 0, [&] { return SendFixture(kSysexDeselectFixture, fixture); });
}

int KnockoutFixture(int fixture)
{
    return Guarded("KnockoutFixture", 0, [&] { return SendFixture(kSysexKnockoutFixture, fixture); });
}

int SetFixtureIntensity(int fixture, int level)
{
    return Guarded("SetFixtureIntensity", 0, [&] {
        uint8_t message[kSysexParameterLength];
        SysexBuildParameter(message, fixture, kSysexIntensity, level);
        return Send(message, kSysexParameterLength);
    });
}

int SetFixturePanTilt(int fixture, int pan, int tilt)
{
    return Guarded("SetFixturePanTilt", 0, [&] {
        uint8_t message[kSysexParameterLength];
        SysexBuildParameter(message, fixture, kSysexPan, pan);
        // The pan message's outcome does not show in the result.
        Send(message, kSysexParameterLength);
        SysexBuildParameter(message, fixture, kSysexTilt, tilt);
        return Send(message, kSysexParameterLength);
    });
}

void SendMIDI(unsigned short, int, int length, const unsigned char* bytes)
{
    Guarded("SendMIDI", [&] {
        OS_LOG(LumenoIn::GetLogContext(), Os::Log::kDetail, "SendMIDI len" << length);
        // The host's bytes as they are; the store refuses what does not fit
        // one packet.
        LumenoHost::ApplicationHold hold;
        if (LumenoHost::RunningApplication* application = hold.Get())
            application->GetInput().SendCommand(bytes, length);
    });
}

} // extern "C"
