/*
 * Reads CPU time and memory of processes from the text files under /proc, and the caller's own CPU
 * time from getrusage. Whole processes and single threads go through one stat parser, whose -1
 * marks an unreadable file; the thread map leaves such entries out. The CPU figures are running
 * totals, so a load over a period is the difference of two readings.
 */
#include "process_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace relay_load
{

namespace
{

// Fields 14 and 15 of a stat line (utime, stime), after the parenthesised
// name, which may itself hold spaces.
double stat_cpu_seconds(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return -1;
    std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skips the parenthesis and the blank after it, so the next word is field 3; the loop then
    // drops fields 3 to 13.
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double process_cpu_seconds(pid_t pid)
{
    return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

std::map<pid_t, double> thread_cpu_seconds(pid_t pid)
{
    std::map<pid_t, double> threads;
    std::error_code ec;
    // With ec, a missing task directory gives an empty map instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    {
        double seconds = stat_cpu_seconds(entry.path().string() + "/stat");
        if (seconds >= 0)
            threads[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = seconds;
    }
    return threads;
}

std::uint64_t resident_bytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // "VmRSS:  5000 kB" becomes 5,120,000: stoull skips the blanks and stops at the unit.
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

double own_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace relay_load
