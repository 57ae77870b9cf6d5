/*
 * Measures elapsed time for a step timer from a replaceable counter and its rate. MeasureDelta
 * turns the counts since the last reading into ticks and also feeds the one-second window that
 * CountFrame uses for the frame rate.
 */
#include "game/StepTimer.h"

#include <chrono>
#include <stdexcept>

namespace DX
{
PerformanceCounter PerformanceCounter::Steady()
{
    // The rate must match the unit read returns: nanoseconds, so 1,000,000,000 counts a second.
    return {[] {
                return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
            },
            1'000'000'000};
}

StepTimer::StepTimer(PerformanceCounter counter_) : counter(std::move(counter_))
{
    if (!counter.read || counter.rate <= 0)
        throw std::runtime_error("StepTimer: performance counter unavailable");
    counter_rate = counter.rate;
    counter_previous = counter.read();
    // A tenth of a second: 100,000,000 counts with the steady counter.
    counter_delta_cap = static_cast<std::uint64_t>(counter_rate / 10);
}

void StepTimer::ResetDelta()
{
    // Reading the counter anew keeps the time before the reset out of the next delta.
    counter_previous = counter.read();
    carry_ticks = 0;
    frame_rate = 0;
    frames_in_second = 0;
    counter_in_second = 0;
}

std::uint64_t StepTimer::MeasureDelta()
{
    const std::int64_t now = counter.read();
    // Unsigned, as the counter's own arithmetic: a counter that went back
    // reads as a huge delta and is clamped like a stall.
    std::uint64_t delta = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(counter_previous);
    counter_previous = now;
    // Added before the clamp, so the frame rate window follows the measured time, not the capped
    // one.
    counter_in_second += delta;
    if (delta > counter_delta_cap)
        delta = counter_delta_cap;
    // Multiplying first matters: a delta shorter than a second would otherwise divide to 0.
    return delta * TicksPerSecond / static_cast<std::uint64_t>(counter_rate);
}

void StepTimer::CountFrame(std::uint32_t steps_before)
{
    // Only calls in which steps_run changed count as frames.
    if (steps_run != steps_before)
        ++frames_in_second;
    if (counter_in_second >= static_cast<std::uint64_t>(counter_rate))
    {
        frame_rate = frames_in_second;
        frames_in_second = 0;
        // Keeps the part beyond whole seconds: 2.3 s leaves 0.3 s for the next window.
        counter_in_second %= static_cast<std::uint64_t>(counter_rate);
    }
}
} // namespace DX
