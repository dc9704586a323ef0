#pragma once
// A scenario run in a child process of its own, with a network of its own,
// and how such a child ended and what it wrote to standard error.

#include "patience_test_support.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace LumenoHost {
namespace test_support {

// A network of the calling process's own with its loopback up, so that
// scenarios running beside each other never share port 6447.
void IsolateNetwork();

enum class Network { None, Own };

// Waits for the child to end; one still running after the patience (or one
// that cannot be waited for) is killed and reaped. True when it ended by
// itself; status is what waitpid gave.
bool AwaitChild(pid_t child, int& status, std::chrono::milliseconds patience = kPatience);

// Runs the scenario in a child process and expects it to pass there; the
// child's failures are printed by its own copy of the test framework.
void RunIsolated(const std::function<void()>& scenario, Network network = Network::Own);

// How a child process ended and what it wrote to standard error.
struct ChildEnd {
    bool hung = false;
    int status = 0;
    std::string errors;
};

// Runs the body in a child process with a network of its own, whose standard
// error goes to a file of the parent's, so that what a crashing or hanging
// child printed is still read; the body ends the process itself. A child
// still running after the patience is killed.
ChildEnd RunChild(const std::function<void()>& body);

// The child ended by exit(0) in time and printed nothing but log lines.
void ExpectCleanEnd(const ChildEnd& end);

} // namespace test_support
} // namespace LumenoHost
