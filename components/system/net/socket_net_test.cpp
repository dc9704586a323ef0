// Real UDP sockets on the loopback device of the test's network namespace.

#include "net/socket.h"

#include "net/socket_internal.h"
#include "os/debug_output_test_support.h"
#include "os/stack_trace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Net::SocketErrorNumber;
using Net::Address;
using Net::Socket;

// Every test socket binds to this address or sends to it, so no datagram leaves the machine.
constexpr uint32_t kLoopback = 0x7F000001;       // 127.0.0.1
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFF; // 127.255.255.255
constexpr uint32_t kForeign = 0xC613FE4D;        // 198.19.254.77, on no device here
// The value Wait takes as "no limit", so a receive given it ends only through a datagram or
// Cancel.
constexpr unsigned kForever = 0xFFFFFFFF;
// Long enough that a datagram on loopback always arrives before it ends.
constexpr unsigned kPatientMs = 60000;
// How long a test waits for a wait that must end before calling it stuck.
constexpr auto kStuck = std::chrono::seconds(30);

std::string Text(const Address& address)
{
    kiv::text<char> text(32);
    text << address;
    return text.c_str();
}

// Texts() gives each captured line's text after its
// "[time process thread file:line] " head.
class SocketNetTest : public ::testing::Test, protected Os::test_support::DebugCapture {
protected:
    // "<message> for socket <handle>: <text of number>" with a real handle.
    static void ExpectFailureLine(const std::string& text, const std::string& message, int number)
    {
        // A logged failure line starts with the message and " for socket ", then the handle's
        // digits; the head is matched before the digits are looked at.
        const std::string head = message + " for socket ";
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        // The first non-digit after the head ends the handle text; npos would mean the line holds
        // nothing after the digits.
        const size_t digits = text.find_first_not_of("0123456789", head.size());
        ASSERT_NE(digits, std::string::npos) << text;
        // digits equal to head.size() would mean no digit at all followed the head.
        ASSERT_GT(digits, head.size()) << text;
        // This is the handle text a closed socket or a bare state logs (see
        // AClosedSocketRefusesEveryOperation and PollWithoutASocketFailsAsTheQueryDoes), so the
        // failure must come from a socket that really has a handle.
        EXPECT_NE(text.substr(head.size(), digits - head.size()), "4294967295") << text;
        // The rest is ": " and the number's text, which carries its own line break.
        EXPECT_EQ(text.substr(digits), ": " + Socket::FormatError(number));
    }

    // An open UDP socket bound to ip and a port the system chose; its address.
    static Address OpenBound(Socket& socket, uint32_t ip)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(socket.Open(Socket::UDP));
        // Port 0 lets the system choose a free port, so tests never collide over a fixed one.
        EXPECT_TRUE(socket.Bind(Address(ip, 0)));
        const Address address = socket.GetAddress();
        EXPECT_NE(address.GetPort(), 0u);
        return address;
    }

    // Sends one byte to to from a socket of its own.
    static void Poke(const Address& to)
    {
        // The sender is never bound; the system gives it a port on the send, and it is closed when
        // Poke returns.
        Socket sender;
        ASSERT_TRUE(sender.Open(Socket::UDP));
        const char byte = 'x';
        EXPECT_EQ(sender.SendTo(&byte, 1, to, 0), 1);
    }

    // Poke from another thread once the caller has had time to start waiting.
    static std::thread PokeLater(const Address& to)
    {
        // to is captured by value because the thread runs after PokeLater has returned and its
        // argument may be gone.
        return std::thread([to] {
            // If the caller is not yet waiting, the byte is simply pending when it starts, so
            // callers still see the datagram.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Poke(to);
        });
    }

    // A receive's result on another thread; a wait that does not end is a
    // failure, and a datagram then frees the thread.
    static int Finish(std::future<int>& result, const Address& socketAddress)
    {
        // On time-out a byte is sent to the socket so the receive returns. Without it, both
        // result.get() and the std::async future's destructor would block forever.
        if (result.wait_for(kStuck) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            // The address is rebuilt on loopback because callers bind their receiver there.
            Poke(Address(kLoopback, socketAddress.GetPort()));
        }
        return result.get();
    }
};

// ---------------------------------------------------------------------------
// Sending and receiving

