#include "ShippedData.h"

#include "tests/fixtures/OverlapMix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The shipped sounds mixed as the audio engine mixes them (see OverlapMix).
TEST(MixHeadroom, TheLoudestOverlapsOfPlayStayBelowFullScale)
{
    OverlapMix::Waves waves(ShippedData::PackDir());
    for (const OverlapMix::Overlap& overlap : OverlapMix::LoudestOverlaps())
    {
        SCOPED_TRACE(overlap.name);
        // Each is an overlap that a plain sum clips, or it would show nothing.
        ASSERT_GT(OverlapMix::FullScale(OverlapMix::Before(waves, overlap)), 0u);
        ASSERT_EQ(OverlapMix::FullScale(OverlapMix::After(waves, overlap)), 0u);
    }
}

TEST(MixHeadroom, OrdinaryPlayKeepsItsLevelAndExplosionsLead)
{
    // A sound on its own, or over the engine, is as loud as its wave makes it:
    // the room left for overlaps is not taken from ordinary play.
    OverlapMix::Waves waves(ShippedData::PackDir());
    for (const OverlapMix::Overlap& play : OverlapMix::OrdinaryPlay())
    {
        SCOPED_TRACE(play.name);
        const double before = OverlapMix::Loudness(OverlapMix::Before(waves, play));
        const double after = OverlapMix::Loudness(OverlapMix::After(waves, play));
        EXPECT_GT(20 * std::log10(after / before), -0.5) << before << " then " << after;
    }
    // And a tank going up stays the loudest thing there is, also over a fight.
    const std::vector<std::pair<OverlapMix::Overlap, OverlapMix::Overlap>> louder_quieter = {
        {{"blast", {{"blast.wav"}}}, {"boom", {{"boom.wav"}}}},
        {{"boom", {{"boom.wav"}}}, {"shot+engine", {{"shot.wav"}, {"running0.wav", 0, true}}}},
        {{"boom+blast", {{"boom.wav"}, {"blast.wav"}}}, {"boom", {{"boom.wav"}}}},
        {{"boom+blast+shot+engine", {{"boom.wav"}, {"blast.wav"}, {"shot.wav", 0, true}, {"running0.wav", 0, true}}},
         {"shot+engine", {{"shot.wav", 0, true}, {"running0.wav", 0, true}}}},
    };
    for (const auto& [louder, quieter] : louder_quieter)
        EXPECT_GT(OverlapMix::Loudness(OverlapMix::After(waves, louder)),
                  OverlapMix::Loudness(OverlapMix::After(waves, quieter)))
            << louder.name << " over " << quieter.name;
}
