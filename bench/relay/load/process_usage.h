#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>

namespace relay_load
{

/// CPU seconds (user + system) of a process, from /proc/PID/stat; -1 when gone.
double process_cpu_seconds(pid_t pid);
/// CPU seconds of each thread of a process, by thread id, from /proc/PID/task.
std::map<pid_t, double> thread_cpu_seconds(pid_t pid);
/// Resident set size in bytes, from /proc/PID/status; 0 when gone.
std::uint64_t resident_bytes(pid_t pid);
/// CPU seconds this process has used so far.
double own_cpu_seconds();

} // namespace relay_load