TEST_F(SocketNetTest, ADatagramTravelsOnLoopbackWithItsSender)
{
    // Both sockets are bound first, so the receiver's source address can be checked against a
    // known sender port.
    Socket receiver;
    Socket sender;
    const Address to = OpenBound(receiver, kLoopback);
    const Address from = OpenBound(sender, kLoopback);

    const char payload[] = "lumen";
    // The length 5 leaves out the terminating zero of payload, so exactly the five letters travel.
    EXPECT_EQ(sender.SendTo(payload, 5, to, 0), 5);
    char buffer[16] = {};
    Address source;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), 5);
    EXPECT_EQ(std::string(buffer, 5), "lumen");
    EXPECT_EQ(source.GetIp(), kLoopback);
    // The source is filled from the datagram's sender, so it must be the port the system chose for
    // sender in OpenBound.
    EXPECT_EQ(source.GetPort(), from.GetPort());
    // GetError tells the socket's recorded failure; 0 means no call on receiver has failed.
    EXPECT_EQ(receiver.GetError(), 0);
    // The success path writes nothing with the default masks.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketNetTest, NothingPendingGivesZeroAfterTheTimeOut)
{
    Socket receiver;
    OpenBound(receiver, kLoopback);
    char buffer[16];
    // A marker value shows whether ReceiveFrom writes to source when nothing arrives.
    Address source(0x01020304, 7);
    // 0 only looks, 1 and 20 really wait; each time-out returns 0, leaves source alone, records no
    // error and logs nothing.
    for (unsigned timeout : {0u, 1u, 20u})
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, timeout), 0) << timeout;
    EXPECT_EQ(source.GetIp(), 0x01020304u);
    EXPECT_EQ(source.GetPort(), 7u);
    EXPECT_EQ(receiver.GetError(), 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketNetTest, ADatagramArrivingDuringTheWaitIsReceived)
{
    Socket receiver;
    const Address to = OpenBound(receiver, kLoopback);
    // The thread must be joined before it is destroyed, which happens after the receive below.
    std::thread sender = PokeLater(to);
    char buffer[16];
    Address source;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), 1);
    EXPECT_EQ(buffer[0], 'x');
    sender.join();
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketNetTest, BroadcastNeedsTheOption)
{
    Socket receiver;
    // Bound to the wildcard address, so the receiver also takes datagrams sent to the loopback
    // broadcast address at its port.
    const Address bound = OpenBound(receiver, 0);
    const Address broadcast(kLoopbackBroadcast, bound.GetPort());
    Socket sender;
    ASSERT_TRUE(sender.Open(Socket::UDP));
    const char payload[] = "all";

    // Without the broadcast option the system refuses the send. GetErrorCode maps WSAEACCES to
    // -121, and, as it is in the table, only one line is logged.
    EXPECT_EQ(sender.SendTo(payload, 3, broadcast, 0), -121);
    EXPECT_EQ(sender.GetError(), -121);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    ExpectFailureLine(texts[0], "Send failure", WSAEACCES);

    // With the option on, the same send goes through.
    EXPECT_TRUE(sender.SetBroadcast(true));
    EXPECT_EQ(sender.SendTo(payload, 3, broadcast, 0), 3);
    char buffer[16];
    Address source;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), 3);
    EXPECT_EQ(std::string(buffer, 3), "all");
    // The failure stays recorded through the successes.
    EXPECT_EQ(sender.GetError(), -121);
    EXPECT_EQ(sender.GetErrorText(), Socket::FormatError(WSAEACCES));

    // Turning the option off again brings the refusal back.
    EXPECT_TRUE(sender.SetBroadcast(false));
    EXPECT_EQ(sender.SendTo(payload, 3, broadcast, 0), -121);
}

