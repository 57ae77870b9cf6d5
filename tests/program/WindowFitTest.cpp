#include "GameWindowFixture.h"

#include "game/program/GameWindow.h"

namespace
{
class WindowFitTest : public GameWindowFixture
{
protected:
    std::pair<int, int> WindowSize() const
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return {w, h};
    }
};
} // namespace

// A guest's viewport changes once its host's field arrives; its window then
// takes that size, as a window made for that viewport would have.
TEST_F(WindowFitTest, WindowFollowsAViewportChangeButNotAnUnchangedViewport)
{
    WindowFit fit(*game);
    SDL_SetWindowSize(window, 800, 600); // the player's own size
    fit.Follow(window, *game);
    EXPECT_EQ(WindowSize(), std::make_pair(800, 600)) << "no change of viewport, no change of window";

    game->viewport_width = 660;
    game->viewport_height = 440;
    fit.Follow(window, *game);
    EXPECT_EQ(WindowSize(), std::make_pair(660, 440));

    SDL_SetWindowSize(window, 700, 500);
    fit.Follow(window, *game);
    EXPECT_EQ(WindowSize(), std::make_pair(700, 500));
}

TEST_F(WindowFitTest, FullScreenWindowKeepsItsSizeAndLetterboxesTheNewViewport)
{
    WindowFit fit(*game);
    FullscreenActive = true;
    game->viewport_width = 672;
    fit.Follow(window, *game);
    FullscreenActive = false;
    EXPECT_EQ(WindowSize(), std::make_pair(480, 448));
}
