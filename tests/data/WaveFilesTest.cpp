#include "ShippedData.h"

#include "game/StandardSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Wave
{
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;

    double Seconds() const { return static_cast<double>(samples.size()) / channels / rate; }
};

// Walks the RIFF chunks: "fmt " and "data" may come with others between them.
Wave ReadWave(const std::string& name)
{
    const auto bytes = ShippedData::ReadBytes(ShippedData::PackDir() / name);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(name + " is not a RIFF wave");
    if (u32(4) + 8 != bytes.size())
        throw std::runtime_error(name + ": the RIFF size does not match the file");
    Wave wave;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::uint32_t size = u32(at + 4);
        if (at + 8 + size > bytes.size())
            throw std::runtime_error(name + ": a chunk runs past the end");
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0)
        {
            wave.format = u16(at + 8);
            wave.channels = u16(at + 10);
            wave.rate = u32(at + 12);
            wave.bits = u16(at + 22);
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0)
        {
            wave.samples.resize(size / 2);
            std::memcpy(wave.samples.data(), bytes.data() + at + 8, wave.samples.size() * 2);
        }
        at += 8 + size + (size & 1);
    }
    return wave;
}

double Mean(const Wave& wave)
{
    double sum = 0;
    for (const std::int16_t s : wave.samples)
        sum += s / 32768.0;
    return sum / static_cast<double>(wave.samples.size());
}

// What a player hears of a short sound is its loudest moment, not its average
// over a fading tail: the RMS of its loudest tenth of a second, full scale 1.
double Loudness(const Wave& wave)
{
    const std::size_t window = std::min<std::size_t>(wave.samples.size(), wave.rate * wave.channels / 10);
    double sum = 0, loudest = 0;
    for (std::size_t i = 0; i < wave.samples.size(); ++i)
    {
        sum += std::pow(wave.samples[i] / 32768.0, 2);
        if (i >= window)
            sum -= std::pow(wave.samples[i - window] / 32768.0, 2);
        loudest = std::max(loudest, sum);
    }
    return std::sqrt(loudest / static_cast<double>(window));
}

/// The files the game plays when a map names none, in its sound order.
std::vector<std::string> DefaultSoundFiles()
{
    std::vector<std::string> files;
    for (const StandardSound& sound : StandardSounds)
        files.push_back(std::filesystem::path(sound.default_file).string());
    return files;
}
} // namespace

TEST(WaveFiles, ThePackShipsExactlyTheSoundsTheGameLoads)
{
    // The pack's generator makes a wave of every sound source there is; the
    // game loads its own list of files. A source renamed or missing on either
    // side would leave the game without a sound or the pack with a stray one.
    std::set<std::string> shipped;
    for (const auto& entry : std::filesystem::directory_iterator(ShippedData::PackDir()))
        if (entry.path().extension() == ".wav")
            shipped.insert(entry.path().filename().string());
    const std::vector<std::string> defaults = DefaultSoundFiles();
    EXPECT_EQ(shipped, std::set<std::string>(defaults.begin(), defaults.end()));
}

TEST(WaveFiles, EveryDefaultSoundIsSixteenBitPcmThatStartsAndEndsInSilence)
{
    for (const std::string& name : DefaultSoundFiles())
    {
        SCOPED_TRACE(name);
        const Wave wave = ReadWave(name);
        EXPECT_EQ(wave.format, 1) << "PCM";
        EXPECT_EQ(wave.bits, 16);
        EXPECT_TRUE(wave.channels == 1 || wave.channels == 2);
        EXPECT_TRUE(wave.rate == 22050 || wave.rate == 44100);
        ASSERT_GT(wave.samples.size(), 100u);
        // A jump from or to silence clicks: the first and last samples are (almost) zero.
        EXPECT_LE(std::abs(wave.samples.front()), 64);
        EXPECT_LE(std::abs(wave.samples.back()), 64);
        int peak = 0;
        for (const std::int16_t s : wave.samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        // Matched levels: nothing clips, nothing is lost in the mix.
        EXPECT_LT(peak, 32000);
        EXPECT_GT(peak, 32768 / 4);
    }
}

TEST(WaveFiles, LengthsSuitHowTheGamePlaysThem)
{
    // The start cue is queued during the first three seconds and a one-shot sound
    // replays only when it has ended, so a shorter jingle would start twice.
    EXPECT_GE(ReadWave("start.wav").Seconds(), 3.0);
    // The engine is a held sound restarted whenever it ends: a short loop.
    const double engine = ReadWave("running0.wav").Seconds();
    EXPECT_GE(engine, 0.2);
    EXPECT_LE(engine, 1.0);
    // A shot must be over before the fastest reload fires the next one.
    EXPECT_LE(ReadWave("shot.wav").Seconds(), 0.25);
}

TEST(WaveFiles, NoSoundCarriesAnOffset)
{
    // An offset wastes headroom, and where a sound starts or stops over another
    // it steps the sum of the mix: a click.
    for (const std::string& name : DefaultSoundFiles())
        EXPECT_LT(std::fabs(Mean(ReadWave(name))), 0.01) << name;
}

TEST(WaveFiles, ExplosionsAreTheLoudestOneShotsAndTheEngineTheQuietestSound)
{
    // From loud to quiet: every sound of a row is louder than every sound of the
    // rows below. A tank going up outweighs a shell on a wall; the engine runs
    // under everything else whenever a tank moves.
    const std::vector<std::vector<std::string>> rows = {
        {"blast.wav"},
        {"boom.wav"},
        {"start.wav", "shot.wav", "bonus.wav", "gameover.wav", "success.wav"},
        {"running0.wav"},
    };
    for (std::size_t upper = 0; upper < rows.size(); ++upper)
        for (const std::string& louder : rows[upper])
            for (std::size_t lower = upper + 1; lower < rows.size(); ++lower)
                for (const std::string& quieter : rows[lower])
                    EXPECT_GT(Loudness(ReadWave(louder)), Loudness(ReadWave(quieter))) << louder << " over " << quieter;
}
