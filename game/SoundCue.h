#pragma once
#include <cstdint>
#include <cstring>

// One queued sound event, 64 bits on the wire: bits 0-6 the 0-based sound
// index, bit 7 the on flag (only the held sound heeds it), bytes 1-7 zero.
struct SoundCue
{
    std::uint64_t sound : 7;
    std::uint64_t on : 1;
    std::uint64_t reserved : 56;

    std::uint64_t Bits() const
    {
        std::uint64_t bits;
        std::memcpy(&bits, this, sizeof bits);
        return bits;
    }

    friend bool operator==(const SoundCue& a, const SoundCue& b) { return a.Bits() == b.Bits(); }
};

static_assert(sizeof(SoundCue) == 8, "SoundCue is a 64-bit wire record");

inline SoundCue MakeSoundCue(std::uint64_t sound, bool on)
{
    SoundCue cue{};
    cue.sound = sound & 0x7F;
    cue.on = on ? 1 : 0;
    return cue;
}
