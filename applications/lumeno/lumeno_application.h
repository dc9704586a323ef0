#pragma once
// The library's own thread, "LumenoMain", and the Qt application object it
// runs: the thread initialises the Os layer, builds the application (which
// chooses the Art-Net adapter and starts the transceiver), tells the host
// that the library runs, and runs the event loop until the host shuts the
// library down.

#include "lumeno_in.h"

#include <QApplication>

#include <cstdint>

class LumenoApplication : public QApplication {
    Q_OBJECT

public:
    // argc and argv must outlive the application (Qt keeps references to
    // them); Qt takes its own options (such as -platform) out of them. Builds
    // the input store, chooses the adapter and starts the transceiver; a
    // transceiver that fails to start leaves a complete application.
    LumenoApplication(int& argc, char** argv, unsigned int startValue);
    ~LumenoApplication() override;

    // The first adapter of the platform's Art-Net list becomes the Art-Net
    // adapter; none when the list is empty.
    void InitAdapter();

    LumenoIn& GetInput() { return m_input; }

    // Asks the event loop to end with the exit code 0. Safe from any thread,
    // also before the loop has started: the request waits in the queue.
    void RequestExit();

private:
    LumenoIn m_input;
};

// The thread body: startValue points at the host's start value (null reads
// as 0). Returns the event loop's exit code; when the Os layer or the
// application cannot be built, that is logged, no application is recorded,
// the running callback is not called and the thread ends with 1.
uint32_t LumenoMain(void* startValue);
