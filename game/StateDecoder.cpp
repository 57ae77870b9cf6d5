/*
 * Rebuilds the host's display lists from a received buffer. SplitStateBuffer cuts it into views
 * that still point into the buffer, so its bytes must stay alive until StateReceiver::Decode has
 * used them. Decode hands each record to DecodeStateRecord with a base of its own: a key frame
 * refills the base, and later deltas are XORed against it. The four records share last_key_frame.
 */
#include "game/StateDecoder.h"

#include <algorithm>
#include <cstring>

void SplitStateBuffer(byte_view buffer, std::vector<byte_view>& records)
{
    records.clear();
    if (buffer.size <= 0 || buffer.data == nullptr)
        return;
    const auto size = static_cast<std::size_t>(buffer.size);
    std::size_t offset = 0;
    while (offset < size && records.size() < StateRecordCount)
    {
        if (size - offset < 2)
            return;
        // Low byte first: 0x2C followed by 0x01 is a length of 300.
        const std::size_t length = buffer.data[offset] | static_cast<std::size_t>(buffer.data[offset + 1]) << 8;
        offset += 2;
        if (length > size - offset)
            return;
        // An empty record still takes its place, because Decode picks records by index.
        records.push_back(length == 0 ? byte_view{}
                                      : byte_view{static_cast<std::ptrdiff_t>(length), buffer.data + offset});
        offset += length;
    }
}

template <StateElement T>
void DecodeStateRecord(std::uint16_t& last_key_frame, const std::vector<byte_view>& records, std::size_t k,
                       DecoderBase<T>& base, std::vector<T>& list, BareRecord bare)
{
    constexpr std::size_t s = sizeof(T);
    if (k >= records.size() || records[k].size <= 0 || records[k].data == nullptr)
        return;
    const auto size = static_cast<std::size_t>(records[k].size);
    if (size < s)
        return; // shorter than its header slot
    const std::uint8_t* bytes = records[k].data;
    std::uint64_t header;
    // size is at least s, and s is a multiple of 8, so all eight header bytes are present.
    std::memcpy(&header, bytes, sizeof header);
    const std::uint32_t frame = StateHeaderFrame(header);
    const std::uint64_t count = StateHeaderCount(header);
    const std::size_t room = (size - s) / s; // whole elements the record holds

    if (IsKeyFrame(frame))
    {
        last_key_frame = static_cast<std::uint16_t>(frame);
        // A key frame is sized by the bytes received, not by the header's count; a trailing
        // partial element is ignored.
        base.resize(room);
        if (room != 0)
            std::memcpy(static_cast<void*>(base.data()), bytes + s, room * s);
        list = base;
        return;
    }

    // Deltas of a key frame this guest never took, and older ones, are dropped.
    const bool of_last_key = static_cast<std::uint64_t>(frame) - last_key_frame < KeyFrameInterval;
    if (count == 0)
    {
        if (bare == BareRecord::ShowsKeyFrame && of_last_key)
            list = base;
        return;
    }
    // After key frame 60, frame 65 passes (5 is below 30) and 95 fails; 59 wraps to a huge
    // unsigned difference and fails too. Checking count against room before the resize keeps the
    // copy inside the record.
    if (base.empty() || !of_last_key || count > room)
        return;
    list.resize(count);
    std::memcpy(static_cast<void*>(list.data()), bytes + s, count * s);
    // Only the common length is XORed: with a count of 5 over a base of 3, the last two elements
    // stay as received.
    XorBytes(list.data(), base.data(), std::min<std::size_t>(count, base.size()) * s);
}

// The template's body is in this source file, so each element type used elsewhere needs an
// instantiation here.
template void DecodeStateRecord(std::uint16_t&, const std::vector<byte_view>&, std::size_t, DecoderBase<SpriteCommand>&,
                                std::vector<SpriteCommand>&, BareRecord);
template void DecodeStateRecord(std::uint16_t&, const std::vector<byte_view>&, std::size_t, DecoderBase<SoundCue>&,
                                std::vector<SoundCue>&, BareRecord);
template void DecodeStateRecord(std::uint16_t&, const std::vector<byte_view>&, std::size_t, DecoderBase<MessageText>&,
                                std::vector<MessageText>&, BareRecord);

void StateReceiver::Decode(std::uint16_t& last_key_frame, const std::vector<byte_view>& records,
                           std::vector<SpriteCommand>& lower, std::vector<SpriteCommand>& upper,
                           std::vector<SoundCue>& cues, std::vector<MessageText>& texts, std::size_t sprite_frames)
{
    DecodeStateRecord(last_key_frame, records, 0, lower_base, lower, BareRecord::ShowsKeyFrame);
    DecodeStateRecord(last_key_frame, records, 1, upper_base, upper, BareRecord::ShowsKeyFrame);
    DecodeStateRecord(last_key_frame, records, 2, cue_base, cues);
    DecodeStateRecord(last_key_frame, records, 3, text_base, texts);

    auto unknown_sprite = [sprite_frames](const SpriteCommand& command) { return command.sprite > sprite_frames; };
    // Only the lists are filtered. The bases must keep the host's elements in their positions, or
    // later deltas would be XORed against the wrong ones.
    std::erase_if(lower, unknown_sprite);
    std::erase_if(upper, unknown_sprite);
    std::erase_if(cues, [](const SoundCue& cue) { return cue.sound >= StateSoundCount; });
    for (MessageText& text : texts)
        text.text.back() = 0;
}
