#include "os/log_context.h"

#include "os/log_manager.h"
#include "os/thread.h"

namespace Os {
namespace Log {

namespace {

uint16_t MaskOf(bool enabled) { return enabled ? kEveryLevel : 0; }

} // namespace

Context::Context(const char* name, const uint16_t& mask)
    : m_name(name ? name : "")
    , m_parent(nullptr)
    , m_mask(mask)
{
    Register();
}

Context::Context(const char* name, bool enabled)
    : Context(name, MaskOf(enabled))
{
}

Context::Context(const char* name, Context& parent, const uint16_t& mask)
    : m_name(name ? name : "")
    , m_parent(&parent)
    , m_mask(mask)
{
    Register();
}

Context::Context(const char* name, Context& parent, bool enabled)
    : Context(name, parent, MaskOf(enabled))
{
}

Context::Context(const char* name, int mask)
    : Context(name, static_cast<uint16_t>(mask))
{
}

Context::Context(const char* name, Context& parent, int mask)
    : Context(name, parent, static_cast<uint16_t>(mask))
{
}

Context::~Context()
{
    if (IsRegistered())
        Manager::Get().UnregisterContext(GetFullName());
}

void Context::Register()
{
    if (!IsOpen())
        return;
    m_registered.store(Manager::Get().RegisterContext(*this), std::memory_order_release);
}

bool Context::IsEnabled(const uint16_t& level) const
{
    if ((m_mask & level) == 0)
        return false;
    if (m_parent != nullptr)
        return m_parent->IsEnabled(level);
    // Neither a closed log nor a child forked while threads ran writes
    // anything (see Log), so they build no text either.
    return IsOpen() && !IsInheritedByFork();
}

std::string Context::GetFullName() const
{
    if (m_parent == nullptr)
        return m_name;
    return m_parent->GetFullName() + "." + m_name;
}

bool Context::Log(uint16_t level, const char* file, const char* function, unsigned line, const uintptr_t* frames,
                  unsigned frameCount, const char* text, unsigned length) const
{
    // A child forked while threads ran may have the manager's locks held by a
    // thread it does not have.
    if (IsInheritedByFork())
        return false;
    return Manager::LogIfOpen(*this, level, file, function, line, frames, frameCount, text, length);
}

} // namespace Log

Log::Context& GetLogContext()
{
    static Log::Context context("Os", Log::kEveryLevel);
    return context;
}

} // namespace Os
