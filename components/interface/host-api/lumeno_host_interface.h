#pragma once
// The host interface of liblumeno.so in one place: its numbers, the records
// the host and the library share, and the 34 C exports. The library declares
// its exports from this table, its version script is written from it, and a
// host looks them up by it, so a changed signature fails the build, not a
// host. Plain C++: a host includes it with nothing else of the library's.

#include <cstddef>
#include <cstdint>

namespace LumenoHostApi {

// The host sees kDevices devices (1 to 16) of kPortsPerDevice ports (0 to
// 15); device d, port p is Art-Net sub-net d - 1, universe p, universe index
// (d - 1) * 16 + p.
constexpr uint32_t kDevices = 16;
constexpr uint32_t kPortsPerDevice = 16;
constexpr uint32_t kUniverses = kDevices * kPortsPerDevice;
// The channels of one port, a whole DMX universe (the most an ArtDmx frame
// carries), whatever length the console's frame gives.
constexpr uint32_t kChannels = 512;
// The UDP port the library's node listens on and sends to.
constexpr uint16_t kArtNetPort = 6447;

// What GetPortBuffer hands out: kChannels bytes of one port's channels.
struct PortBuffer {
    uint32_t size;
    unsigned char* data;
};

// One record of the host's detection list; every byte is shared with the
// host, so the layout is fixed (358 bytes). The texts are NUL-terminated.
struct DetectEntry {
    uint16_t id;
    char name[33];
    char description[33];
    // The device number, 1 to 16, in decimal.
    char port[33];
    uint8_t configuration[256];
    uint8_t padding;
};

static_assert(sizeof(DetectEntry) == 358, "DetectEntry is 358 bytes");
static_assert(offsetof(DetectEntry, name) == 2, "name at 2");
static_assert(offsetof(DetectEntry, description) == 35, "description at 35");
static_assert(offsetof(DetectEntry, port) == 68, "port at 68");
static_assert(offsetof(DetectEntry, configuration) == 101, "configuration at 101");
static_assert(offsetof(DetectEntry, padding) == 357, "padding at 357");

// The host's detection list: a signed 32-bit count, then the entries back to
// back. StartDetect writes kDevices entries; the host's list must have room
// for them.
struct DetectList {
    int32_t count;
    DetectEntry entries[kDevices];
};

static_assert(offsetof(DetectList, entries) == 4, "entries follow the count");

} // namespace LumenoHostApi

