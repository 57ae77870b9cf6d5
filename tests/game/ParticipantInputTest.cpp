/*
 * Checks how a slot's keyboard is found: the slot number indexes the roster, that entry's id finds
 * the bytes, and anything but 32 of them reads as no key down.
 */
#include "game/ParticipantInput.h"
#include "platform/VirtualKeys.h"

#include <gtest/gtest.h>

TEST(ParticipantKeys, OnlyAWholeKeyboardStateOfTheSlotsMemberCounts)
{
    const std::vector<member> roster = {{"Аня", 1, "m-1"}, {"Bo", 2, "m-2"}, {"Cy", 3, "m-3"}};
    std::vector<std::uint8_t> left(32);
    // Key k is bit k % 8 of byte k / 8; key 37 would be bit 5 of byte 4.
    left[VirtualKey::Left / 8] = 1 << (VirtualKey::Left % 8);
    std::unordered_map<std::string, std::vector<std::uint8_t>> inputs = {
        {"m-1", left}, {"m-2", std::vector<std::uint8_t>(31, 0xFF)}, {"m-3", std::vector<std::uint8_t>(33, 0xFF)}};

    EXPECT_TRUE(ParticipantKeys(roster, inputs, 0).IsKeyDown(VirtualKey::Left));
    const DirectX::Keyboard::State none;
    EXPECT_EQ(ParticipantKeys(roster, inputs, 1), none); // 31 bytes
    EXPECT_EQ(ParticipantKeys(roster, inputs, 2), none); // 33 bytes
    EXPECT_EQ(ParticipantKeys(roster, inputs, 3), none); // no roster entry
    inputs.erase("m-1");
    EXPECT_EQ(ParticipantKeys(roster, inputs, 0), none); // nothing sent yet
    EXPECT_EQ(ParticipantKeys({}, inputs, 0), none);     // a ping without answer left no roster
}
