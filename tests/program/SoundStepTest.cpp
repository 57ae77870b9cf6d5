#include "TestRunFolder.h"
#include "tests/fixtures/Eventually.h"

#include "game/Game.h"
#include "game/device/HookScripts.h"
#include "game/SoundEntry.h"
#include "game/StandardSounds.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "platform/AudioEngine.h"
#include "platform/SoundEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace
{
constexpr unsigned Start = 0, Running = 1, Shot = 2;

struct Children
{
    int running = 0; ///< still at work
    int zombies = 0; ///< ended and not collected
};

/// The children of this process, from /proc.
Children OwnChildren()
{
    Children children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc))
    {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &parent);
        if (parent == ::getpid())
            ++(state == 'Z' ? children.zombies : children.running);
    }
    closedir(proc);
    return children;
}

// A game with its sound table on the dummy audio driver and a hook folder
// whose scripts write their own name into hooks.log beside the folder.
class SoundStepTest : public ::testing::Test
{
protected:
    // A one-shot "shot" of 2 s, a held "running" of 1.5 s: each outlasts the
    // few frames a case plays while it sounds, however busy the machine.
    SoundStepTest() : folder(2000, 1500) {}

    void SetUp() override
    {
        hooks = folder.root / "tricky dir;$(touch pwned)" / "kesta";
        std::filesystem::create_directories(hooks);
        for (const char* name : {"start", "running", "running-off", "shot", "boom", "blast", "bonus", "gameover"})
            std::ofstream(hooks / (std::string(name) + ".sh")) << "printf '%s\\n' " << name << " >> hooks.log\n";
        HookScriptFolder = hooks;

        game.LoadMap();
        game.audio_engine = std::make_unique<DirectX::AudioEngine>();
        game.sounds.clear();
        for (std::size_t i = 0; i < StandardSounds.size(); ++i)
            game.AddSound(StandardSounds[i].cue, game.audio_files[i], StandardSounds[i].held);
    }
    void TearDown() override { HookScriptFolder.clear(); }

    void Frame(std::initializer_list<SoundCue> cues)
    {
        game.sound_cues.assign(cues);
        game.PlaySoundCues();
    }

    /// The hook scripts that ran, once all have ended, in name order: scripts
    /// run detached, so two started in one frame may log in either order.
    std::string HooksRun()
    {
        EXPECT_TRUE(Eventually([] { return ReapHookScripts() == 0; }));
        std::ifstream log(hooks.parent_path() / "hooks.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const std::string& line : lines)
            all += line + ' ';
        return all;
    }

    TestRunFolder folder;
    std::filesystem::path hooks;
    std::unique_ptr<multiplayer_server> server;
    std::unique_ptr<multiplayer_client> client;
    Game game{server, client, 1, std::string()};
};
} // namespace

TEST_F(SoundStepTest, TableHoldsEightSoundsInIndexOrder)
{
    ASSERT_EQ(game.sounds.size(), 8u);
    EXPECT_EQ(game.sounds[Shot].name, L"shot");
    EXPECT_EQ(game.FindSound("shot"), Shot);
    EXPECT_NE(game.sounds[Running].instance, nullptr);
    EXPECT_EQ(game.sounds[Shot].instance, nullptr);
}

TEST_F(SoundStepTest, OneShotNeverOverlapsItself)
{
    Frame({MakeSoundCue(Shot, true)});
    EXPECT_TRUE(game.sounds[Shot].effect->IsInUse());
    Frame({MakeSoundCue(Shot, true)}); // still sounding: dropped
    Frame({MakeSoundCue(Start, true)});
    EXPECT_TRUE(game.sound_cues.empty());
    EXPECT_EQ(HooksRun(), "shot start ");
}

TEST_F(SoundStepTest, HeldSoundStartsOnceAndAgainAfterItsWaveEnds)
{
    Frame({MakeSoundCue(Running, true)});
    Frame({MakeSoundCue(Running, true)});
    EXPECT_EQ(game.sounds[Running].instance->GetState(), DirectX::SoundState::PLAYING);
    EXPECT_TRUE(Eventually([&] { return game.sounds[Running].instance->GetState() == DirectX::SoundState::STOPPED; }));
    Frame({MakeSoundCue(Running, true)}); // played without the loop flag: the next on cue starts it again
    EXPECT_EQ(HooksRun(), "running running ");
}

