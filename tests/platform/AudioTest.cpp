#include "tests/fixtures/Eventually.h"
#include "tests/fixtures/TempFile.h"
#include "tests/fixtures/WaveFile.h"

#include "platform/AudioEngine.h"
#include "platform/MixLimiter.h"
#include "platform/SoundEffect.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace
{
/// Sets an environment variable until the end of the scope, then puts back
/// what the suite had (the suite runs with SDL_AUDIODRIVER=dummy).
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value, 1);
    }
    ~ScopedVariable()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

class AudioTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Short enough to wait for its end; long enough that a machine busy
        // elsewhere never lets it end between a Play and the next look.
        WriteWave(Short(), 500);
        WriteWave(Blip(), 60);
        WriteWave(Long(), 5000);
    }
    static std::filesystem::path Short() { return TempFile("short.wav"); }
    static std::filesystem::path Blip() { return TempFile("blip.wav"); }
    static std::filesystem::path Long() { return TempFile("long.wav"); }

    DirectX::AudioEngine engine;
};
} // namespace

TEST_F(AudioTest, OneShotIsInUseUntilItsWaveEnds)
{
    DirectX::SoundEffect effect(&engine, Short());
    EXPECT_FALSE(effect.IsInUse());
    effect.Play();
    EXPECT_TRUE(effect.IsInUse());
    EXPECT_TRUE(Eventually([&] { return !effect.IsInUse(); }));
    EXPECT_TRUE(engine.Update());
}

TEST_F(AudioTest, InstancePlaysOnceWithoutLoopAndStopsAtOnce)
{
    DirectX::SoundEffect effect(&engine, Short());
    auto instance = effect.CreateInstance();
    EXPECT_EQ(instance->GetState(), DirectX::SoundState::STOPPED);
    instance->Play();
    EXPECT_EQ(instance->GetState(), DirectX::SoundState::PLAYING);
    EXPECT_FALSE(effect.IsInUse()) << "an instance's play is not a one-shot play";
    EXPECT_TRUE(Eventually([&] { return instance->GetState() == DirectX::SoundState::STOPPED; }));

    DirectX::SoundEffect long_effect(&engine, Long());
    auto held = long_effect.CreateInstance();
    held->Play();
    held->Stop();
    EXPECT_EQ(held->GetState(), DirectX::SoundState::STOPPED);
}

TEST_F(AudioTest, SuspendedEngineHoldsSoundsAsPlaying)
{
    // Suspended within the millisecond the engine opened in, when it is the
    // first thing of SDL in the process: its tick count can still read 0.
    DirectX::SoundEffect effect(&engine, Blip()); // over long before the pause below
    engine.Suspend();
    effect.Play(); // started while suspended: it waits too
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(effect.IsInUse());
    engine.Resume();
    EXPECT_TRUE(Eventually([&] { return !effect.IsInUse(); }));
}

TEST_F(AudioTest, MissingWaveFailsWithTheSoundEffectError)
{
    try
    {
        DirectX::SoundEffect effect(&engine, "no/such/sound.wav");
        FAIL() << "no error";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_TRUE(std::string(error.what()).starts_with("SoundEffect")) << error.what();
        // The reason is the missing file, not the decoder's null stream.
        EXPECT_NE(std::string(error.what()).find("Couldn't open no/such/sound.wav"), std::string::npos) << error.what();
    }
    std::ofstream(TempFile("garbage.wav")) << "not a wave";
    EXPECT_THROW(DirectX::SoundEffect(&engine, TempFile("garbage.wav")), std::runtime_error);
}

TEST(AudioEngine, OpensWithTheDummyDriverWhenNoDeviceOpens)
{
    // The suite runs with SDL_AUDIODRIVER=dummy; an engine made twice (a
    // device restoration makes a new one before the old one goes) works too.
    DirectX::AudioEngine first;
    DirectX::AudioEngine second;
    EXPECT_FALSE(second.GetDriverName().empty());
}

TEST(AudioEngine, PlaysUnheardWhenTheNamedOutputCannotBeOpened)
{
    // Whatever SDL_AUDIODRIVER names, an output that does not open leaves an
    // engine on the dummy driver that says why. The second row fails again
    // only if the first left the dummy driver forced for later engines.
    const struct
    {
        const char* driver;
        const char* pulse_server;
    } cases[] = {
        {"no-such-driver", nullptr},
        {"pulseaudio", "unix:/nonexistent/pulse/native"},
    };
    WriteWave(TempFile("unheard.wav"), 500);
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.driver);
        const ScopedVariable driver("SDL_AUDIODRIVER", row.driver);
        std::optional<ScopedVariable> pulse_server;
        if (row.pulse_server)
            pulse_server.emplace("PULSE_SERVER", row.pulse_server);
        DirectX::AudioEngine engine;
        EXPECT_EQ(engine.GetDriverName(), "dummy");
        EXPECT_FALSE(engine.GetOutputError().empty());
        DirectX::SoundEffect effect(&engine, TempFile("unheard.wav"));
        effect.Play();
        EXPECT_TRUE(effect.IsInUse());
    }
}

TEST(AudioEngine, SoundsThatOverlapReachTheOutputBelowFullScale)
{
    // Two sounds at 80% of full scale at once, written to a file by SDL's disk
    // driver as the device would get them: the sum of 160% is held under the
    // ceiling, not cut off at full scale. The engine plays as a device
    // restoration leaves it: opened while another was open, which then closed.
    const auto capture = TempFile("capture.raw");
    std::filesystem::remove(capture);
    WriteHeldWave(TempFile("loud.wav"), 300, 0.8);
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    {
        const ScopedVariable driver("SDL_AUDIODRIVER", "disk");
        const ScopedVariable file("SDL_DISKAUDIOFILE", capture.c_str());
        std::optional<DirectX::AudioEngine> last;
        last.emplace();
        DirectX::AudioEngine engine;
        last.reset();
        ASSERT_EQ(engine.GetDriverName(), "disk") << engine.GetOutputError();
        ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
        DirectX::SoundEffect first(&engine, TempFile("loud.wav"));
        DirectX::SoundEffect second(&engine, TempFile("loud.wav"));
        first.Play();
        second.Play();
        ASSERT_TRUE(Eventually([&] { return !first.IsInUse() && !second.IsInUse(); }));
    }
    // The disk driver writes what the mixer puts out; a 16-bit device gets it
    // converted as SDL converts it.
    std::ifstream in(capture, std::ios::binary);
    std::vector<Uint8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SDL_AudioCVT convert{};
    ASSERT_GE(SDL_BuildAudioCVT(&convert, format, static_cast<Uint8>(channels), rate, AUDIO_S16SYS,
                                static_cast<Uint8>(channels), rate),
              0);
    bytes.resize(bytes.size() * static_cast<std::size_t>(convert.len_mult));
    convert.buf = bytes.data();
    convert.len = static_cast<int>(bytes.size() / static_cast<std::size_t>(convert.len_mult));
    ASSERT_EQ(SDL_ConvertAudio(&convert), 0);
    int full_scale = 0, peak = 0;
    for (std::size_t at = 0; at + 1 < static_cast<std::size_t>(convert.len_cvt); at += 2)
    {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        full_scale += sample >= 32767 || sample <= -32767;
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_EQ(full_scale, 0);
    EXPECT_GT(peak, 0.9 * DirectX::MixLimiter::Ceiling * 32767) << "the sounds did not overlap";
}