TEST_F(SocketNetTest, AnOverlongDatagramFailsWithMessageTooLong)
{
    Socket receiver;
    const Address to = OpenBound(receiver, kLoopback);
    Socket sender;
    ASSERT_TRUE(sender.Open(Socket::UDP));
    char payload[100];
    std::memset(payload, 'p', sizeof payload);
    // The buffer is ten times smaller than the 100-byte payload.
    char buffer[10];
    Address source(0x01020304, 7);

    // Pending before the receive, then arriving during its wait.
    EXPECT_EQ(sender.SendTo(payload, sizeof payload, to, 0), 100);
    // A datagram longer than the buffer fails with WSAEMSGSIZE. That number is outside
    // GetErrorCode's table, so it becomes -116 and is logged as unknown.
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), -116);
    // Only the late thread touches sender and only the main thread touches receiver; payload and
    // sender outlive the thread because of the join below.
    std::thread late([&sender, &payload, to] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sender.SendTo(payload, sizeof payload, to, 0), 100);
    });
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), -116);
    late.join();

    EXPECT_EQ(receiver.GetError(), -116);
    EXPECT_EQ(receiver.GetErrorText(), Socket::FormatError(WSAEMSGSIZE));
    // A failed receive leaves source as it was.
    EXPECT_EQ(source.GetIp(), 0x01020304u);
    const std::vector<std::string> texts = Texts();
    // Each of the two failures logs two lines: the unknown-code line from GetErrorCode, then the
    // socket's "Receive failure" line.
    ASSERT_EQ(texts.size(), 4u);
    for (int i : {0, 2}) {
        EXPECT_EQ(texts[i], "Unknown error code 10040\n");
        ExpectFailureLine(texts[i + 1], "Receive failure", WSAEMSGSIZE);
    }

    // The over-long datagrams are gone; the next one comes through whole.
    EXPECT_EQ(sender.SendTo(payload, 4, to, 0), 4);
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), 4);
    EXPECT_EQ(source.GetIp(), kLoopback);
}

TEST_F(SocketNetTest, AnEmptyDatagramReadsAsAGracefulShutdown)
{
    Socket receiver;
    const Address to = OpenBound(receiver, kLoopback);
    Socket sender;
    ASSERT_TRUE(sender.Open(Socket::UDP));
    // A zero-length send succeeds and returns the 0 bytes the system took.
    EXPECT_EQ(sender.SendTo("", 0, to, 0), 0);

    char buffer[16];
    Address source(0x01020304, 7);
    // The system reports 0 bytes for the empty datagram, which the socket reads as a stream's end
    // and turns into -122. source is left alone.
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), -122);
    EXPECT_EQ(receiver.GetError(), -122);
    EXPECT_EQ(receiver.GetErrorText(), "Connection gracefully terminated");
    EXPECT_EQ(source.GetIp(), 0x01020304u);
    EXPECT_EQ(source.GetPort(), 7u);
    // kDetail only: nothing written by default.
    EXPECT_TRUE(Texts().empty());
}

// ---------------------------------------------------------------------------
// Binding

TEST_F(SocketNetTest, BindingAPortOfTheWildcardAddress)
{
    Socket socket;
    ASSERT_TRUE(socket.Open(Socket::UDP));
    // An open socket that is not yet bound reports the wildcard address.
    EXPECT_EQ(Text(socket.GetAddress()), "0.0.0.0");
    // The port-only Bind binds the wildcard address at that port.
    EXPECT_TRUE(socket.Bind(uint16_t(6447)));
    EXPECT_EQ(Text(socket.GetAddress()), "0.0.0.0:6447");
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketNetTest, APortInUseFailsTheBindAndStaysRecorded)
{
    Socket first;
    const Address taken = OpenBound(first, kLoopback);
    Socket second;
    ASSERT_TRUE(second.Open(Socket::UDP));

    // first holds the port without address reuse, so the bind fails with WSAEADDRINUSE. That
    // number is outside the table, hence -116 and two log lines.
    EXPECT_FALSE(second.Bind(taken));
    EXPECT_EQ(second.GetError(), -116);
    EXPECT_EQ(second.GetErrorText(), Socket::FormatError(WSAEADDRINUSE));
    std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Unknown error code 10048\n");
    ExpectFailureLine(texts[1], "Socket bind failure", WSAEADDRINUSE);

    // A successful send leaves the failure recorded.
    EXPECT_EQ(second.SendTo("ab", 2, taken, 0), 2);
    EXPECT_EQ(second.GetError(), -116);
    EXPECT_EQ(second.GetErrorText(), Socket::FormatError(WSAEADDRINUSE));

    // A socket without a state reports the thread's last error.
    ClearLines();
    Socket none;
    EXPECT_FALSE(none.Bind(taken));
    // The line's suffix carries WSAEADDRINUSE, which second's failed bind left on this thread; the
    // successful send in between did not reset it.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Uninitialized socket: " + Socket::FormatError(WSAEADDRINUSE)});
}

