/*
 * Draws frames from hand-filled sprite and message lists and checks them by reading pixels back. A
 * test first calls AfterFirstStep, because Render presents nothing before that, then fills the
 * lists, renders and compares colours at chosen points. The fixtures differ in output size and so
 * in letterbox scale. Expected positions follow from that scale, and sample points lie a little
 * off the edges so that blending there does not decide a result.
 */
#include "GameWindowFixture.h"

#include "game/device/DrawTextBlock.h"

#include <cstring>

namespace
{
// Frame numbers as Command takes them. 0 is left out because a command with frame 0 draws nothing.
constexpr unsigned Empty = 1, Red = 2, Green = 3, White = 4, Turned = 5;
constexpr std::uint32_t BlueRgb = 0x0000FF, RedRgb = 0xFF0000, GreenRgb = 0x00FF00, WhiteRgb = 0xFFFFFF;

// Copies at most size - 1 bytes, so a longer text is cut and the last byte keeps its initial
// value.
TimedMessage Message(const char* text)
{
    TimedMessage message;
    std::strncpy(message.text.data(), text, message.text.size() - 1);
    return message;
}

class RenderTest : public GameWindowFixture
{};

// Wider than the 480 by 448 viewport in proportion, so the height sets the scale and the bars
// stand left and right.
class BigOutput : public GameWindowFixture
{
protected:
    BigOutput() : GameWindowFixture(1920, 1080) {}
};

// Exactly twice 480 by 448: the scale is 2, there are no bars, and glyph edges fall on whole
// pixels.
class DoubleOutput : public GameWindowFixture
{
protected:
    DoubleOutput() : GameWindowFixture(960, 896) {}
};
} // namespace

TEST_F(RenderTest, NothingIsDrawnOrPlayedBeforeTheFirstStep)
{
    game->lower_sprites.push_back(Command(Red, 0, 0, 480, 448));
    game->sound_cues.push_back(MakeSoundCue(2, true));
    game->Render();
    EXPECT_EQ(frames_presented, 0);
    // The cue is still queued, so the early Render has not consumed it.
    EXPECT_EQ(game->sound_cues.size(), 1u);
}

TEST_F(BigOutput, ViewportIsLetterboxedAndTheBarsShowTheBackground)
{
    AfterFirstStep();
    // s = 1080 / 448: viewport x 0 lands on 381 and x 480 on 1538.
    game->lower_sprites.push_back(Command(Red, 0, 0, 480, 448));
    game->Render();
    ASSERT_EQ(frames_presented, 1);
    // The left edge is (1920 - 480 * s) / 2 = 381.4 and the right one 1538.6, so these points lie
    // just inside and the next ones just outside.
    EXPECT_TRUE(ColourNear(At(382, 1), RedRgb));
    EXPECT_TRUE(ColourNear(At(1536, 1078), RedRgb));
    EXPECT_TRUE(ColourNear(At(379, 540), BlueRgb));
    EXPECT_TRUE(ColourNear(At(1540, 540), BlueRgb));
    EXPECT_TRUE(ColourNear(At(5, 5), BlueRgb));
    EXPECT_TRUE(ColourNear(At(1915, 1075), BlueRgb));
}

TEST_F(BigOutput, ResizeChangesTheTransformOfTheNextFrame)
{
    AfterFirstStep();
    game->HandleResize(1280, 720);
    EXPECT_EQ(game->output_width, 1280);
    // Half of the new height, 720 / 2; a centre left at 540 would shift the picture down.
    EXPECT_EQ(game->output_center_y, 360);
    game->lower_sprites.push_back(Command(Red, 0, 0, 480, 448));
    game->Render();
    // s = 720 / 448: x 0 lands on 254 and x 480 on 1025.
    EXPECT_TRUE(ColourNear(At(255, 1), RedRgb));
    EXPECT_TRUE(ColourNear(At(1023, 718), RedRgb));
    EXPECT_TRUE(ColourNear(At(252, 300), BlueRgb));
    EXPECT_TRUE(ColourNear(At(1027, 300), BlueRgb));
}

TEST_F(RenderTest, ListsDrawInOrderLowerFirst)
{
    AfterFirstStep();
    // The upper list is filled first, so green on top can only come from the order of the lists,
    // not from the order of the pushes.
    game->upper_sprites.push_back(Command(Green, 10, 10, 30, 30));
    game->lower_sprites.push_back(Command(Red, 0, 0, 40, 40));
    game->lower_sprites.push_back(Command(White, 20, 0, 40, 40));
    game->Render();
    EXPECT_TRUE(ColourNear(At(5, 5), RedRgb));
    EXPECT_TRUE(ColourNear(At(35, 35), WhiteRgb));
    EXPECT_TRUE(ColourNear(At(15, 15), GreenRgb));
    // All three sprites overlap here: white covers red within the lower list, and green covers
    // both.
    EXPECT_TRUE(ColourNear(At(25, 25), GreenRgb));
    EXPECT_TRUE(ColourNear(At(100, 100), BlueRgb));
}

