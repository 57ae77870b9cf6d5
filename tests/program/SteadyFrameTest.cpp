#include "GameWindowFixture.h"
#include "tests/fixtures/CountedAllocations.h"

namespace
{
// SDL's software renderer presenting to a plain surface: the OpenGL driver
// compiles its shaders with C++ allocations of its own, which are not the game's.
class SteadyFrame : public GameWindowFixture
{
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        GameWindowFixture::SetUp();
    }
};

TimedMessage Message(const char* text)
{
    TimedMessage message;
    for (std::size_t i = 0; text[i] != 0 && i + 1 < message.text.size(); ++i)
        message.text[i] = text[i];
    return message;
}
} // namespace

TEST_F(SteadyFrame, DrawingAFrameAllocatesNothing)
{
    AfterFirstStep();
    for (int i = 0; i < 200; ++i)
        game->lower_sprites.push_back(Command(1 + i % 5, i, i, i + 16, i + 16));
    game->timed_messages = {Message("A A"), Message("\xD0\x91")};
    game->Render(); // the first frame may grow what it keeps
    frames_presented = 0;
    const std::uint64_t before = Allocations.load();
    for (int frame = 0; frame < 10; ++frame)
    {
        game->sound_cues.push_back(MakeSoundCue(0, true));
        game->sound_cues.push_back(MakeSoundCue(1, frame % 2 == 0));
        game->Render();
    }
    // The frame observer of the fixture copies each frame into a vector it keeps.
    EXPECT_EQ(Allocations.load() - before, 0u);
    EXPECT_EQ(frames_presented, 10);
}