TEST_F(SocketNetTest, BindFailuresMapToTheirCodes)
{
    Socket socket;
    ASSERT_TRUE(socket.Open(Socket::UDP));
    // No device has kForeign, so the bind fails with WSAEADDRNOTAVAIL (-118), which is in the
    // table, so only one line is logged.
    EXPECT_FALSE(socket.Bind(Address(kForeign, 0)));
    EXPECT_EQ(socket.GetError(), -118);
    // Bound already: the system refuses a second bind as invalid.
    ASSERT_TRUE(socket.Bind(Address(kLoopback, 0)));
    // A second bind gives EINVAL, mapped to 10022, which is outside the table; this logs the
    // unknown-code line before the failure line.
    EXPECT_FALSE(socket.Bind(Address(kLoopback, 0)));
    EXPECT_EQ(socket.GetError(), -116);

    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    ExpectFailureLine(texts[0], "Socket bind failure", WSAEADDRNOTAVAIL);
    EXPECT_EQ(texts[1], "Unknown error code 10022\n");
    ExpectFailureLine(texts[2], "Socket bind failure", WSAEINVAL);
}

TEST_F(SocketNetTest, AddressReuseLetsTwoSocketsSharePort)
{
    Socket first;
    ASSERT_TRUE(first.Open(Socket::UDP));
    // The option is set before Bind on both sockets; the second bind would be refused without it
    // on both.
    EXPECT_TRUE(first.SetAddressReuse(true));
    ASSERT_TRUE(first.Bind(Address(0u, 0)));
    const uint16_t port = first.GetAddress().GetPort();

    Socket second;
    ASSERT_TRUE(second.Open(Socket::UDP));
    EXPECT_TRUE(second.SetAddressReuse(true));
    // The second socket takes another loopback address at the first socket's port while the first
    // holds the wildcard.
    EXPECT_TRUE(second.Bind(Address(0x7F000002, port)));
    EXPECT_TRUE(Texts().empty());
}

// ---------------------------------------------------------------------------
// Closed sockets and shared states

TEST_F(SocketNetTest, AClosedSocketRefusesEveryOperation)
{
    Socket socket;
    ASSERT_TRUE(socket.Open(Socket::UDP));
    // A failure is recorded first, so the check below shows that Close clears it.
    EXPECT_FALSE(socket.Bind(Address(kForeign, 0)));
    EXPECT_EQ(socket.GetError(), -118);
    socket.Close();
    ClearLines();

    EXPECT_FALSE(socket.IsOpen());
    // Unlike a default socket, whose GetError is -127, a closed socket keeps its state, with no
    // handle and the error reset to 0.
    EXPECT_EQ(socket.GetError(), 0);
    // A second Close logs nothing; it is not among the eight lines counted below.
    socket.Close();
    char buffer[4] = {};
    Address from(0x01020304, 5);
    EXPECT_FALSE(socket.Bind(Address(kLoopback, 0)));
    EXPECT_FALSE(socket.Bind(uint16_t(0)));
    EXPECT_EQ(Text(socket.GetAddress()), "0.0.0.0");
    EXPECT_FALSE(socket.SetAddressReuse(true));
    EXPECT_FALSE(socket.SetBroadcast(true));
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from, 0), -127);
    EXPECT_EQ(socket.SendTo(buffer, sizeof buffer, Address(kLoopback, 9), 0), -127);
    EXPECT_FALSE(socket.Cancel());
    // The refused calls record no new error on the state.
    EXPECT_EQ(socket.GetError(), 0);
    EXPECT_EQ(socket.GetErrorText(), Socket::FormatError(0));
    EXPECT_EQ(from.GetIp(), 0x01020304u);

    // A closed socket logs with its state's handle text and the thread's last error, here 0,
    // whereas a socket without a state writes "Uninitialized socket:" with no handle.
    const std::string line = "Uninitialized socket for socket 4294967295: " + Socket::FormatError(0);
    // Eight lines: Bind twice, GetAddress, SetAddressReuse, SetBroadcast, ReceiveFrom, SendTo and
    // Cancel.
    EXPECT_EQ(Texts(), std::vector<std::string>(8, line));
}

