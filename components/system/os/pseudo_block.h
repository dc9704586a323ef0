#pragma once
// Pseudo-blocking spans: stretches in which a thread sits in a modal report.
// All spans share one process-wide nesting count; when the outermost span
// ends, the installed handler is told. Without a handler that end traps.

#include <cstdint>

namespace Os {

class PseudoBlockEvent {
public:
    // Installed by whoever handles the end of pseudo-blocking spans.
    class Handler {
    public:
        virtual ~Handler();
        virtual void Begin();
        // The outermost span has ended.
        virtual void End() = 0;
    };

    // The installed handler, or null.
    static Handler* GetHandler();
    // Installs a handler (null removes it); returns the previous one.
    static Handler* SetHandler(Handler* handler);
};

class PseudoBlockWait {
public:
    PseudoBlockWait();
    PseudoBlockWait(const PseudoBlockWait&) = delete;
    PseudoBlockWait& operator=(const PseudoBlockWait&) = delete;
    virtual ~PseudoBlockWait();

    // The number of spans open in the process.
    static int32_t GetNesting();
};

} // namespace Os
