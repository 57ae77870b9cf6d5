#include "GameWindowFixture.h"

#include "platform/SpriteFont.h"
#include "platform/VirtualKeys.h"

namespace
{
// A doubled output: anything the letterbox touched would be drawn twice as big.
class OverlayTest : public GameWindowFixture
{
protected:
    OverlayTest() : GameWindowFixture(960, 896) {}
};

bool IsWhite(std::uint32_t pixel)
{
    return (pixel & 0xFF) > 200 && (pixel >> 8 & 0xFF) > 200 && (pixel >> 16 & 0xFF) > 200;
}
} // namespace

TEST_F(OverlayTest, TildeDrawsTheFiguresUnscaledInTheTopLeftCorner)
{
    game->font = std::make_unique<DirectX::SpriteFont>(game->device_resources->GetRenderer(),
                                                       ORVANDEL_RUN_DIR "/font/default.sft");
    AfterFirstStep();
    game->Render();
    ASSERT_EQ(frames_presented, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_FALSE(IsWhite(At(x, y))) << "overlay drawn while off, at " << x << "," << y;

    game->keyboard->SetKey(VirtualKey::Oem3, true);
    game->Render();
    ASSERT_EQ(frames_presented, 2);
    ASSERT_TRUE(game->overlay_shown);

    // The first format has six lines; at scale 1 they fit the font's own line
    // spacing, and the text starts in the corner itself.
    const int lines_bottom = static_cast<int>(6 * game->font->GetLineSpacing()) + 2;
    int top = frame_width, left = frame_width, bottom = 0;
    for (int y = 0; y < 896; ++y)
        for (int x = 0; x < 960; ++x)
            if (IsWhite(At(x, y)))
            {
                top = std::min(top, y);
                left = std::min(left, x);
                bottom = std::max(bottom, y);
            }
    EXPECT_LT(top, 4);
    EXPECT_LT(left, 4);
    EXPECT_LE(bottom, lines_bottom);

    game->Render(); // held: stays on
    EXPECT_TRUE(game->overlay_shown);
    game->keyboard->SetKey(VirtualKey::Oem3, false);
    game->Render();
    game->keyboard->SetKey(VirtualKey::Oem3, true);
    game->Render();
    EXPECT_FALSE(game->overlay_shown);
}
