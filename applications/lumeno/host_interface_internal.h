#pragma once
// The library thread's side of the host interface's globals. Only the
// library's own files include it: lumeno_application.cpp, the teardown and
// the host interface itself.

class LumenoApplication;

namespace LumenoHost {
namespace HostInterfaceDetail {

// Called first on the library thread: starts and shutdowns asked for there
// (from the running callback) do nothing. False when the process is exiting
// or unloading the library already: the thread then builds nothing, as what
// it would build with is going.
bool BeginBuild();
// The application is complete: the exports see it from now on.
void RecordApplication(LumenoApplication* application);
// The exports stop seeing the application; returns once no hold on it is
// left, so the caller may delete it.
void ClearApplication();
// The library thread has deleted what it built and is about to end.
void ReportEnd();
// The library thread has either recorded its application or given up; the
// start waiting for it returns. Once per library thread.
void ReportStartOutcome();
// Calls the host's running callback, if one is set, with 1.
void CallRunningCallback();
enum class Teardown { Exit, Unload };
// The process exits or unloads the library while it may still run: its
// threads stop before its static objects are destroyed (or left to the
// process's end), and no start follows. A start or shutdown under way is
// waited for, within a patience; at exit the join of the library thread has
// one too. The first call counts. On the library thread itself (an exit from
// the running callback) only the receive thread can be stopped; on a host
// thread that is inside a start, a stop, a hold on the application or a log
// write (a signal handler that exits broke into it) nothing is waited for
// or joined, but a build or a deletion of the Qt application under way.
void StopBeforeTeardown(Teardown teardown) noexcept;

} // namespace HostInterfaceDetail
} // namespace LumenoHost
