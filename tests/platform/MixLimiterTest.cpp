#include "platform/MixLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr int Rate = 44100;

/// Interleaved stereo frames of a sine of `level` (full scale 1), the same on both sides.
std::vector<float> Sine(double level, double seconds, double hz = 440)
{
    std::vector<float> samples;
    const auto frames = static_cast<std::size_t>(seconds * Rate);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const auto v = static_cast<float>(level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / Rate));
        samples.push_back(v);
        samples.push_back(v);
    }
    return samples;
}

std::vector<float> Joined(std::vector<float> first, const std::vector<float>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}
} // namespace

TEST(MixLimiter, LeavesAMixBelowTheCeilingAsItIs)
{
    const struct
    {
        const char* name;
        std::vector<float> mix;
    } cases[] = {
        {"silence", std::vector<float>(4096, 0.0f)},
        {"a loud sound on its own", Sine(0.9, 0.5)},
        {"just under the ceiling", Sine(DirectX::MixLimiter::Ceiling - 0.001, 0.5, 50)},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        std::vector<float> mix = row.mix;
        DirectX::MixLimiter limiter(Rate, 2);
        limiter.Process(mix.data(), mix.size());
        EXPECT_EQ(mix, row.mix);
        EXPECT_EQ(limiter.Gain(), 1.0f);
    }
}

TEST(MixLimiter, HoldsOverlapsBelowTheCeilingAndThenLetsGo)
{
    // The sum of sounds that overlap, well past full scale, then a sound on its
    // own: the sum is held under the ceiling, and within a few release times the
    // lone sound plays at its own level again.
    const struct
    {
        const char* name;
        std::vector<float> loud;
    } cases[] = {
        {"twice full scale", Sine(2.0, 0.3)},
        {"a single spike", Joined(Joined(Sine(0.3, 0.1), {4.0f, 4.0f}), Sine(0.3, 0.1))},
        {"a step to three times full scale", std::vector<float>(8820, 3.0f)},
        {"bass under treble", Joined(Sine(1.2, 0.2, 55), Sine(1.5, 0.2, 3000))},
    };
    const std::vector<float> after = Sine(0.6, 1.0);
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        std::vector<float> mix = Joined(row.loud, after);
        DirectX::MixLimiter limiter(Rate, 2);
        limiter.Process(mix.data(), mix.size());
        EXPECT_LE(Peak(mix), DirectX::MixLimiter::Ceiling * 1.0001f);
        EXPECT_GT(Peak(mix), DirectX::MixLimiter::Ceiling * 0.99f) << "held down further than needed";
        const auto settled = static_cast<std::size_t>(10 * DirectX::MixLimiter::ReleaseSeconds * Rate * 2);
        const std::size_t tail = row.loud.size() + settled;
        ASSERT_LT(tail, mix.size());
        for (std::size_t i = tail; i < mix.size(); ++i)
            ASSERT_NEAR(mix[i], after[i - row.loud.size()], 1e-3) << "sample " << i;
    }
}

TEST(MixLimiter, BlocksOfAnySizeGiveTheSameMix)
{
    // The mixer hands the output over a chunk at a time: the gain carries over.
    const std::vector<float> source = Joined(Sine(0.4, 0.05), Joined(Sine(1.8, 0.1), Sine(0.7, 0.2)));
    std::vector<float> whole = source;
    DirectX::MixLimiter(Rate, 2).Process(whole.data(), whole.size());
    for (const std::size_t block : {2u, 6u, 512u, 2048u, 2 * 1024u + 2})
    {
        SCOPED_TRACE(block);
        std::vector<float> blocks = source;
        DirectX::MixLimiter limiter(Rate, 2);
        for (std::size_t at = 0; at < blocks.size(); at += block)
            limiter.Process(blocks.data() + at, std::min(block, blocks.size() - at));
        EXPECT_EQ(blocks, whole);
    }
}

TEST(MixLimiter, TheChannelsOfAFrameDuckTogether)
{
    // A loud left and a quiet right keep their balance: the louder side sets
    // the gain of both, whatever the number of channels.
    for (const int channels : {1, 2, 6})
    {
        SCOPED_TRACE(channels);
        std::vector<float> mix;
        for (int frame = 0; frame < 100; ++frame)
            for (int c = 0; c < channels; ++c)
                mix.push_back(c == 0 ? 2.0f : 0.5f);
        DirectX::MixLimiter limiter(Rate, channels);
        limiter.Process(mix.data(), mix.size());
        for (std::size_t i = 0; i < mix.size(); i += static_cast<std::size_t>(channels))
        {
            ASSERT_LE(mix[i], DirectX::MixLimiter::Ceiling * 1.0001f);
            for (int c = 1; c < channels; ++c)
                ASSERT_FLOAT_EQ(mix[i + static_cast<std::size_t>(c)], mix[i] / 4) << "frame " << i;
        }
    }
}