TEST_F(SoundStepTest, HeldSoundStopsOnceOnTheOffCue)
{
    Frame({MakeSoundCue(Running, false)}); // not playing: nothing
    Frame({MakeSoundCue(Running, true)});
    Frame({MakeSoundCue(Running, false)});
    EXPECT_EQ(game.sounds[Running].instance->GetState(), DirectX::SoundState::STOPPED);
    Frame({MakeSoundCue(Running, false)});
    EXPECT_EQ(HooksRun(), "running running-off ");
}

TEST_F(SoundStepTest, SoundIndexBeyondTheTableIsIgnored)
{
    Frame({MakeSoundCue(100, true), MakeSoundCue(8, true)});
    EXPECT_EQ(HooksRun(), "");
}

TEST_F(SoundStepTest, AGameWithAClientPlaysButRunsNoHooks)
{
    client = std::make_unique<multiplayer_client>("http://127.0.0.1:9/?session", "");
    Frame({MakeSoundCue(Shot, true), MakeSoundCue(Running, true)});
    EXPECT_TRUE(game.sounds[Shot].effect->IsInUse());
    EXPECT_EQ(HooksRun(), "");
}

TEST_F(SoundStepTest, HookPathIsOneArgumentNeverParsedByAShell)
{
    Frame({MakeSoundCue(Shot, true)});
    EXPECT_EQ(HooksRun(), "shot ");
    EXPECT_FALSE(std::filesystem::exists(folder.root / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(hooks.parent_path() / "pwned"));
}

TEST_F(SoundStepTest, EndedScriptsLeaveNoZombies)
{
    // Four different sounds, so four scripts run however fast each wave ends.
    for (unsigned sound = 3; sound < 7; ++sound)
        Frame({MakeSoundCue(sound, true)});
    const auto log = hooks.parent_path() / "hooks.log";
    // Wait for the scripts' own work and their end, not for our reaping, then
    // one more frame: a script that logged may still be on its way out.
    ASSERT_TRUE(Eventually([&] {
        std::ifstream in(log);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n') == 4;
    }));
    ASSERT_TRUE(Eventually([] { return OwnChildren().running == 0; }));
    Frame({});
    EXPECT_EQ(OwnChildren().zombies, 0);
}

TEST_F(SoundStepTest, ScriptsGetOnlyTheStandardDescriptors)
{
    // A descriptor of the game that a script must not keep, without close-on-exec.
    const int kept = ::dup(STDOUT_FILENO);
    ASSERT_GT(kept, 2);
    std::ofstream(hooks / "shot.sh") << "ls /proc/self/fd > fds.log\n";
    Frame({MakeSoundCue(Shot, true)});
    EXPECT_EQ(HooksRun(), "");
    ::close(kept);
    std::ifstream listing(hooks.parent_path() / "fds.log");
    std::vector<int> fds;
    for (int fd; listing >> fd;)
        fds.push_back(fd);
    // ls itself has the standard three and the folder it reads, nothing else.
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, 3})) << "the script holds descriptors of the game";
}

TEST_F(SoundStepTest, WithoutAHookFolderNoScriptRuns)
{
    HookScriptFolder.clear();
    EXPECT_FALSE(HookScriptsEnabled());
    EXPECT_EQ(RunHookScript(L"shot", L""), 0);
    Frame({MakeSoundCue(Shot, true)});
    EXPECT_TRUE(game.sounds[Shot].effect->IsInUse());
    EXPECT_EQ(HooksRun(), "");
}

TEST(HookFolder, IsLookedForBesideTheExecutable)
{
    // The test program's folder has no "kesta"; it does have the run folder's sibling "run".
    EXPECT_FALSE(IsDirectoryBesideExecutable(L"kesta"));
    EXPECT_TRUE(IsDirectoryBesideExecutable(L"../run"));
    EXPECT_FALSE(HookScriptsEnabled());
}
