/*
 * Collects process and machine memory figures from Linux, leaving a figure at zero when its source
 * cannot be read.
 */
#include "platform/SystemMemory.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

SystemMemory SystemMemory::Read()
{
    SystemMemory memory;
    if (std::FILE* status = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, status))
        {
            unsigned long long kib = 0;
            // The space in the pattern matches any run of whitespace, including the tab after the
            // label.
            if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1)
                memory.resident = kib * 1024;
            else if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1)
                memory.peak_resident = kib * 1024;
        }
        std::fclose(status);
    }
    struct sysinfo info
    {};
    // The kernel reports RAM in units of mem_unit bytes, so the product is widened to 64 bits
    // first.
    if (sysinfo(&info) == 0)
        memory.total_physical = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    return memory;
}
