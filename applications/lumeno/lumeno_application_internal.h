#pragma once
// The hook the tests set into the library thread. Only
// lumeno_application.cpp and tests include it.

namespace LumenoApplicationDetail {

// A routine the library thread runs right before it builds the application.
// It may throw, standing for a construction that fails. Null (the default)
// runs nothing.
using StartHook = void (*)();
void SetStartHookForTesting(StartHook hook);

} // namespace LumenoApplicationDetail
