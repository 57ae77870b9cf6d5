#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

namespace relay_load
{

// Latencies in microseconds: 20 us steps up to 100 ms, then 1 ms steps up to
// 5 s. Fixed size and trivially copyable, so a worker process hands it to the
// parent through a pipe as it stands.
class latency_histogram
{
public:
    void record(std::uint64_t us)
    {
        ++buckets[index(us)];
        ++total;
        longest = std::max(longest, us);
    }

    void merge(const latency_histogram& other)
    {
        for (std::size_t i = 0; i < buckets.size(); ++i)
            buckets[i] += other.buckets[i];
        total += other.total;
        longest = std::max(longest, other.longest);
    }

    std::uint64_t count() const { return total; }
    std::uint64_t max_us() const { return longest; }

    /// The upper edge of the bucket holding the p-th fraction of the samples.
    std::uint64_t percentile_us(double p) const
    {
        if (total == 0)
            return 0;
        auto rank = static_cast<std::uint64_t>(p * static_cast<double>(total - 1)) + 1;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < buckets.size(); ++i)
        {
            seen += buckets[i];
            if (seen >= rank)
                return std::min(upper_edge(i), longest);
        }
        return longest;
    }

private:
    static constexpr std::uint64_t fine_step = 20, fine_limit = 100'000, coarse_step = 1000;
    static constexpr std::size_t fine_buckets = fine_limit / fine_step;
    static constexpr std::size_t coarse_buckets = 4900;

    static std::size_t index(std::uint64_t us)
    {
        if (us < fine_limit)
            return static_cast<std::size_t>(us / fine_step);
        return fine_buckets +
               static_cast<std::size_t>(std::min<std::uint64_t>((us - fine_limit) / coarse_step, coarse_buckets - 1));
    }
    static std::uint64_t upper_edge(std::size_t i)
    {
        if (i < fine_buckets)
            return (i + 1) * fine_step;
        return fine_limit + (i - fine_buckets + 1) * coarse_step;
    }

    std::array<std::uint64_t, fine_buckets + coarse_buckets> buckets{};
    std::uint64_t total = 0;
    std::uint64_t longest = 0;
};

} // namespace relay_load
