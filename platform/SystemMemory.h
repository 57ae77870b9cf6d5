#pragma once
#include <cstdint>

// Memory figures of this process and machine, in bytes; 0 where the system
// does not tell.
struct SystemMemory
{
    std::uint64_t resident = 0;      ///< the process's resident set (VmRSS)
    std::uint64_t peak_resident = 0; ///< its high-water mark (VmHWM)
    std::uint64_t total_physical = 0;

    /// Reads /proc/self/status and sysinfo(2).
    static SystemMemory Read();
};
