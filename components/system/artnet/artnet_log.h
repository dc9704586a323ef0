#pragma once
// The root of the Art-Net layer's log contexts.

namespace Os {
namespace Log {
class Context;
}
} // namespace Os

namespace ArtNet {

// "ArtNet", no parent; the detail level is off.
Os::Log::Context& GetLogContext();

} // namespace ArtNet
