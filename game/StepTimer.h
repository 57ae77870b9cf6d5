#pragma once
#include <cstdint>
#include <functional>

namespace DX
{
/// Ticks of the game clock per second: one tick is 100 ns.
inline constexpr std::uint64_t TicksPerSecond = 10'000'000;
/// The game's step: 1/60 s cut to whole ticks (60.0002 steps per second).
inline constexpr std::uint64_t FixedStepTicks = 166'666;

// A monotonic counter with a known rate. Tests inject one that they advance by
// hand, so that every step the timer runs is exact.
struct PerformanceCounter
{
    std::function<std::int64_t()> read; ///< the counter now; throws when it cannot be read
    std::int64_t rate = 0;              ///< counter ticks per second, above 0

    /// std::chrono::steady_clock in nanoseconds.
    static PerformanceCounter Steady();
};

// The frame timer: measures real time and runs the fixed step once per whole
// step that has elapsed. The simulation reads only its counts, never a clock.
class StepTimer
{
public:
    /// Reads the counter once; throws std::runtime_error for a rate of 0 or less.
    explicit StepTimer(PerformanceCounter counter = PerformanceCounter::Steady());

    /// Runs `step` once per whole fixed step elapsed since the previous call
    /// (0 to 7 times: one call takes at most 0.1 s), or once in variable mode.
    /// `steps_run` and `run_ticks` already count the step while it runs.
    template <class Step> void Advance(Step&& step);

    /// Restarts the measurement (after a long minimise): the next Advance only
    /// measures from now, and the frame rate reads 0 until a second has passed.
    void ResetDelta();

    /// Step time of the step being run, in seconds.
    double Seconds() const { return static_cast<double>(run_ticks) * 1e-7; }

    std::int64_t counter_rate = 0;
    std::int64_t counter_previous = 0;
    std::uint64_t counter_delta_cap = 0;
    std::uint64_t step_ticks = 0;
    std::uint64_t run_ticks = 0;
    std::uint64_t carry_ticks = 0;
    std::uint32_t steps_run = 0;
    std::uint32_t frame_rate = 0;
    std::uint32_t frames_in_second = 0;
    std::uint64_t counter_in_second = 0;
    bool fixed_mode = false;
    std::uint64_t fixed_step_ticks = FixedStepTicks;

private:
    /// Measures the delta since the previous call and converts it to ticks.
    std::uint64_t MeasureDelta();
    /// Counts a frame that ran steps and rolls the frame rate once a second.
    void CountFrame(std::uint32_t steps_before);

    PerformanceCounter counter;
};

template <class Step> void StepTimer::Advance(Step&& step)
{
    std::uint64_t delta = MeasureDelta();
    const std::uint32_t steps_before = steps_run;
    if (fixed_mode)
    {
        // A frame within 0.25 ms of the step is exactly one step, so a display
        // at about 60 Hz runs one step per frame without drifting.
        const std::uint64_t difference = delta > fixed_step_ticks ? delta - fixed_step_ticks : fixed_step_ticks - delta;
        if (difference < TicksPerSecond / 4000)
            delta = fixed_step_ticks;
        carry_ticks += delta;
        while (carry_ticks >= fixed_step_ticks)
        {
            step_ticks = fixed_step_ticks;
            run_ticks += fixed_step_ticks;
            carry_ticks -= fixed_step_ticks;
            ++steps_run;
            step();
        }
    }
    else
    {
        step_ticks = delta;
        run_ticks += delta;
        carry_ticks = 0;
        ++steps_run;
        step();
    }
    CountFrame(steps_before);
}
} // namespace DX
