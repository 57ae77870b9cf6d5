/*
 * Pins down the bit layout of packed sprite and sound records and the length limit of message
 * text.
 */
#include "game/MessageText.h"
#include "game/SoundCue.h"
#include "game/SpriteCommand.h"

#include <gtest/gtest.h>

TEST(SpriteCommand, CoordinatesAreSigned12BitFieldsLowestFirst)
{
    // 2047 and -2048 are the limits of a signed 12-bit field.
    const SpriteCommand command = MakeSpriteCommand(10, 0xABC, -3, 2047, -2048, 1.9f);
    const std::uint64_t bits = command.Bits();
    EXPECT_EQ(bits & 0xF, 10u);
    EXPECT_EQ(bits >> 4 & 0xFFF, 0xABCu);
    // In 12 bits, -3 is 4096 - 3 = 4093, or 0xFFD.
    EXPECT_EQ(bits >> 16 & 0xFFF, 0xFFDu);
    EXPECT_EQ(command.left, -3);
    EXPECT_EQ(command.top, 2047);
    EXPECT_EQ(command.right, -2048);
    EXPECT_EQ(command.bottom, 1); // truncated toward zero
}

TEST(SoundCue, IndexInLowSevenBitsOnFlagInBitSeven)
{
    EXPECT_EQ(MakeSoundCue(1, true).Bits(), 0x81u);
    EXPECT_EQ(MakeSoundCue(2, false).Bits(), 0x02u);
}

TEST(MessageText, KeepsAtMostSixtyThreeCharactersAndATerminator)
{
    const MessageText message = MessageText::From(std::string(80, 'x'));
    EXPECT_EQ(message.View().size(), 63u);
    // Index 63 follows the 63 kept characters.
    EXPECT_EQ(message.text[63], 0);
}
