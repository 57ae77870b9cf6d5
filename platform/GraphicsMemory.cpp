/*
 * Keeps two process-wide atomic counters that need no lock; each booking moves the current total
 * and then raises the peak if the total passed it.
 */
#include "platform/GraphicsMemory.h"

#include <atomic>

namespace DirectX
{
namespace
{
std::atomic<std::uint64_t> committed{0};
std::atomic<std::uint64_t> peak{0};
} // namespace

GraphicsMemory::Statistics GraphicsMemory::GetStatistics()
{
    return {committed.load(std::memory_order_relaxed), peak.load(std::memory_order_relaxed)};
}

void GraphicsMemory::Add(std::int64_t bytes)
{
    // A negative count wraps to a huge unsigned value, yet the modular sum still subtracts: 100
    // with -40 gives 60.
    const std::uint64_t now = committed.fetch_add(static_cast<std::uint64_t>(bytes), std::memory_order_relaxed) +
                              static_cast<std::uint64_t>(bytes);
    std::uint64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed))
    {
    }
}
} // namespace DirectX