TEST_F(RenderTest, NegativeEdgeIsSignExtendedNotWrapped)
{
    AfterFirstStep();
    const SpriteCommand command = Command(Green, -5, 0, 5, 10);
    // The left edge sits in 12 bits from bit 16 on, where -5 is 4096 - 5 = 0xFFB. Read without its
    // sign it would be 4091 and the sprite would miss the screen.
    ASSERT_EQ(command.Bits() >> 16 & 0xFFF, 0xFFBu);
    game->lower_sprites.push_back(command);
    game->Render();
    EXPECT_TRUE(ColourNear(At(0, 5), GreenRgb));
    EXPECT_TRUE(ColourNear(At(4, 5), GreenRgb));
    EXPECT_TRUE(ColourNear(At(7, 5), BlueRgb));
    // Green here would mean that the part left of the screen had come back in at the right.
    EXPECT_TRUE(ColourNear(At(478, 5), BlueRgb));
}

TEST_F(RenderTest, TurnedFrameIsDrawnBackUpright)
{
    AfterFirstStep();
    // Stored red green / blue white, turned back by -pi/2: green white / red blue.
    game->lower_sprites.push_back(Command(Turned, 100, 100, 132, 132));
    game->Render();
    // Each quarter is 16 pixels wide and they meet at 116, so the samples, 4 pixels in from the
    // corners, stay clear of the seams.
    EXPECT_TRUE(ColourNear(At(104, 104), GreenRgb));
    EXPECT_TRUE(ColourNear(At(128, 104), WhiteRgb));
    EXPECT_TRUE(ColourNear(At(104, 128), RedRgb));
    EXPECT_TRUE(ColourNear(At(128, 128), BlueRgb));
    EXPECT_TRUE(ColourNear(At(96, 116), BlueRgb)); // the background around it
}

TEST_F(RenderTest, CommandsWithoutAFrameAreSkipped)
{
    AfterFirstStep();
    game->lower_sprites.push_back(Command(0, 0, 0, 100, 100));
    game->lower_sprites.push_back(Command(4095, 0, 0, 100, 100));
    // Comes after the two skipped commands to show that skipping goes on with the list and does
    // not end it.
    game->lower_sprites.push_back(Command(Red, 200, 200, 210, 210));
    game->Render();
    EXPECT_TRUE(ColourNear(At(50, 50), BlueRgb));
    EXPECT_TRUE(ColourNear(At(205, 205), RedRgb));
}

TEST_F(RenderTest, WithoutAnEmptyFrameTheBackgroundIsBlack)
{
    AfterFirstStep();
    // Erased after the first step, so the missing name has to be noticed while rendering.
    game->sprite_sheet->names.erase("EMPTY");
    game->Render();
    EXPECT_TRUE(ColourNear(At(50, 50), 0x000000));
}

// Glyphs of the test font are 4 by 6, one pixel below the line top, lines 8
// apart. At scale 2 the block of three lines is 48 high, centred on the
// output's centre (y 448), one scaled cell (64) left of it (x 416).
TEST_F(DoubleOutput, MessageLinesAreCentredAndStackedAtTheLetterboxScale)
{
    AfterFirstStep();
    game->timed_messages = {Message("A"), Message("A"), Message("A")};
    game->Render();
    // Lines start at y 424, 440, 456; each glyph covers x 412-420 and 12 rows from 2 below.
    for (const int top : {426, 442, 458})
    {
        EXPECT_TRUE(ColourNear(At(413, top + 1), WhiteRgb)) << top;
        EXPECT_TRUE(ColourNear(At(419, top + 10), WhiteRgb)) << top;
        // The wide tolerance of 60 makes the negative check stricter: even a pixel merely close to
        // white fails it.
        EXPECT_FALSE(ColourNear(At(413, top - 1), WhiteRgb, 60)) << top;
    }
    EXPECT_FALSE(ColourNear(At(410, 430), WhiteRgb, 60));
    EXPECT_FALSE(ColourNear(At(421, 430), WhiteRgb, 60));
}

TEST_F(DoubleOutput, EmptyMessageNeitherDrawsNorShiftsTheNextLine)
{
    AfterFirstStep();
    game->timed_messages = {Message("A"), Message(""), Message("A")};
    game->Render();
    // Block height 16 at scale 2: lines at 432 and 448.
    EXPECT_TRUE(ColourNear(At(413, 435), WhiteRgb));
    EXPECT_TRUE(ColourNear(At(413, 451), WhiteRgb));
    // If the empty message took a line, the block would be 48 high with lines at 424, 440 and 456,
    // and the last glyph would cover this point.
    EXPECT_FALSE(ColourNear(At(413, 465), WhiteRgb, 60));
}

TEST_F(RenderTest, UnterminatedMessageIsReadWithinItsSixtyFourBytes)
{
    AfterFirstStep();
    TimedMessage message;
    // Leaves no terminating zero, so only the array's size can end the reading.
    message.text.fill('A');
    game->timed_messages = {message};
    game->Render(); // nothing read past the text: the sanitizer build would tell
    EXPECT_EQ(frames_presented, 1);
}

TEST_F(RenderTest, LostRendererIsRebuiltWithItsAssets)
{
    AfterFirstStep();
    game->lower_sprites.push_back(Command(Red, 0, 0, 480, 448));
    game->device_resources->NoteDeviceLost();
    game->Render(); // presents, then rebuilds renderer, texture, font and batch
    ASSERT_NE(game->texture, nullptr);
    ASSERT_NE(game->font, nullptr);
    game->Render();
    EXPECT_EQ(frames_presented, 2);
    // The sprite was pushed once and is still drawn in the second frame: Render does not empty the
    // list, and the rebuild leaves it alone.
    EXPECT_TRUE(ColourNear(At(240, 224), RedRgb));
    // The sound table comes through the rebuild with its eight entries, neither lost nor added
    // twice.
    EXPECT_EQ(game->sounds.size(), 8u);
}
