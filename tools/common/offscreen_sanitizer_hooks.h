#pragma once
// For a program that runs Qt's off-screen platform: the plugin keeps its
// screen and cursor objects past the application's end. Full allocation
// stacks (Qt is built without frame pointers) let the sanitizer's leak check
// tell those from leaks of ours. Both hooks are read only by sanitizer
// builds. Include it in one source file of the program.

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
