// The socket's error table, texts, log contexts and the behaviour of a socket
// without a state. No socket is opened here.

#include "net/socket.h"

#include "net/socket_internal.h"
#include "os/debug_output_test_support.h"
#include "os/log_context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Net::SocketErrorNumber;
using Net::Socket;

// Captures the log lines of a test; Texts() gives each line's text after the
// "[time process thread file:line] " head.
class SocketLogTest : public ::testing::Test, protected Os::test_support::DebugCapture {};

// ---------------------------------------------------------------------------
// Error codes

TEST_F(SocketLogTest, GetErrorCodeMapsTheListedNumbersSilently)
{
    // Each number in GetErrorCode's own table with its code; WSAEBADF and WSAENOTSOCK share -127.
    const struct {
        int number;
        int code;
    } cases[] = {
        {0, 0},
        {WSAEHOSTUNREACH, -117},
        {WSAEADDRNOTAVAIL, -118},
        {WSAEINPROGRESS, -119},
        {WSAEINTR, -120},
        {WSAEACCES, -121},
        {WSAECONNABORTED, -123},
        {WSAECONNRESET, -124},
        {WSAECONNREFUSED, -125},
        {WSAENOTCONN, -126},
        {WSAEBADF, -127},
        {WSAENOTSOCK, -127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Net::GetErrorCode(c.number), c.code) << c.number;
    // Numbers in the table are mapped without a log line.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketLogTest, GetErrorCodeLogsAnyOtherNumberAndGivesMinus116)
{
    // Also values that are no Windows Sockets numbers at all, such as 12 and -5: each gives -116
    // and logs its number.
    const int numbers[] = {WSAEWOULDBLOCK, WSAEMSGSIZE, WSAEADDRINUSE, 12, -5};
    for (int number : numbers)
        EXPECT_EQ(Net::GetErrorCode(number), -116) << number;
    const std::vector<std::string> expected = {
        "Unknown error code 10035\n", "Unknown error code 10040\n", "Unknown error code 10048\n",
        "Unknown error code 12\n", "Unknown error code -5\n"};
    EXPECT_EQ(Texts(), expected);
}

TEST(SocketErrorNumberTest, SystemErrorsBecomeWindowsSocketsNumbers)
{
    // Several system errors fold into one number: EPERM joins EACCES at 10013, EPIPE joins
    // ENOTCONN at 10057, ENOMEM joins ENOBUFS at 10055 and ENFILE joins EMFILE at 10024.
    const struct {
        int error;
        int number;
    } cases[] = {
        {EWOULDBLOCK, 10035},    {EAGAIN, 10035},          {EINTR, 10004},         {EBADF, 10009},
        {EACCES, 10013},         {EFAULT, 10014},          {EINVAL, 10022},        {EMFILE, 10024},
        {EINPROGRESS, 10036},    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},
        {EPROTOTYPE, 10041},     {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},
        {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
        {ENETUNREACH, 10051},    {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},
        {ENOBUFS, 10055},        {EISCONN, 10056},         {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
        {ETIMEDOUT, 10060},      {ECONNREFUSED, 10061},    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
        {EALREADY, 10037},       {ESOCKTNOSUPPORT, 10044}, {EPFNOSUPPORT, 10046},  {ETOOMANYREFS, 10059},
        {ELOOP, 10062},          {ENAMETOOLONG, 10063},    {ENOTEMPTY, 10066},     {EUSERS, 10068},
        {EDQUOT, 10069},         {ESTALE, 10070},          {EREMOTE, 10071},
        {EPERM, 10013},          {EPIPE, 10057},           {ENOMEM, 10055},        {ENFILE, 10024},
        // Without a counterpart: kept.
        {0, 0},                  {EIO, EIO},               {ENODEV, ENODEV},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Net::SocketDetail::MapSystemError(c.error), c.number) << c.error;
}

// What a failing socket call's errno becomes: the own code and the text of
// its Windows Sockets number.
TEST_F(SocketLogTest, SystemErrorsReachTheirOwnCodesAndTexts)
{
    // Follows an errno through MapSystemError, then through GetErrorCode for the code and
    // FormatError for the text.
    const struct {
        int error;
        int code;
        std::string text;
    } cases[] = {
        {EHOSTUNREACH, -117, "The remote host cannot be reached.\n"},
        {EADDRNOTAVAIL, -118, "The address is not available on this machine.\n"},
        {EINPROGRESS, -119, "An operation is already in progress on the socket.\n"},
        {EINTR, -120, "A blocking operation was interrupted.\n"},
        {EACCES, -121, "Access to the socket was denied.\n"},
        {EPERM, -121, "Access to the socket was denied.\n"},
        {ECONNABORTED, -123, "The connection was aborted on this machine.\n"},
        {ECONNRESET, -124, "The connection was reset by the remote host.\n"},
        {ECONNREFUSED, -125, "The remote host refused the connection.\n"},
        {ENOTCONN, -126, "The socket is not connected.\n"},
        {EPIPE, -126, "The socket is not connected.\n"},
        {EBADF, -127, "The handle given is not valid.\n"},
        {ENOTSOCK, -127, "The handle is not a socket.\n"},
        // Outside the own table: logged with the Windows Sockets number.
        {EMSGSIZE, -116, "The datagram is larger than the buffer or the network allows.\n"},
        {ENETUNREACH, -116, "The network cannot be reached.\n"},
        {ESHUTDOWN, -116, "The socket has been shut down in that direction.\n"},
        {ENOMEM, -116, "No buffer space is left for the socket.\n"},
        {ENFILE, -116, "Too many sockets or files are open.\n"},
        {ELOOP, -116, "A name cannot be resolved: too many links.\n"},
        {EIO, -116, std::string(std::strerror(EIO)) + "\n"},
    };
    std::vector<std::string> expectedLines;
    for (const auto& c : cases) {
        // EPERM becomes 10013 here, so it gets -121 and the access text, not the system's own text
        // for EPERM.
        const int number = Net::SocketDetail::MapSystemError(c.error);
        EXPECT_EQ(Net::GetErrorCode(number), c.code) << c.error;
        EXPECT_EQ(Socket::FormatError(number), c.text) << c.error;
        // Only numbers outside the table log a line, and each one logs its mapped number; EIO has
        // no counterpart and keeps its own value.
        if (c.code == -116)
            expectedLines.push_back("Unknown error code " + std::to_string(number) + "\n");
    }
    EXPECT_EQ(Texts(), expectedLines);
}

TEST(SocketErrorNumberTest, TheLastErrorIsKeptPerThread)
{
    Net::SocketDetail::SetLastError(WSAEADDRINUSE);
    int other = -1;
    // A fresh thread starts with 0 whatever the main thread set.
    std::thread([&other] { other = Net::SocketDetail::LastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Net::SocketDetail::LastError(), WSAEADDRINUSE);
    // Reset so that later tests on this thread start from 0.
    Net::SocketDetail::SetLastError(0);
}

// ---------------------------------------------------------------------------
// Texts

TEST(SocketFormatErrorTest, WindowsSocketsNumbersHaveTextsOfTheirOwn)
{
    // Every Windows Sockets number the mapping produces, plus 0.
    const int numbers[] = {0,     10004, 10009, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038,
                           10039, 10040, 10041, 10042, 10043, 10044, 10045, 10046, 10047, 10048, 10049,
                           10050, 10051, 10052, 10053, 10054, 10055, 10056, 10057, 10058, 10059, 10060,
                           10061, 10062, 10063, 10064, 10065, 10066, 10068, 10069, 10070, 10071};
    std::set<std::string> seen;
    for (int number : numbers) {
        const std::string text = Socket::FormatError(number);
        // Each text is one line, ends in a line break, and no two numbers share a text.
        ASSERT_GT(text.size(), 1u) << number;
        EXPECT_EQ(text.back(), '\n') << number;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << number;
        EXPECT_TRUE(seen.insert(text).second) << "shared text: " << text;
    }
    EXPECT_EQ(Socket::FormatError(WSAEMSGSIZE), "The datagram is larger than the buffer or the network allows.\n");
}

TEST(SocketFormatErrorTest, OtherNumbersTakeTheSystemsTextWithALineBreak)
{
    // A number that is no Windows Sockets number takes the system's text; unmapped EPERM therefore
    // differs from the access text it gets through MapSystemError.
    EXPECT_EQ(Socket::FormatError(ENOMEM), std::string(std::strerror(ENOMEM)) + "\n");
    EXPECT_EQ(Socket::FormatError(EPERM), std::string(std::strerror(EPERM)) + "\n");
    // Numbers the system has no text for, including the socket's own negative codes, read "Error
    // <n>".
    EXPECT_EQ(Socket::FormatError(123456), "Error 123456\n");
    EXPECT_EQ(Socket::FormatError(-116), "Error -116\n");
}

// ---------------------------------------------------------------------------
// Log contexts

TEST(SocketLogContextTest, TheTreeUnderNet)
{
    const Os::Log::Context& net = Net::GetLogContext();
    const Os::Log::Context& socket = Socket::GetLogContext();
    EXPECT_EQ(net.GetFullName(), "Net");
    // Net and Socket pass every level, while each operation passes every level but kDetail, so
    // detail lines stay unwritten by default.
    EXPECT_EQ(net.GetMaskForTesting(), Os::Log::kEveryLevel);
    EXPECT_EQ(socket.GetFullName(), "Net.Socket");
    EXPECT_EQ(socket.GetMaskForTesting(), Os::Log::kEveryLevel);
    EXPECT_TRUE(socket.IsEnabled(Os::Log::kDetail));

    using Operation = Socket::Operation;
    const struct {
        Operation operation;
        const char* name;
    } cases[] = {
        {Operation::Open, "Net.Socket.Open"},
        {Operation::Close, "Net.Socket.Close"},
        {Operation::Bind, "Net.Socket.Bind"},
        {Operation::Cancel, "Net.Socket.Cancel"},
        {Operation::GetAddress, "Net.Socket.GetAddress"},
        {Operation::Poll, "Net.Socket.Poll"},
        {Operation::ReceiveFrom, "Net.Socket.ReceiveFrom"},
        {Operation::Receive, "Net.Socket.Receive"},
        {Operation::Send, "Net.Socket.Send"},
        {Operation::SendTo, "Net.Socket.SendTo"},
        {Operation::SetAddressReuse, "Net.Socket.SetAddressReuse"},
        {Operation::SetBroadcast, "Net.Socket.SetBroadcast"},
        {Operation::SetReceiveBuffer, "Net.Socket.SetReceiveBuffer"},
    };
    // Distinct addresses show that each operation has a context of its own.
    std::set<const Os::Log::Context*> distinct;
    for (const auto& c : cases) {
        const Os::Log::Context& context = Socket::GetLogContext(c.operation);
        EXPECT_EQ(context.GetFullName(), c.name);
        EXPECT_EQ(context.GetMaskForTesting(), Os::Log::kEveryLevelButDetail) << c.name;
        EXPECT_EQ(context.GetParent(), &socket) << c.name;
        EXPECT_FALSE(context.IsEnabled(Os::Log::kDetail)) << c.name;
        EXPECT_TRUE(context.IsEnabled(Os::Log::kInformation)) << c.name;
        EXPECT_TRUE(context.IsRegistered()) << c.name;
        distinct.insert(&context);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
}

TEST(SocketLogContextTest, AValueOutsideTheOperationsLogsOnSocket)
{
    // Under no operation's name: on the operations' parent.
    for (const int value : {-1, 13, 1000})
        EXPECT_EQ(&Socket::GetLogContext(static_cast<Socket::Operation>(value)), &Socket::GetLogContext()) << value;
}

// ---------------------------------------------------------------------------
// A socket without a state

TEST_F(SocketLogTest, ADefaultSocketRefusesEveryOperation)
{
    // A fresh thread: its last socket error is 0.
    std::thread([] {
        Socket socket;
        char buffer[4] = {};
        Net::Address from(0x01020304, 5);
        EXPECT_FALSE(socket.IsOpen());
        socket.Close();
        EXPECT_FALSE(socket.Bind(Net::Address(0x7F000001, 1234)));
        EXPECT_FALSE(socket.Bind(uint16_t(6447)));
        const Net::Address address = socket.GetAddress();
        EXPECT_EQ(address.GetIp(), 0u);
        EXPECT_EQ(address.GetPort(), 0u);
        EXPECT_FALSE(socket.SetAddressReuse(true));
        EXPECT_FALSE(socket.SetBroadcast(true));
        EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from, 0), -127);
        EXPECT_EQ(socket.SendTo(buffer, sizeof buffer, Net::Address(0x7F000001, 1234), 0), -127);
        EXPECT_FALSE(socket.Cancel());
        // A socket without a state reports -127 whatever was called on it.
        EXPECT_EQ(socket.GetError(), -127);
        EXPECT_EQ(socket.GetErrorText(), "Socket not initialized");
        EXPECT_EQ(from.GetIp(), 0x01020304u);
        EXPECT_EQ(from.GetPort(), 5u);
    }).join();

    const std::string line = "Uninitialized socket: " + Socket::FormatError(0);
    // Bind twice, GetAddress, SetAddressReuse, SetBroadcast, ReceiveFrom,
    // SendTo, Cancel; Close writes nothing.
    EXPECT_EQ(Texts(), std::vector<std::string>(8, line));
}

TEST_F(SocketLogTest, WithoutAStateTheSuffixTellsTheThreadsLastError)
{
    Net::SocketDetail::SetLastError(WSAEADDRINUSE);
    Socket socket;
    Socket copy = socket;
    EXPECT_FALSE(copy.Bind(uint16_t(1)));
    // GetError still gives -127; only the log suffix tells the thread's last error.
    EXPECT_EQ(copy.GetError(), -127);
    // Reset before comparing, so a failed comparison cannot leave the error behind for later
    // tests.
    Net::SocketDetail::SetLastError(0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Uninitialized socket: " + Socket::FormatError(WSAEADDRINUSE)});
}

// ---------------------------------------------------------------------------
// The state alone

TEST_F(SocketLogTest, AFreshStateHasNoSocketAndNoError)
{
    // A state built alone has a protocol but no handle until something opens it.
    Socket::Data data(Socket::TCP);
    EXPECT_EQ(data.GetProtocolForTesting(), Socket::TCP);
    EXPECT_EQ(data.GetHandle(), Socket::Data::kInvalidHandle);
    EXPECT_EQ(data.GetError(), 0);
    EXPECT_EQ(data.GetSysError(), 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SocketLogTest, PollWithoutASocketFailsAsTheQueryDoes)
{
    Socket::Data data(Socket::UDP);
    // The event query runs on the invalid handle and fails with WSAENOTSOCK. This maps to -127, is
    // recorded on the state, and is logged under the query's name.
    EXPECT_EQ(data.Poll(0, Socket::Data::kReadEvent), -127);
    EXPECT_EQ(data.GetError(), -127);
    EXPECT_EQ(data.GetSysError(), WSAENOTSOCK);
    EXPECT_EQ(Texts(), std::vector<std::string>{"WSAEEnumNetworkEvents failure for socket 4294967295: " +
                                                Socket::FormatError(WSAENOTSOCK)});
}

TEST(SocketDeathTest, AnUnknownProtocolTraps)
{
    Socket socket;
    // A value outside the protocols Open accepts stops the process with this trap message.
    EXPECT_DEATH(socket.Open(static_cast<Socket::Protocol>(3)), "Trap: '\"Unsupported protocol\"' is TRUE");
}

TEST(SocketDeathTest, NegativeRequestedEventsTrap)
{
    Socket::Data data(Socket::UDP);
    // A negative event mask traps before any query is made.
    EXPECT_DEATH(data.Poll(0, -1), "Trap: 'reqEvents < 0' is TRUE");
}

} // namespace
