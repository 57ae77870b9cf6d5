#pragma once
#include "game/MessageText.h"
#include "game/SoundCue.h"
#include "game/SpriteCommand.h"
#include "game/StateRecord.h"
#include "multiplayer/byte_view.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The guest's side of the state codec. A received StateBuffer is outside input:
// a length that runs past the buffer ends the split there, a record shorter
// than its header slot or one whose count needs more bytes than it holds is
// dropped whole, and decoded elements that the guest cannot show (a sprite
// beyond its sheet, a sound index of 8 or more) are left out of the list. A
// message text without a terminator is cut to its first 63 bytes. Nothing is
// read beyond the received bytes and nothing written beyond the lists. A bare
// header of a sprite list shows the key frame's list again.

/// Elements of the last key frame one record kind's decoder took.
template <StateElement T> using DecoderBase = std::vector<T>;

/// Number of sounds of the data pack; a cue's index must be below it.
inline constexpr std::uint64_t StateSoundCount = 8;

/// Splits buffer into its length-prefixed records (at most StateRecordCount).
/// A zero length gives {0, nullptr}. A length field cut short or a length past
/// the end drops that record and everything after it. Empties records first;
/// a size of 0 or less gives no records.
void SplitStateBuffer(byte_view buffer, std::vector<byte_view>& records);

/// What a delta record with count 0 (a bare header) means to a list.
enum class BareRecord
{
    /// Nothing new: the list stays as it is (sound cues and texts, which the
    /// guest empties every step, so a repeat of the key frame's is not replayed).
    KeepsList,
    /// The list equals the key frame again (the sprite lists, which show a
    /// picture: an animation back at its key-frame state must be drawn so).
    ShowsKeyFrame,
};

/// Decodes records[k] into list against base: a key frame (frame divisible by
/// KeyFrameInterval) replaces base and list and sets last_key_frame; a delta is
/// XORed over base into list when it belongs to the last key frame taken, and
/// a bare header does what `bare` says; a missing, empty or malformed record
/// changes nothing.
template <StateElement T>
void DecodeStateRecord(std::uint16_t& last_key_frame, const std::vector<byte_view>& records, std::size_t k,
                       DecoderBase<T>& base, std::vector<T>& list, BareRecord bare = BareRecord::KeepsList);

/// Everything a guest keeps for decoding: one base per record kind.
class StateReceiver
{
public:
    /// Decodes the four records into the lists, then drops from them what the
    /// guest cannot show: sprites past sprite_frames, sounds of index
    /// StateSoundCount or more; unterminated texts are cut to 63 bytes.
    void Decode(std::uint16_t& last_key_frame, const std::vector<byte_view>& records, std::vector<SpriteCommand>& lower,
                std::vector<SpriteCommand>& upper, std::vector<SoundCue>& cues, std::vector<MessageText>& texts,
                std::size_t sprite_frames);

    DecoderBase<SpriteCommand> lower_base;
    DecoderBase<SpriteCommand> upper_base;
    DecoderBase<SoundCue> cue_base;
    DecoderBase<MessageText> text_base;
    /// A pure guest has taken its viewport from the host's picture; the field
    /// stays for the session.
    bool field_taken = false;
};