// ---- What each export does, from which thread, and for how long ----
//
// For all of them:
// - Any host thread may call any export at any time, several at once; the
//   host needs no lock of its own around them. An export that waits for a
//   lock of the library's, or for the network, says so below.
// - No exception leaves an export: one thrown inside is logged and the
//   export answers as it does when it fails ("0 when it fails" below).
// - "Running": started by StartDetectExt or Connect, with the application
//   built, until Shutdown or dlclose. A start whose build failed (logged)
//   leaves the library not running, and nothing to shut down: the next start
//   tries again.
// - The running callback runs on the library's own thread "LumenoMain". From
//   there StartDetectExt and Connect start nothing and Shutdown is ignored;
//   every other export works as on a host thread.
// - The library's threads carry their names in the system too, where gdb,
//   top -H and /proc/<pid>/task/*/comm show them: "LumenoMain" (whose log
//   lines call it "Main"), "ArtNetThread" (the node's receive thread) and
//   "AdapterMonitor".
// - A child that the host forked while the library ran gets no data and
//   sends nothing: the data and command exports answer as when not running,
//   StartDetectExt, Connect and Shutdown do nothing, and nothing is logged.
//   A child forked while the library is stopped starts it as any process.
//   A fork waits up to a second for the library's locks that other threads
//   hold; a child whose fork found one held longer counts as forked while
//   the library ran.
// - Once the process has begun to exit (exit(), a return from main) the
//   library stops and starts no more; the exports then answer as when not
//   running and log nothing, and Shutdown does nothing.
// - At exit the library's thread has 5 s to end; past them it is left
//   running to the process's end, and so are the library's threads on an
//   exit from the running callback, or from a signal handler that broke into
//   an export or a dlclose on that thread (see the README).
// - The library's own threads block every asynchronous signal, so a signal
//   sent to the process reaches a host thread; only a fault (SIGSEGV, SIGBUS,
//   SIGFPE, SIGILL, SIGTRAP, SIGSYS) stays on the thread that raised it.
// - A pointer the host passes is used during the call only and never kept,
//   but for the running callback. A pointer the library hands out (a port's
//   PortBuffer, a channel row, a branding text) points into the library's
//   static memory: Shutdown leaves it valid; it is valid until dlclose of
//   the library, and not after. At dlclose no thread may be inside an export.
//
// -- Detection and connection --
//
// Init(): does nothing.
//
// StartDetect(id, list): fills the host's detection list unless its count
// is above 0, when the list is left as it is. Filling writes kDevices entries
// (id; name "Tessmark III Network"; description "Tessmark III DP"; port "1"
// to "16"; configuration all zero; the bytes after a text's NUL and the
// padding byte keep theirs), then the count kDevices. The list is read and
// written byte by byte: it may sit at any address, but needs room for
// kDevices entries (sizeof(DetectList) bytes). A null list is not touched.
// Answers 1, always (also when it failed part-way). Starts nothing, takes
// no lock, does not block.
//
// ContinueDetect(): answers 0, always; does nothing.
//
// StartDetectExt(value): starts the library. Answers 1, always.
// - Its thread "LumenoMain" makes the Os layer, a Qt application of its own
//   when the host has none (a Qt host makes its own first; see the README),
//   and the application.
// - The application takes the first Art-Net adapter and starts the node on
//   kArtNetPort.
// - The running callback tells that the application runs, not that the node
//   listens. Without an adapter, or when the node cannot open or bind its
//   socket (kArtNetPort taken, no descriptor left), the callback comes all
//   the same and the node never listens.
// - Nothing retries then until the next start. A host tells by the log
//   ("Bind error to address ..." for the socket, "No valid adapter for
//   LumenoNet found" for the adapter) and by frames that never come.
// The start value:
// - The first call that goes on to start (not one of those below that do
//   nothing) keeps its value for the life of the loaded library.
// - Every later start (after a Shutdown) runs with it, whatever it passes;
//   only dlclose forgets it.
// - Connect passes 11.
// - With 0 or 11, GetDMXBuffer answers 1 and GetPortBuffer 512 on every
//   call while the library runs, fresh data or not.
// - The node's poll replies carry the value's low 16 bits as their OEM code.
// When it starts nothing:
// - It does nothing when the library runs already.
// - It does nothing and returns at once on the library thread (from the
//   running callback), in a child forked while the library ran, and once the
//   process has begun to exit or to unload the library.
// - A thread that cannot be made, or a build that fails, is logged, and the
//   next call tries again.
// How long it blocks (the wait has no bound of its own):
// - First for a start or a Shutdown under way on another host thread (the
//   start/stop lock; a Shutdown takes as long as the threads take to end).
// - Then until the new thread has recorded its application or given up:
//   milliseconds as a rule, up to 5 s more while another copy of the library
//   in the process holds the claim on the Qt application.
// - The running callback comes only after that, on the library thread, and
//   may run before this call has returned.
//
// Connect(entry, unused): StartDetectExt(11), with all it waits for (a
// library started first with another value keeps that one), and answers
// the device that entry names. entry points at one DetectEntry (no
// alignment needed), of which only the port field is read, at most its 33
// bytes, NUL-terminated or not. It is read as a 32-bit strtoul reads base
// 10: white space first, an optional sign, then digits up to the first other
// byte; a magnitude above 4294967295 reads as 4294967295 whatever the sign,
// and a negative number is negated in 32 bits ("-4294967295" reads as 1,
// "-5" as 4294967291). A number 1 to 16 is the answer; any other number or
// text ("Dummy" too) or a null entry answers 0xFFFF. The answer does not
// tell whether the library started. The int* is neither read nor written.
// 0xFFFF when it fails. From the running callback it answers the device and
// starts nothing.
//
// Disconnect(): does nothing; the library runs on until Shutdown.
//
// SetRunningCallback(callback): the function a start calls once it runs;
// null for none. Takes no lock, does not block. Called once per start that
// built its application (whether or not its node listens; see
// StartDetectExt), with 1, on the library thread "LumenoMain", after
// that start's StartDetectExt has stopped waiting; never with another value,
// and not at a stop. The callback called is the one set when that start's
// StartDetectExt returns; one set later is for the next start. Its code must stay callable until the Shutdown of every start it
// was set for has returned. It must return and throw nothing: the library's
// event loop, and a Shutdown on another thread, wait for it; DMX input is
// received meanwhile on the receive thread.
//
// Shutdown(): ShutdownOB(1).
//
// ShutdownOB(unused): stops the library. In this order:
// - It stops the node, joining its receive thread.
// - It ends the library's event loop and joins "LumenoMain", which waits for
//   the holds of exports under way on other threads, deletes the application
//   and the Qt application it made, and shuts the Os layer down.
// Once it returns:
// - No thread of the library's runs.
// - GetDMXBuffer, GetPortBuffer and the commands answer 0.
// - The pointers handed out stay valid.
// - A later start starts anew with the kept value.
// When it stops nothing:
// - It does nothing when the library is not started, in a child forked
//   while the library ran, and once the process has begun to exit.
// - On the library thread (from the running callback) it is ignored, logged
//   ("Shutdown on the library thread is ignored") and returns at once.
// How long it blocks (milliseconds as a rule, with no bound):
// - For a start under way on another thread (the start/stop lock, which it
//   holds meanwhile).
// - Then until the threads have ended, a running callback returned and the
//   exports under way let go of the application.
// dlclose stops a library still running in the same way.
//
// -- Ports and channels --
//
// A port is a universe: device d (1 to 16), port p (0 to 15) is universe
// index (d - 1) * 16 + p, Art-Net sub-net d - 1, universe p.
//
// GetDevCaps(): 129, always. GetDriverCaps(): 270, always.
// GetVersionInfo(first, second): writes 108 to *first and 310 to *second,
// skipping a null one. They take no lock and do not block.
//
// GetNumPorts(device): 16 for a device 1 to 16, else 0.
// GetNumChannels(device, port): 512 for a device 1 to 16 and a port below
// 16 (a negative one too), else 0.
// GetPortCaps(device, port): 1 under the same condition, else 0.
// Constants: running or not, no lock, no wait.
//
// GetDMXBuffer(index, data): a universe's channels. 0 when it fails.
// - The index is taken as its low 16 bits.
// - With an index above 255, a null data, or while the library does not
//   run, it answers 0 and writes nothing.
// - Otherwise it sets *data to the universe's row of 512 channel bytes,
//   whatever it answers.
// - It answers 1 when a frame for that universe was stored since the last
//   call for it (of this export or GetPortBuffer, on any thread); it copies
//   that frame's channels into the row first.
// - Else it answers 0 and leaves the row as it was.
// - With the start value 0 or 11 it answers 1 on every call, whether or not
//   a console sends.
// What a frame gives:
// - The channels are the datagram's bytes after its 18-byte header; the
//   frame's Length field is not read.
// - A datagram of 18 + n bytes, n below 512, gives n channels; the rest of
//   the row reads 0. A datagram shorter than 18 bytes is no frame.
// - A frame whose Sequence is not 0 and equals that of its universe's last
//   stored frame is dropped.
// - So is, after each start, a universe's first frame if its Sequence is 1.
// The row:
// - It is all 0 until its first frame and keeps its channels over a Shutdown
//   and the next start.
// - It is the library's static memory, valid until dlclose, and the same as
//   the data of that port's PortBuffer.
// - Its bytes change whenever a call for its universe finds a fresh frame:
//   one read on a host thread while another thread calls for that universe
//   can mix two frames.
// - Write nothing into it.
// It blocks for microseconds, and never waits for the network:
// - for a shared hold on the application, which waits while the library
//   thread records or clears it at a start or a stop, or while 16 other
//   threads hold it;
// - for the input store's lock, which the receive thread holds to store one
//   frame.
//
// GetPortBuffer(device, port, out): a port's channels. A device outside 1 to
// 16, a port outside 0 to 15 or a null out answers 0. Otherwise it is
// GetDMXBuffer for the port's universe: where that answers 0, so does this,
// with *out left as it was; else *out is set to the port's PortBuffer and
// the answer is 512 (kChannels). With the start value 0 or 11 (Connect's)
// that is 512 on every call while the library runs, fresh data or not. A
// port's PortBuffer is the library's static record, valid until dlclose;
// every call hands out the same one, with size 512 and data the port's row,
// which never change; only the row's bytes do, as GetDMXBuffer says. Write
// nothing into either. 0 when it fails. Blocks as GetDMXBuffer, and the first
// time a port's record is filled, for a lock held just while one is filled.
//
// LockPortBuffer(): answers 0, always. UnlockPortBuffer(): answers -1,
// always. Neither locks anything: they do not keep the rows still.
//
// -- Programmer commands --
//
// Each sends MIDI system-exclusive messages, each in an ArtCommand packet,
// to the console: the sender of the last ArtDmx frame that the running
// library stored (any universe), on port kArtNetPort; to the adapter's
// directed broadcast address when that sender is the adapter's own address.
// 1 when the packet went out whole; 0 when the library does not run, when it
// has stored no ArtDmx frame since it started (no console is known; a frame
// dropped by the Sequence rule does not count), when the send failed or took
// more than 1 ms, or when it fails. Nothing is range checked: a fixture
// number keeps its low 14 bits, a pan or tilt value its low 14 bits, an
// intensity level its low 8 bits. Blocks for a hold on the application (as
// GetDMXBuffer), the node's lock (which its receive thread holds for each
// non-waiting receive, a reopen of the socket and an adapter change) and the
// send, which gives up after 1 ms.
//
// ClearProgrammer(): clears the console's programmer.
// SelectNone(): selects no fixture.
// SelectFixture(fixture), DeselectFixture(fixture), KnockoutFixture(fixture):
// adds a fixture to the selection, takes it out, knocks it out.
// SetFixtureIntensity(fixture, level): the fixture's intensity, 0 to 255.
// SetFixturePanTilt(fixture, pan, tilt): two messages, the pan's, then the
// tilt's; the answer is the tilt's alone: a pan that failed does not show.
//
// SendMIDI(unused, unused, length, bytes): the host's bytes as they are, in
// one ArtCommand packet to the console as above. The length is taken as its
// low 16 bits; above 1456, the packet's data area, or with null bytes and a
// length other than 0, nothing is sent; with 0, a packet without data. The
// bytes are copied before it returns. No answer: a host cannot tell whether
// it went out. It logs the length, and blocks as the commands do.
//
// -- Patch notifications --
//
// ServiceDevices(), StartPatch(device), SendPatch(device, text, a, b, data),
// FinishPatch(device), ClearPatch(device, a): each logs its name and does
// nothing else; no pointer is read. They block only for the log write.
//
// -- Branding --
//
// GetBrandingBitmap(type, a, b): logs, answers 0 and touches neither
// pointer.
//
// GetBrandingString(type, out): type 1, the code "QJ3", type 4, the support
// text ("For support please contact:", an empty line, the company and its
// web address): *out is set to it and the answer is 1. Another type or a
// null out answers 0, *out left as it was. The text is NUL-terminated, the
// library's static memory, the same pointer on every call, valid until
// dlclose. It is char* only as the host's table has it: write nothing into
// it, since every later caller reads what was written, and nothing past its
// NUL, which ends the array. It logs the type.
//
// The library's C interface, one line an export: X(name, result, parameter
// types), grouped as in the comments above. Keep one export a line: the
// version script takes its names from the lines that start with blanks and
// then "X(", which no comment line may.
#define LUMENO_HOST_API_EXPORTS(X)                                                 \
    /* Detection and connection. */                                                \
    X(Init, void, ())                                                              \
    X(StartDetect, int, (unsigned short, LumenoHostApi::DetectList*))              \
    X(ContinueDetect, int, ())                                                     \
    X(StartDetectExt, int, (unsigned int))                                         \
    X(Connect, unsigned short, (void*, int*))                                      \
    X(Disconnect, void, ())                                                        \
    X(SetRunningCallback, void, (void (*)(int)))                                   \
    X(Shutdown, void, ())                                                          \
    X(ShutdownOB, void, (int))                                                     \
    /* Ports and channels. */                                                      \
    X(GetDevCaps, int, ())                                                         \
    X(GetDriverCaps, int, ())                                                      \
    X(GetVersionInfo, void, (int*, int*))                                          \
    X(GetNumPorts, int, (unsigned short))                                          \
    X(GetNumChannels, int, (unsigned short, int))                                  \
    X(GetPortCaps, int, (unsigned short, int))                                     \
    X(GetDMXBuffer, int, (int, unsigned char**))                                   \
    X(GetPortBuffer, int, (unsigned short, int, LumenoHostApi::PortBuffer**))      \
    X(LockPortBuffer, int, ())                                                     \
    X(UnlockPortBuffer, int, ())                                                   \
    /* Programmer commands: 1 when sent, else 0. */                                \
    X(ClearProgrammer, int, ())                                                    \
    X(SelectNone, int, ())                                                         \
    X(SelectFixture, int, (int))                                                   \
    X(DeselectFixture, int, (int))                                                 \
    X(KnockoutFixture, int, (int))                                                 \
    X(SetFixtureIntensity, int, (int, int))                                        \
    X(SetFixturePanTilt, int, (int, int, int))                                     \
    X(SendMIDI, void, (unsigned short, int, int, const unsigned char*))            \
    /* Patch notifications: traced only. */                                        \
    X(ServiceDevices, void, ())                                                    \
    X(StartPatch, void, (unsigned short))                                          \
    X(SendPatch, void, (unsigned short, char*, int, int, void*))                   \
    X(FinishPatch, void, (unsigned short))                                         \
    X(ClearPatch, void, (unsigned short, int))                                     \
    /* Branding. */                                                                \
    X(GetBrandingBitmap, int, (int, void*, void*))                                 \
    X(GetBrandingString, int, (int, char**))
