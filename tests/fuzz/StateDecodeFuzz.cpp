// The guest's decode of arbitrary received buffers. The input is a run of
// buffers, each a 16-bit little-endian length and that many bytes (cut short
// at the end), fed to one guest in turn, so deltas meet the key frames of
// earlier buffers. Each buffer sits in its own heap block of exactly its size,
// which lets AddressSanitizer catch any read past it.
#include "game/StateDecoder.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t sprite_frames = 120;
    StateReceiver receiver;
    std::uint16_t last_key_frame = 0;
    std::vector<byte_view> records;
    std::vector<SpriteCommand> lower, upper;
    std::vector<SoundCue> cues;
    std::vector<MessageText> texts;

    std::size_t offset = 0;
    while (offset + 2 <= size)
    {
        std::size_t length = data[offset] | std::size_t{data[offset + 1]} << 8;
        offset += 2;
        length = std::min(length, size - offset);
        const std::vector<std::uint8_t> received(data + offset, data + offset + length);
        offset += length;

        cues.clear();
        texts.clear();
        SplitStateBuffer({static_cast<std::ptrdiff_t>(received.size()), received.data()}, records);
        receiver.Decode(last_key_frame, records, lower, upper, cues, texts, sprite_frames);

        for (const SpriteCommand& command : lower)
            if (command.sprite > sprite_frames)
                __builtin_trap();
        for (const SpriteCommand& command : upper)
            if (command.sprite > sprite_frames)
                __builtin_trap();
        for (const SoundCue& cue : cues)
            if (cue.sound >= StateSoundCount)
                __builtin_trap();
        for (const MessageText& text : texts)
            if (text.View().size() > 63)
                __builtin_trap();
    }
    return 0;
}
