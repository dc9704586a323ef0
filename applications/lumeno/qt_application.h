#pragma once
// The process's Qt application as the library claims it, shared with any
// other copy of the library in the process through names in Qt's type
// registry.

#include <QByteArray>
#include <QCoreApplication>

#include <memory>

// A name in Qt's type registry that one copy of the library at a time holds:
// the copy whose meta-object the name's entry carries. The copies are loaded
// RTLD_LOCAL, so nothing of their own is common to them, and a name in the
// environment or the file system would be left in the host's; Qt Core is
// loaded once, though, and its registry enters a name in one step under its
// own lock. Every copy enters the name with the same size and flags
// (QtApplicationDetail::kClaimSize, kClaimFlags): Qt ends the process when the size
// differs. Nothing of it outlives the process.
class LumenoRegistryName {
public:
    enum class Outcome { Mine, Another, Unavailable };

    explicit LumenoRegistryName(const char* name);
    LumenoRegistryName(const LumenoRegistryName&) = delete;
    LumenoRegistryName& operator=(const LumenoRegistryName&) = delete;

    // Enters the name, or finds it entered. Unavailable when Qt's registry
    // takes no entry (its statics are gone).
    Outcome Take();
    // Takes this copy's entry out, if it holds one.
    void Release();
    bool Held() const { return m_type != 0; }
    // Entered with another copy's meta-object.
    bool HeldByAnother() const;

private:
    const QByteArray m_name;
    int m_type = 0;
};

// The Qt application the library's objects live under. A host that is a Qt
// program has one: the library uses it and builds none, as a second one
// would take over the host's. Otherwise the library makes one of its own on
// the library thread: a core application, as the library shows nothing and
// a GUI application's start looks up the user's runtime directory (making it
// when the environment names none) and loads a platform plugin. It gets the
// library's own event dispatcher, so that Qt makes none for the thread: Qt's
// GLib one would take the process's default GLib main context, which the
// host's main loop owns when the host runs one.
//
// The application of another copy of the library is never used: that copy
// deletes it when it is shut down, whatever still lives under it. A copy
// that makes its application enters a second name, its owner mark, for as
// long as the application lives: an application there while another copy's
// mark is entered is that copy's. No host can enter a copy's meta-object.
class LumenoQtApplication {
public:
    LumenoQtApplication();
    LumenoQtApplication(const LumenoQtApplication&) = delete;
    LumenoQtApplication& operator=(const LumenoQtApplication&) = delete;
    ~LumenoQtApplication();

    // On the thread the library's objects live on. False, logged, when the
    // application there is another copy's or the key cannot be had.
    bool Claim();
    // Deletes the library's own application, if it made one, and takes its
    // owner mark out. Without the key when it cannot be had: the application
    // goes all the same, and the mark with it while Qt's registry is there.
    void Release();

private:
    // Qt keeps references to the count and the vector. No arguments: a
    // program name would be read with the locale's codec, whose making holds
    // a lock of Qt's that an exit under way may destroy.
    char* m_argv[1] = {nullptr};
    int m_argc = 0;
    LumenoRegistryName m_owner;
    std::unique_ptr<QCoreApplication> m_own;
};

// Makes the statics of Qt's that the library thread's build would make
// first, so that the process registers their destructors before the
// library's exit-time stop and runs them after it; the shared library calls
// it while it loads. Touches no Qt thread data, which would make the calling
// thread Qt's main thread. exit_handlers_net_test.cpp names any static that
// a build makes anew.
void LumenoMakeQtStatics();
