#include "tests/fixtures/Eventually.h"
#include "tests/fixtures/TempFile.h"
#include "tests/fixtures/WaveFile.h"

#include "platform/AudioEngine.h"
#include "platform/SoundEffect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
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
    const char* suite_value = std::getenv("SDL_AUDIODRIVER");
    const bool suite_names_one = suite_value != nullptr;
    const std::string suite_driver = suite_names_one ? suite_value : "";
    WriteWave(TempFile("unheard.wav"), 500);
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.driver);
        setenv("SDL_AUDIODRIVER", row.driver, 1);
        if (row.pulse_server)
            setenv("PULSE_SERVER", row.pulse_server, 1);
        {
            DirectX::AudioEngine engine;
            EXPECT_EQ(engine.GetDriverName(), "dummy");
            EXPECT_FALSE(engine.GetOutputError().empty());
            DirectX::SoundEffect effect(&engine, TempFile("unheard.wav"));
            effect.Play();
            EXPECT_TRUE(effect.IsInUse());
        }
        unsetenv("PULSE_SERVER");
    }
    if (suite_names_one)
        setenv("SDL_AUDIODRIVER", suite_driver.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
