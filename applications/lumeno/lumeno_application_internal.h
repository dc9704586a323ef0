#pragma once
// The hook the tests set into the library thread, and the names in Qt's
// type registry by which the copies of the library in one process share the
// Qt application. Only lumeno_application.cpp and tests include it.

#include <QMetaType>

#include <chrono>

namespace LumenoApplicationDetail {

// Held by a copy while it looks at, makes or deletes the process's Qt
// application; a copy that finds it held waits at most kClaimPatience, then
// logs and does not start.
constexpr char kApplicationClaimName[] = "LumenoQtApplicationClaim";
// Entered by a copy for as long as the Qt application it made lives.
constexpr char kApplicationOwnerName[] = "LumenoQtApplicationOwner";
constexpr auto kClaimPatience = std::chrono::seconds(5);
// What every copy, and a test standing for one, enters the names with.
constexpr int kClaimSize = 1;
constexpr QMetaType::TypeFlags kClaimFlags = QMetaType::TypeFlags();

// A routine the library thread runs right before it builds the application.
// It may throw, standing for a construction that fails. Null (the default)
// runs nothing.
using StartHook = void (*)();
void SetStartHookForTesting(StartHook hook);

} // namespace LumenoApplicationDetail
