/*
 * Reads the machine's total physical memory and the kernel's name and release from the system for
 * the platform layer.
 */
#include "os/platform.h"
#include "os/platform_internal.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace Os {
namespace PlatformDetail {

uint64_t TotalPhysicalMemory()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    // totalram is counted in units of mem_unit bytes; widening first keeps the product from
    // overflowing, e.g. 2097152 units × 4096 bytes = 8 GiB.
    return uint64_t(info.totalram) * info.mem_unit;
}

std::u16string OperatingSystemName()
{
    struct utsname name {};
    if (::uname(&name) != 0)
        return u"Unknown";
    return PlatformImpl::KernelName(name.sysname, name.release);
}

} // namespace PlatformDetail
} // namespace Os
