#include "os/log_manager.h"

#include <unistd.h>

namespace Os {
namespace Log {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

} // namespace Log
} // namespace Os
