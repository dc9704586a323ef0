#pragma once
// Named log contexts. A context has a name, an optional parent and a mask of
// enabled level bits; a message is written only when its level is enabled in
// the context and in every context above it. Contexts register with the log
// manager under their dotted full name (Os.Log.Manager, Net.Socket.Bind).

#include <atomic>
#include <cstdint>
#include <string>

namespace Os {
namespace Log {

// The levels of a message, one bit each. Errors and process start failures
// carry the caller's stack.
constexpr uint16_t kDetail = 1;               // traffic and step-by-step tracing
constexpr uint16_t kInformation = 2;          // information and handled failures
constexpr uint16_t kUnused = 4;               // used by no message
constexpr uint16_t kError = 8;                // an error
constexpr uint16_t kProcessStartFailure = 16; // a child process could not be started

// The masks in use.
constexpr uint16_t kEveryLevel = 31;          // every level
constexpr uint16_t kEveryLevelButDetail = 30; // every level but kDetail

class Manager;

// False once the process-wide manager has been closed (Manager::Close) or
// destroyed: from then on every record is dropped, and a call site tests
// this before it touches its context, which may be gone.
bool IsOpen();

class Context {
public:
    // Roots. The parent of a child must outlive it.
    Context(const char* name, const uint16_t& mask);
    Context(const char* name, bool enabled); // mask kEveryLevel or 0
    // Children.
    Context(const char* name, Context& parent, const uint16_t& mask);
    Context(const char* name, Context& parent, bool enabled);
    // A literal mask (an int) would fit the uint16_t and the bool forms
    // equally well; these take it as a mask.
    Context(const char* name, int mask);
    Context(const char* name, Context& parent, int mask);

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    virtual ~Context();

    // True when the mask shares a bit with level here and in every parent;
    // false for every level once logging is closed (IsOpen) and in a child
    // forked while threads ran (Os::IsInheritedByFork).
    bool IsEnabled(const uint16_t& level) const;
    // The parents' full name, ".", the own name.
    std::string GetFullName() const;

    const std::string& GetName() const { return m_name; }
    const Context* GetParent() const { return m_parent; }
    uint16_t GetMaskForTesting() const { return m_mask; }
    // True while the log manager holds this context under its full name.
    bool IsRegistered() const { return m_registered.load(std::memory_order_acquire); }

    // Hands the message to the log manager, without a level test of its own;
    // false (the message is lost) once logging is closed, and in a child
    // forked while threads ran.
    bool Log(uint16_t level, const char* file, const char* function, unsigned line, const uintptr_t* frames,
             unsigned frameCount, const char* text, unsigned length) const;

private:
    friend class Manager;

    void Register();

    std::string m_name;
    Context* m_parent;
    uint16_t m_mask;
    // The manager clears it when it lets go, possibly on another thread.
    std::atomic<bool> m_registered{false};
};

} // namespace Log

// "Os", the root of the Os layer's contexts; every level on.
Log::Context& GetLogContext();

} // namespace Os
