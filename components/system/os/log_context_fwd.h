#pragma once
// The log context by name, for headers that only pass one by reference;
// os/log_context.h defines it.

namespace Os {
namespace Log {
class Context;
}
} // namespace Os
