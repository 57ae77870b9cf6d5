// The guest's decode of arbitrary received buffers. The input is a run of
// buffers, each a 16-bit little-endian length and that many bytes (cut short
// at the end), fed to one guest in turn, so deltas meet the key frames of
// earlier buffers. Each buffer sits in its own heap block of exactly its size,
// which lets AddressSanitizer catch any read past it.
#include "tests/fixtures/StateGuest.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t sprite_frames = 120;
    StateGuest guest;

    std::size_t offset = 0;
    while (offset + 2 <= size)
    {
        std::size_t length = data[offset] | std::size_t{data[offset + 1]} << 8;
        offset += 2;
        length = std::min(length, size - offset);
        const std::vector<std::uint8_t> received(data + offset, data + offset + length);
        offset += length;

        guest.Receive({static_cast<std::ptrdiff_t>(received.size()), received.data()}, sprite_frames);

        for (const SpriteCommand& command : guest.lower)
            if (command.sprite > sprite_frames)
                __builtin_trap();
        for (const SpriteCommand& command : guest.upper)
            if (command.sprite > sprite_frames)
                __builtin_trap();
        for (const SoundCue& cue : guest.cues)
            if (cue.sound >= StateSoundCount)
                __builtin_trap();
        for (const MessageText& text : guest.texts)
            if (text.View().size() > 63)
                __builtin_trap();
    }
    return 0;
}