TEST_F(SocketNetTest, CopiesShareOneState)
{
    Socket socket;
    ASSERT_TRUE(socket.Open(Socket::UDP));
    // Copy construction and assignment both share the state, so an error recorded through copy
    // shows on all three.
    Socket copy = socket;
    Socket assigned;
    assigned = copy;
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_FALSE(copy.Bind(Address(kForeign, 0)));
    EXPECT_EQ(socket.GetError(), -118);
    EXPECT_EQ(assigned.GetError(), -118);

    // Closing through one holder closes the socket for every holder.
    assigned.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(socket.GetError(), 0);
}

TEST_F(SocketNetTest, OpenOnASharedStateLeavesTheCopyItsSocket)
{
    Socket socket;
    const Address bound = OpenBound(socket, kLoopback);
    Socket copy = socket;
    // Open gives socket a new state, while copy keeps the old one with its bound socket.
    ASSERT_TRUE(socket.Open(Socket::UDP));

    EXPECT_TRUE(copy.IsOpen());
    EXPECT_EQ(copy.GetAddress().GetPort(), bound.GetPort());
    EXPECT_EQ(Text(socket.GetAddress()), "0.0.0.0");
    Poke(bound);
    char buffer[4];
    Address source;
    EXPECT_EQ(copy.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), 1);
    // The new socket is unbound and gets nothing, so a zero time-out returns 0.
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, source, 0), 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketNetTest, TheLastShareReleasesTheSocket)
{
    Socket socket;
    const Address bound = OpenBound(socket, kLoopback);

    // The only holder opens again: the old socket goes, silently.
    ASSERT_TRUE(socket.Open(Socket::UDP));
    EXPECT_TRUE(Texts().empty());
    Socket next;
    ASSERT_TRUE(next.Open(Socket::UDP));
    // This bind succeeds only because reopening the sole holder closed the old socket and freed
    // its port.
    EXPECT_TRUE(next.Bind(bound));

    // Two holders: the port is free only once both are gone.
    auto first = std::make_unique<Socket>(next);
    next.Open(Socket::UDP);
    Socket probe;
    ASSERT_TRUE(probe.Open(Socket::UDP));
    EXPECT_FALSE(probe.Bind(bound));
    // second is a further share; resetting first leaves second holding the socket.
    Socket second = *first;
    first.reset();
    EXPECT_FALSE(probe.Bind(bound));
    // Assigning a default Socket drops the last share, which closes the socket and frees the port.
    second = Socket();
    EXPECT_TRUE(probe.Bind(bound));
}

TEST_F(SocketNetTest, TcpAndRawSocketsOpenToo)
{
    Socket tcp;
    ASSERT_TRUE(tcp.Open(Socket::TCP));
    char buffer[4];
    Address source;
    // Receiving on a TCP socket that is not connected fails with WSAENOTCONN, which maps to -126.
    EXPECT_EQ(tcp.ReceiveFrom(buffer, sizeof buffer, source, 0), -126);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    ExpectFailureLine(texts[0], "Receive failure", WSAENOTCONN);
    tcp.Close();
    EXPECT_FALSE(tcp.IsOpen());

    // Opening a raw socket is attempted only when running as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "raw sockets need privilege";
    Socket icmp;
    EXPECT_TRUE(icmp.Open(Socket::ICMP));
}

// Linux fails the send with EPIPE; the socket reports it as not connected.
TEST_F(SocketNetTest, ASendOnAStreamThatIsNotConnectedFailsAsNotConnected)
{
    Socket tcp;
    ASSERT_TRUE(tcp.Open(Socket::TCP));
    const char byte = 'x';
    EXPECT_EQ(tcp.SendTo(&byte, 1, Address(kLoopback, 6447), 0), -126);
    // The failure is recorded on the socket as well as returned.
    EXPECT_EQ(tcp.GetError(), -126);
    EXPECT_EQ(tcp.GetErrorText(), Socket::FormatError(WSAENOTCONN));
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    ExpectFailureLine(texts[0], "Send failure", WSAENOTCONN);
}

