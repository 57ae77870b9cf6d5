#pragma once
#include "game/MessageText.h"
#include "game/SoundCue.h"
#include "game/SpriteCommand.h"
#include "game/StateRecord.h"
#include "multiplayer/byte_view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The host's side of the state codec: key frames every KeyFrameInterval steps,
// between them an XOR delta against the last key frame or, when the list equals
// it, a bare header. Every list keeps its storage, so a steady step allocates
// only when a list outgrows its largest size so far.

/// What a list equal to its key frame is sent as.
enum class KeyFrameRepeat
{
    /// Always a bare header (sound cues and texts: a guest empties those every
    /// step, so "nothing new" and "as the key frame" read the same).
    BareHeader,
    /// A bare header until the list has differed from the key frame; from then
    /// to the next key frame a delta of the full count, all zero elements. A
    /// guest that reads a bare header as "nothing changes" keeps the picture it
    /// shows, which after a differing step is no longer the key frame's; the
    /// zero delta is read as the key frame's picture by every guest, also by
    /// one that missed the steps in between.
    ZeroDelta,
};

/// One record kind's encoder: each record is its header slot followed by the
/// elements, so a view of it is sent as it lies.
template <StateElement T> struct EncoderState
{
    std::vector<T> key_record;   ///< header slot and elements of the last key frame
    std::vector<T> delta_record; ///< header slot and elements of the last delta
    std::vector<T> bare_record;  ///< one header slot
    bool differed = false;       ///< a delta went out since the last key frame
};

/// Encodes list under frame and appends the record's view to views. The view
/// points into state and stays valid until the same encoder runs again.
template <StateElement T>
void EncodeStateRecord(EncoderState<T>& state, std::span<const T> list, std::uint16_t frame,
                       std::vector<byte_view>& views, KeyFrameRepeat repeat = KeyFrameRepeat::BareHeader);

/// Everything the host keeps for sending its state: the frame counter, one
/// encoder per record, the step's record views and the assembly area.
class StateSender
{
public:
    StateSender();

    /// Encodes the four lists under StateFrameNumber, advances it and returns
    /// the StateBuffer assembled in SentStateBuffer (valid until the next call).
    /// Lists that would not fit a record's 16-bit length or the 65,535-byte
    /// buffer are cut at their tails (texts and cues are served first, then the
    /// upper and the lower sprites); such steps are counted.
    byte_view EncodeStep(std::span<const SpriteCommand> lower, std::span<const SpriteCommand> upper,
                         std::span<const SoundCue> cues, std::span<const MessageText> texts);

    /// Frame number of the next step's records; wraps from 65,535 to 0.
    std::uint16_t StateFrameNumber = 0;
    EncoderState<SpriteCommand> lower_encoder;
    EncoderState<SpriteCommand> upper_encoder;
    EncoderState<SoundCue> cue_encoder;
    EncoderState<MessageText> text_encoder;
    /// The current step's four records in order.
    std::vector<byte_view> StepRecordViews;
    std::unique_ptr<std::array<std::uint8_t, StateBufferCapacity>> SentStateBuffer;
    /// Step time of the last host step that ended with the game not over;
    /// states are sent until 5 s after it.
    double LastRunningTime = 0;
    /// Steps in which some list was cut to fit.
    std::uint64_t capped_steps = 0;
    /// On a host that also joined, the sprite lists of its own steps, kept
    /// apart from the ones its client decodes for drawing: a paused or ended
    /// step builds no lists, and must send the last ones it built rather than
    /// an older picture that came back through the relay.
    std::vector<SpriteCommand> own_lower;
    std::vector<SpriteCommand> own_upper;
    /// Step time at which the host's own client last brought a state back.
    double LastReturnTime = 0;
};
