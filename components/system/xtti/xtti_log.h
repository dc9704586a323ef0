#pragma once
// The log context of the type registry and the object archives.

namespace Os {
namespace Log {
class Context;
}
} // namespace Os

namespace xtti {

// "Xtti", no parent; the detail level is off.
Os::Log::Context& GetLogContext();

} // namespace xtti
