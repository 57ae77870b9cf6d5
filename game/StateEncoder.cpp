/*
 * Packs a step's four lists into one buffer of length-prefixed records. EncodeStep first trims the
 * lists to the space available, then has EncodeStateRecord write each as a key frame, a bare
 * header or an XOR delta, and finally copies the resulting views into SentStateBuffer. The key
 * record stays untouched between key frames because each delta is computed against it. Frame
 * numbers start at 0, which is itself a key frame, so a reference exists before the first delta.
 */
#include "game/StateEncoder.h"

#include <algorithm>
#include <cstring>

namespace
{
// The record must already hold at least one element, since the header word goes into its first 8
// bytes.
template <StateElement T> void WriteHeader(std::vector<T>& record, std::uint64_t count, std::uint16_t frame)
{
    // The slot beyond the header word stays zero (value-initialised on resize;
    // never written otherwise).
    const std::uint64_t header = MakeStateHeader(count, frame);
    std::memcpy(static_cast<void*>(record.data()), &header, sizeof header);
}

template <StateElement T> byte_view ViewOf(const std::vector<T>& record)
{
    return {static_cast<std::ptrdiff_t>(record.size() * sizeof(T)),
            reinterpret_cast<const std::uint8_t*>(record.data())};
}
} // namespace

template <StateElement T>
void EncodeStateRecord(EncoderState<T>& state, std::span<const T> list, std::uint16_t frame,
                       std::vector<byte_view>& views, KeyFrameRepeat repeat)
{
    const std::size_t n = list.size();
    if (IsKeyFrame(frame))
    {
        state.key_record.resize(n + 1);
        WriteHeader(state.key_record, n, frame);
        if (n != 0)
            std::memcpy(static_cast<void*>(state.key_record.data() + 1), list.data(), n * sizeof(T));
        views.push_back(ViewOf(state.key_record));
        state.differed = false;
        return;
    }

    // The key record's first element is its header slot, so it holds one list element fewer than
    // its size; m is 0 before a key frame exists.
    const std::size_t m = state.key_record.empty() ? 0 : state.key_record.size() - 1;
    const T* key = state.key_record.data() + 1;
    const bool as_key = n == m && (n == 0 || std::memcmp(list.data(), key, n * sizeof(T)) == 0);
    // A repeat after a difference falls through to the delta below, where XORing equal elements
    // gives all zeros with the full count.
    if (as_key && !(repeat == KeyFrameRepeat::ZeroDelta && state.differed))
    {
        state.bare_record.resize(1);
        WriteHeader(state.bare_record, 0, frame);
        views.push_back(ViewOf(state.bare_record));
        return;
    }

    state.delta_record.resize(n + 1);
    WriteHeader(state.delta_record, n, frame);
    T* elements = state.delta_record.data() + 1;
    std::memcpy(static_cast<void*>(elements), list.data(), n * sizeof(T));
    // Elements beyond the key frame's length go out unchanged: with n = 5 and m = 3, three are
    // XORed and two are plain. The decoder uses the same common length.
    XorBytes(elements, key, std::min(n, m) * sizeof(T));
    views.push_back(ViewOf(state.delta_record));
    // Stays set until the next key frame, even if the list returns to its key-frame state.
    state.differed = true;
}

// Other source files can link only to the element types instantiated here.
template void EncodeStateRecord(EncoderState<SpriteCommand>&, std::span<const SpriteCommand>, std::uint16_t,
                                std::vector<byte_view>&, KeyFrameRepeat);
template void EncodeStateRecord(EncoderState<SoundCue>&, std::span<const SoundCue>, std::uint16_t,
                                std::vector<byte_view>&, KeyFrameRepeat);
template void EncodeStateRecord(EncoderState<MessageText>&, std::span<const MessageText>, std::uint16_t,
                                std::vector<byte_view>&, KeyFrameRepeat);

StateSender::StateSender() : SentStateBuffer(std::make_unique<std::array<std::uint8_t, StateBufferCapacity>>())
{
    StepRecordViews.reserve(8);
}

byte_view StateSender::EncodeStep(std::span<const SpriteCommand> lower, std::span<const SpriteCommand> upper,
                                  std::span<const SoundCue> cues, std::span<const MessageText> texts)
{
    // Every record's length and header slot always fit; the element bytes left
    // go first to the texts and cues (few and short-lived), then the upper and
    // the lower sprites. A list that does not fit loses its tail, so the buffer
    // never exceeds its capacity and no length field overflows.
    constexpr std::size_t floors = 4 * 2 + 3 * sizeof(SpriteCommand) + sizeof(MessageText);
    // The floors come to 8 + 24 + 64 = 96 bytes, leaving 65,439 for elements.
    std::size_t room = StateBufferCapacity - floors;
    bool capped = false;
    auto fit = [&](auto list) {
        using T = typename decltype(list)::element_type;
        // One element is taken off for the header slot: for 8-byte elements 8191 - 1 = 8190,
        // making a record of 65,528 bytes.
        constexpr std::size_t longest = 0xFFFF / sizeof(T) - 1; // elements a 16-bit length can frame
        const std::size_t count = std::min({list.size(), room / sizeof(T), longest});
        capped |= count < list.size();
        room -= count * sizeof(T);
        return list.first(count);
    };
    // The order of these calls sets the priority, as each one takes its bytes out of the shared
    // room.
    const auto texts_fit = fit(texts);
    const auto cues_fit = fit(cues);
    const auto upper_fit = fit(upper);
    const auto lower_fit = fit(lower);
    capped_steps += capped ? 1 : 0;

    StepRecordViews.clear();
    EncodeStateRecord(lower_encoder, lower_fit, StateFrameNumber, StepRecordViews, KeyFrameRepeat::ZeroDelta);
    EncodeStateRecord(upper_encoder, upper_fit, StateFrameNumber, StepRecordViews, KeyFrameRepeat::ZeroDelta);
    EncodeStateRecord(cue_encoder, cues_fit, StateFrameNumber, StepRecordViews);
    EncodeStateRecord(text_encoder, texts_fit, StateFrameNumber, StepRecordViews);
    // Advanced only after all four records are encoded, so they carry the same frame number.
    ++StateFrameNumber;

    std::uint8_t* out = SentStateBuffer->data();
    std::size_t length = 0;
    for (const byte_view& view : StepRecordViews)
    {
        // The cast loses nothing, because fit kept each record within 16 bits.
        const auto size = static_cast<std::uint16_t>(view.size);
        out[length] = static_cast<std::uint8_t>(size);
        out[length + 1] = static_cast<std::uint8_t>(size >> 8);
        std::memcpy(out + length + 2, view.data, size);
        length += 2 + size;
    }
    return {static_cast<std::ptrdiff_t>(length), out};
}
