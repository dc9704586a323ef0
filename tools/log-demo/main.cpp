// lumeno-log-demo: two named threads log on the "Os" and "Net" contexts, then
// one call site floods and is cut by the log manager's notice lines. Every
// line goes to standard error, as the library's own log lines do.

#include "command_line.h"

#include "net/socket.h"
#include "os/log.h"
#include "os/os.h"
#include "os/thread.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

uint32_t LogOnOs(void*)
{
    for (int i = 1; i <= 3; ++i)
        OS_LOG(Os::GetLogContext(), Os::Log::kInformation, "message " << i << " on the Os context");
    return 0;
}

uint32_t LogOnNet(void*)
{
    for (int i = 1; i <= 3; ++i)
        OS_LOG(Net::GetLogContext(), Os::Log::kInformation, "message " << i << " on the Net context");
    return 0;
}

void Flood(int i)
{
    OS_LOG(Os::GetLogContext(), Os::Log::kInformation, "flood " << i);
}

} // namespace

int main(int argc, char** argv)
{
    LumenoTool::CommandLine line("lumeno-log-demo",
                                 "Shows the log line format and flood control at work; every line goes to "
                                 "standard error.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    Os::Initialize();
    {
        Os::Thread os(&LogOnOs, nullptr, "OsWriter", Os::Thread::SystemDefault, 0, 0);
        Os::Thread net(&LogOnNet, nullptr, "NetWriter", Os::Thread::SystemDefault, 0, 0);
    }
    // A flood from one call site: after 150 quick messages the site is
    // suppressed; a pause longer than the flood period lifts it.
    for (int i = 1; i <= 200; ++i)
        Flood(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Flood(201);
    Os::Shutdown();
    return 0;
}
