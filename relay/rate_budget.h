#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace relay
{

// A token bucket of bytes: refills at rate bytes per second up to burst, and a
// send goes out only when the whole of it fits. This bounds what any one
// endpoint or address receives, even when its polls are forged.
class rate_budget
{
public:
    using clock = std::chrono::steady_clock;

    rate_budget() = default;
    rate_budget(std::uint64_t rate, std::uint64_t burst, clock::time_point now)
        : rate(rate), burst(burst), tokens(static_cast<double>(burst)), last(now)
    {
    }

    /// Whether bytes fit the budget at now.
    bool fits(std::uint64_t bytes, clock::time_point now)
    {
        if (now > last)
        {
            double seconds = std::chrono::duration<double>(now - last).count();
            tokens = std::min(static_cast<double>(burst), tokens + seconds * static_cast<double>(rate));
            last = now;
        }
        return static_cast<double>(bytes) <= tokens;
    }
    /// Spends bytes that fits() allowed.
    void spend(std::uint64_t bytes) { tokens -= static_cast<double>(bytes); }
    /// Takes bytes when they fit the budget at now; false leaves it unchanged.
    bool take(std::uint64_t bytes, clock::time_point now)
    {
        if (!fits(bytes, now))
            return false;
        spend(bytes);
        return true;
    }

private:
    std::uint64_t rate = 0;
    std::uint64_t burst = 0;
    double tokens = 0;
    clock::time_point last{};
};

} // namespace relay
