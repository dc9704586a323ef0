#pragma once
// The library's own thread, "LumenoMain", and the application object it
// runs: the thread initialises the Os layer, builds the application (which
// chooses the Art-Net adapter and starts the transceiver), tells the host
// that the library runs, and runs an event loop until the host shuts the
// library down.
//
// The application's objects live on "LumenoMain" under the process's Qt
// application: the host's when it has one (a Qt program), else one the
// library makes on its own thread, with an event dispatcher of its own
// (event_dispatcher.h), and deletes again on the way out.

#include "library_lifecycle.h"
#include "lumeno_in.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <cstdint>

class LumenoApplication : public QObject, public LumenoHost::RunningApplication {
    Q_OBJECT

public:
    // On the library thread, with a Qt application in the process. Builds
    // the input store, chooses the adapter and starts the transceiver; a
    // transceiver that fails to start leaves a complete application.
    explicit LumenoApplication(unsigned int startValue);
    ~LumenoApplication() override;

    // The first adapter of the platform's Art-Net list becomes the Art-Net
    // adapter; none when the list is empty.
    void InitAdapter();

    LumenoIn& GetInput() override { return m_input; }

    // Runs the library's event loop on the calling thread until an exit is
    // requested; returns its exit code, 0. It loops processEvents and never
    // runs exec(): a deleteLater made outside any handler never runs, and
    // QCoreApplication::quit does not end the loop.
    int Exec();

    // Asks the event loop to end. Safe from any thread, also before the loop
    // has started. A host's own event loops are left alone.
    void RequestExit() override;

private:
    LumenoIn m_input;
    // Made on the library thread, which it gives its event dispatcher.
    QEventLoop m_loop;
    QAbstractEventDispatcher* m_dispatcher;
    std::atomic<bool> m_exitRequested{false};
};

// The thread body: startValue points at the host's start value (null reads
// as 0). Returns the event loop's exit code; when the Os layer, the Qt
// application or the application cannot be built, that is logged, no
// application is recorded, the running callback is not called and the
// thread ends with 1; so too, building nothing, once the process exits or
// unloads the library.
uint32_t LumenoMain(void* startValue);