// With no descriptor left the event and the socket cannot be made: the
// failure is logged and the socket is left without a state.
TEST_F(SocketNetTest, AFailedOpenLeavesNoState)
{
    // Everything the failure goes through runs once with descriptors to
    // spare: stack capture loads its library, and the sanitizers' type
    // checks (which need a pipe) cache their answers.
    uintptr_t frames[32];
    Os::CaptureStackTrace(frames);
    {
        Socket warm;
        ASSERT_TRUE(warm.Open(Socket::UDP));
        // A failing bind runs the failure-logging path once before descriptors become scarce.
        EXPECT_FALSE(warm.Bind(Address(kForeign, 0)));
    }
    // Drops warm's line so only the failed Open's lines are compared.
    ClearLines();

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor; it is closed again at once, so its number is free.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    // A soft limit equal to that number forbids any new descriptor: with 0 to 4 open, lowestFree
    // is 5, and a limit of 5 allows only 0 to 4.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    Socket socket;
    const bool opened = socket.Open(Socket::UDP);
    // The limit is restored right after Open, before any check runs, so the checks and later tests
    // get descriptors again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_FALSE(opened);
    EXPECT_FALSE(socket.IsOpen());
    // After the failed Open the socket has no state, so it answers like a default socket.
    EXPECT_EQ(socket.GetError(), -127);
    EXPECT_EQ(socket.GetErrorText(), "Socket not initialized");
    // The event is made first and its failure is logged. WSAEMFILE (10024) is outside the table,
    // so an unknown-code line follows, then the open failure with the handle text of a state that
    // has no handle.
    const std::vector<std::string> expected = {
        "Socket event creation failure: " + Socket::FormatError(WSAEMFILE),
        "Unknown error code 10024\n",
        "Socket open failure for socket 4294967295: " + Socket::FormatError(WSAEMFILE),
    };
    EXPECT_EQ(Texts(), expected);
}

// ---------------------------------------------------------------------------
// Cancel

TEST_F(SocketNetTest, CancelWakesAWaitingReceive)
{
    Socket receiver;
    const Address bound = OpenBound(receiver, kLoopback);
    // With no time limit, the receive can end only through Cancel or the datagram Finish sends.
    std::future<int> result = std::async(std::launch::async, [&receiver] {
        char buffer[4];
        Address source;
        return receiver.ReceiveFrom(buffer, sizeof buffer, source, kForever);
    });
    // If the receive has not started waiting yet, the signal stays set and ends its wait anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(receiver.Cancel());
    // A receive woken by Cancel returns 0, as a time-out does, and logs nothing.
    EXPECT_EQ(Finish(result, bound), 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketNetTest, ACancelBeforeTheWaitIsNotLost)
{
    Socket receiver;
    const Address bound = OpenBound(receiver, kLoopback);
    // Twice: the signals merge into one.
    EXPECT_TRUE(receiver.Cancel());
    // The event is auto-reset, so two signals set before a wait leave a single signal.
    EXPECT_TRUE(receiver.Cancel());
    std::future<int> result = std::async(std::launch::async, [&receiver] {
        char buffer[4];
        Address source;
        return receiver.ReceiveFrom(buffer, sizeof buffer, source, kForever);
    });
    EXPECT_EQ(Finish(result, bound), 0);

    // The wait used the signal up: the next one waits for its datagram.
    std::thread sender = PokeLater(bound);
    char buffer[4];
    Address source;
    // The woken wait used the only signal up, so this receive returns the poked byte, not 0.
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs), 1);
    sender.join();
}

TEST_F(SocketNetTest, CancelThroughACopyOnAnotherThread)
{
    Socket receiver;
    const Address bound = OpenBound(receiver, kLoopback);
    // The lambda holds its own copy of receiver, which shares the state with the original.
    std::future<int> result = std::async(std::launch::async, [receiver]() mutable {
        char buffer[4];
        Address source;
        return receiver.ReceiveFrom(buffer, sizeof buffer, source, kPatientMs);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Socket canceller = receiver;
    // Cancel through a third copy on another thread reaches the shared event and wakes the waiting
    // copy.
    EXPECT_TRUE(canceller.Cancel());
    EXPECT_EQ(Finish(result, bound), 0);
}

} // namespace
