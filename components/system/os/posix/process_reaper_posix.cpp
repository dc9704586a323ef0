// The waiter for children that nobody waits for.

#include "os/posix/process_posix_internal.h"

#include "os/thread.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

namespace Os {
namespace ProcessDetail {
namespace {

// Children let go while they run are handed to one thread that reaps each as
// it ends, so none stays a zombie. The thread starts with the first such
// child and is stopped and joined at exit (or unload).
class Reaper {
public:
    // Takes over the descriptor of a child that is let go.
    static void Adopt(int processHandle)
    {
        Reaper* reaper = Instance();
        if (reaper == nullptr) {
            // Exit has begun: the system reaps it with us.
            ::close(processHandle);
            return;
        }
        reaper->Add(processHandle);
    }

    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

private:
    Reaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { s_alive = true; }

    ~Reaper()
    {
        s_alive = false;
        {
            Key key(m_lock);
            m_stopping = true;
        }
        Wake();
        m_thread.reset();
        for (int child : m_children)
            ::close(child);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    static Reaper* Instance()
    {
        static Reaper reaper;
        return s_alive ? &reaper : nullptr;
    }

    void Add(int processHandle)
    {
        {
            Key key(m_lock);
            m_children.push_back(processHandle);
            // When the thread cannot be started now, the child waits for the
            // next one to be let go.
            if (!m_thread && m_wake >= 0) {
                try {
                    m_thread = std::make_unique<Thread>(&Reaper::Run, this, "ProcessReaper",
                                                        Thread::SystemDefault, 0, 0);
                } catch (...) {
                }
            }
        }
        Wake();
    }

    void Wake()
    {
        if (m_wake >= 0)
            ::eventfd_write(m_wake, 1);
    }

    static uint32_t Run(void* reaper)
    {
        static_cast<Reaper*>(reaper)->Loop();
        return 0;
    }

    void Loop()
    {
        for (;;) {
            std::vector<pollfd> entries;
            {
                Key key(m_lock);
                if (m_stopping)
                    return;
                entries.push_back({m_wake, POLLIN, 0});
                for (int child : m_children)
                    entries.push_back({child, POLLIN, 0});
            }
            if (::poll(entries.data(), entries.size(), -1) < 0) {
                if (errno != EINTR)
                    ::usleep(100000); // out of memory: try again soon
                continue;
            }
            if (entries[0].revents != 0) {
                eventfd_t count = 0;
                ::eventfd_read(m_wake, &count);
            }
            for (size_t i = 1; i < entries.size(); ++i) {
                if (entries[i].revents != 0 && Reap(entries[i].fd))
                    Remove(entries[i].fd);
            }
        }
    }

    // True when the child is gone (reaped here or elsewhere).
    static bool Reap(int processHandle)
    {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(processHandle), &info, WEXITED | WNOHANG) == 0)
            return info.si_pid != 0;
        return errno != EINTR;
    }

    void Remove(int processHandle)
    {
        Key key(m_lock);
        m_children.erase(std::remove(m_children.begin(), m_children.end(), processHandle), m_children.end());
        ::close(processHandle);
    }

    CriticalSection m_lock;
    std::vector<int> m_children;
    const int m_wake;
    bool m_stopping = false;
    std::unique_ptr<Thread> m_thread;

    static std::atomic<bool> s_alive;
};

std::atomic<bool> Reaper::s_alive{false};

} // namespace

void AdoptChild(int processHandle)
{
    Reaper::Adopt(processHandle);
}

} // namespace ProcessDetail
} // namespace Os
