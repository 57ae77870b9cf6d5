#pragma once
#include <cstdint>
#include <cstring>

// One draw record of a display list. Its 64 bits are a wire format (copied byte
// for byte into state records), lowest bits first on a little-endian machine:
// layer 0-3, sprite 4-15, left 16-27, top 28-39, right 40-51, bottom 52-63.
// Coordinates are signed 12-bit viewport pixels; g++ allocates bit-fields from
// the least significant bit and keeps the low bits of an out-of-range value.
struct SpriteCommand
{
    std::uint64_t layer : 4;   ///< drawing layer 0 to 15
    std::uint64_t sprite : 12; ///< 1-based sprite-sheet frame, 0 = none
    std::int64_t left : 12;
    std::int64_t top : 12;
    std::int64_t right : 12;
    std::int64_t bottom : 12;

    /// The raw 64-bit unit, as sent.
    std::uint64_t Bits() const
    {
        std::uint64_t bits;
        std::memcpy(&bits, this, sizeof bits);
        return bits;
    }

    friend bool operator==(const SpriteCommand& a, const SpriteCommand& b) { return a.Bits() == b.Bits(); }
};

static_assert(sizeof(SpriteCommand) == 8, "SpriteCommand is a 64-bit wire record");

/// Builds a command; coordinates are truncated toward zero and keep their low 12 bits.
inline SpriteCommand MakeSpriteCommand(unsigned layer, unsigned sprite, float left, float top, float right,
                                       float bottom)
{
    SpriteCommand command{};
    command.layer = layer & 0xF;
    command.sprite = sprite & 0xFFF;
    command.left = static_cast<std::int64_t>(left);
    command.top = static_cast<std::int64_t>(top);
    command.right = static_cast<std::int64_t>(right);
    command.bottom = static_cast<std::int64_t>(bottom);
    return command;
}
