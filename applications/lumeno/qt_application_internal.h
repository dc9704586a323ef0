#pragma once
// The names in Qt's type registry by which the copies of the library in one
// process share the Qt application. Only qt_application.cpp and tests
// include it.

#include <QMetaType>

#include <chrono>

namespace QtApplicationDetail {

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

} // namespace QtApplicationDetail
