/*
 * Drives the step timer with a counter that moves by hand, so each frame length is exact and the
 * expected steps, carry and frame rate can be worked out on paper. Most tests go through a small
 * fixture that sets fixed mode, adds ticks to the counter and counts the callbacks. The last ones
 * build the timer directly, for variable mode and for a counter of another frequency.
 */
#include "HeadlessGame.h"

#include "game/StepTimer.h"

#include <gtest/gtest.h>

namespace
{
struct FixedTimer
{
    ManualCounter counter;
    // Declared after counter, because members are initialised in order and this one uses it.
    DX::StepTimer timer{counter.Counter()};
    int steps = 0;

    FixedTimer() { timer.fixed_mode = true; }

    void Advance(std::int64_t ticks)
    {
        *counter.now += ticks;
        timer.Advance([this] { ++steps; });
    }
};
} // namespace

TEST(StepTimer, LongStallRunsAtMostATenthOfASecond)
{
    FixedTimer t;
    t.Advance(100'000'000); // 10 s at 10 MHz
    // The stall is cut to 1,000,000 ticks. Six steps of 166,666 take 999,996 and leave a carry of
    // 4.
    EXPECT_EQ(t.steps, 6);
    EXPECT_EQ(t.timer.carry_ticks, 4u);
    EXPECT_EQ(t.timer.run_ticks, 6u * DX::FixedStepTicks);
    EXPECT_EQ(t.timer.steps_run, 6u);
}

TEST(StepTimer, FramesNearTheStepRunExactlyOneStepEach)
{
    FixedTimer t;
    for (int i = 0; i < 100; ++i)
        t.Advance(i % 2 == 0 ? 166'000 : 168'000);
    // Frames close to a step count as exactly one. Summed as measured, they would leave a carry of
    // 33,400 ticks.
    EXPECT_EQ(t.steps, 100);
    EXPECT_EQ(t.timer.carry_ticks, 0u);
}

TEST(StepTimer, ShortFrameRunsNoStepUntilTheCarryReachesAStep)
{
    FixedTimer t;
    t.Advance(50'000);
    EXPECT_EQ(t.steps, 0);
    EXPECT_EQ(t.timer.frames_in_second, 0u);
    t.Advance(50'000);
    t.Advance(50'000);
    EXPECT_EQ(t.steps, 0);
    t.Advance(50'000);
    EXPECT_EQ(t.steps, 1);
    EXPECT_EQ(t.timer.frames_in_second, 1u);
    EXPECT_EQ(t.timer.carry_ticks, 200'000u - DX::FixedStepTicks);
}

TEST(StepTimer, StepSeesItsOwnCountAndTime)
{
    FixedTimer t;
    std::uint32_t seen_steps = 0;
    std::uint64_t seen_ticks = 0;
    *t.counter.now += DX::FixedStepTicks;
    // The count and time are updated before the callback runs, so a step can read its own.
    t.timer.Advance([&] {
        seen_steps = t.timer.steps_run;
        seen_ticks = t.timer.run_ticks;
    });
    EXPECT_EQ(seen_steps, 1u);
    EXPECT_EQ(seen_ticks, DX::FixedStepTicks);
}

TEST(StepTimer, FrameRateCountsFramesThatRanStepsInTheLastSecond)
{
    FixedTimer t;
    for (int i = 0; i < 59; ++i)
        t.Advance(166'667);
    // 59 frames make 9,833,353 ticks, still under a second.
    EXPECT_EQ(t.timer.frame_rate, 0u);
    t.Advance(166'667); // 60 frames: just past one second
    EXPECT_EQ(t.timer.frame_rate, 60u);
    EXPECT_EQ(t.timer.frames_in_second, 0u);
}

TEST(StepTimer, ResetDeltaMeasuresOnlyFromTheReset)
{
    FixedTimer t;
    t.Advance(DX::FixedStepTicks);
    *t.counter.now += 600'000'000; // a long minimise
    t.timer.ResetDelta();
    EXPECT_EQ(t.timer.frame_rate, 0u);
    t.Advance(DX::FixedStepTicks);
    // Without the reset, the stall would have run up to six steps at once.
    EXPECT_EQ(t.steps, 2);
    EXPECT_EQ(t.timer.steps_run, 2u);
}

TEST(StepTimer, VariableModeRunsOneStepOfTheMeasuredLength)
{
    ManualCounter counter;
    DX::StepTimer timer{counter.Counter()};
    *counter.now += 12'345;
    int steps = 0;
    timer.Advance([&] { ++steps; });
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(timer.step_ticks, 12'345u);
    EXPECT_EQ(timer.run_ticks, 12'345u);
}

TEST(StepTimer, NanosecondCounterConvertsToTicks)
{
    auto now = std::make_shared<std::int64_t>(0);
    DX::StepTimer timer{{[now] { return *now; }, 1'000'000'000}};
    timer.fixed_mode = true;
    *now += 16'666'600; // one step in ns
    int steps = 0;
    timer.Advance([&] { ++steps; });
    EXPECT_EQ(steps, 1);
}
