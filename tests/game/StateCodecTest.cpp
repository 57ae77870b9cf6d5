#include "game/StateEncoder.h"
#include "tests/fixtures/StateGuest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t SheetFrames = 200;

SpriteCommand Sprite(unsigned i)
{
    return MakeSpriteCommand(i % 12, 1 + i % SheetFrames, float(i % 50), float(i / 50), float(i % 50 + 16),
                             float(i / 50 + 16));
}

std::vector<SpriteCommand> Sprites(unsigned n)
{
    std::vector<SpriteCommand> list;
    for (unsigned i = 0; i < n; ++i)
        list.push_back(Sprite(i));
    return list;
}

std::uint64_t HeaderOf(const byte_view& record)
{
    std::uint64_t header;
    std::memcpy(&header, record.data, sizeof header);
    return header;
}

// The host's lists, its sender, and one guest that decodes what it is given.
struct Replication
{
    std::vector<SpriteCommand> lower, upper;
    std::vector<SoundCue> cues;
    std::vector<MessageText> texts;

    StateSender sender;

    StateGuest guest;

    byte_view Send() { return sender.EncodeStep(lower, upper, cues, texts); }

    void Receive(byte_view buffer) { guest.Receive(buffer, SheetFrames); }

    void Step() { Receive(Send()); }

    bool GuestMatches() const
    {
        return guest.lower == lower && guest.upper == upper && guest.cues == cues && guest.texts == texts;
    }
};
} // namespace

TEST(StateCodec, KeyFrameCarriesEveryListAndTheGuestCopiesIt)
{
    Replication r;
    r.lower = Sprites(40);
    r.upper = Sprites(3);
    r.cues = {MakeSoundCue(1, true), MakeSoundCue(7, false)};
    r.texts = {MessageText::From("Игрок 1 вошёл")};

    const byte_view buffer = r.Send();
    ASSERT_EQ(buffer.size, 8 + 8 * 41 + 8 * 4 + 8 * 3 + 64 * 2);
    SplitStateBuffer(buffer, r.guest.records);
    ASSERT_EQ(r.guest.records.size(), 4u);
    EXPECT_EQ(HeaderOf(r.guest.records[0]), MakeStateHeader(40, 0));
    EXPECT_EQ(HeaderOf(r.guest.records[3]), MakeStateHeader(1, 0));
    r.Receive(buffer);
    EXPECT_TRUE(r.GuestMatches());
    EXPECT_EQ(r.sender.StateFrameNumber, 1);
}

TEST(StateCodec, UnchangedListIsABareHeaderAndTheGuestKeepsItsList)
{
    Replication r;
    r.lower = Sprites(40);
    r.texts = {MessageText::From("x")};
    r.Step();
    const byte_view buffer = r.Send();
    // Every list equals its key frame: four header slots only.
    EXPECT_EQ(buffer.size, 2 + 8 + 2 + 8 + 2 + 8 + 2 + 64);
    SplitStateBuffer(buffer, r.guest.records);
    EXPECT_EQ(HeaderOf(r.guest.records[0]), MakeStateHeader(0, 1));
    r.Receive(buffer);
    EXPECT_EQ(r.guest.lower, r.lower);
    // A text equal to the key frame's reads as "no new message" on the guest.
    EXPECT_TRUE(r.guest.texts.empty());
}

// A picture that returns to its key frame's state must be drawn so, not left
// at the step before (a shield or a track frame animates back and forth
// around the key frame).
TEST(StateCodec, SpritesBackAtTheKeyFrameAreShownAgainButCuesAreNotReplayed)
{
    Replication r;
    r.lower = Sprites(10);
    r.cues = {MakeSoundCue(2, true)};
    r.Step();
    const std::vector<SpriteCommand> key = r.lower;
    r.lower[4] = Sprite(400);
    r.Step();
    EXPECT_EQ(r.guest.lower[4], Sprite(400));
    r.lower = key;
    r.Step(); // a zero delta for the sprites, a bare header for the cue list equal to the key frame's
    EXPECT_EQ(r.guest.lower, key);
    EXPECT_TRUE(r.guest.cues.empty());
}

// A guest may read a bare header as "nothing changes" and keep what it shows.
// Once a sprite list has differed from its key frame, the host therefore sends
// the key frame's content as a delta of the full count with every element zero,
// until the next key frame; a list that never differed still costs one slot.
TEST(StateCodec, SpritesBackAtTheKeyFrameAfterAChangeAreAZeroDeltaThatEveryGuestShows)
{
    // Decodes the sprite records as a guest that keeps its lists on a bare header.
    struct KeepingGuest
    {
        std::uint16_t last_key_frame = 0;
        std::vector<byte_view> records;
        DecoderBase<SpriteCommand> lower_base, upper_base;
        std::vector<SpriteCommand> lower, upper;

        void Receive(byte_view buffer)
        {
            SplitStateBuffer(buffer, records);
            DecodeStateRecord(last_key_frame, records, 0, lower_base, lower, BareRecord::KeepsList);
            DecodeStateRecord(last_key_frame, records, 1, upper_base, upper, BareRecord::KeepsList);
        }
    };
    Replication r;
    KeepingGuest keeping;
    const auto step = [&](bool delivered = true) {
        const byte_view buffer = r.Send();
        if (delivered)
        {
            r.Receive(buffer);
            keeping.Receive(buffer);
        }
        return buffer;
    };
    const auto lower_record = [&](byte_view buffer) {
        SplitStateBuffer(buffer, r.guest.records);
        return r.guest.records.at(0);
    };

    r.lower = Sprites(10);
    r.upper = Sprites(3);
    step();
    const std::vector<SpriteCommand> key = r.lower;
    EXPECT_EQ(lower_record(step()).size, 8) << "unchanged since the key frame: a bare header";

    r.lower[4] = Sprite(400);
    step();
    r.lower = key;
    for (int frame = 3; frame < 30; ++frame)
    {
        // Frame 10 is lost on the way: the next zero delta mends that guest too.
        const byte_view buffer = step(frame != 10);
        const byte_view record = lower_record(buffer);
        ASSERT_EQ(record.size, 8 * 11) << frame;
        EXPECT_EQ(HeaderOf(record), MakeStateHeader(10, std::uint32_t(frame)));
        EXPECT_TRUE(std::all_of(record.data + 8, record.data + record.size, [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(r.guest.records.at(1).size, 8) << "the upper list never differed";
        if (frame == 10)
            continue;
        EXPECT_EQ(keeping.lower, key) << frame;
        EXPECT_EQ(keeping.upper, r.upper) << frame;
        EXPECT_EQ(r.guest.lower, key) << frame;
    }
    step(); // frame 30, a key frame: the next equal list is a bare header again
    EXPECT_EQ(lower_record(step()).size, 8);
    EXPECT_EQ(keeping.lower, key);
}

TEST(StateCodec, DeltaZeroesUnchangedElementsAndRebuildsTheList)
{
    Replication r;
    r.lower = Sprites(40);
    r.Step();
    r.lower[7] = MakeSpriteCommand(3, 9, 100, 100, 116, 116);
    r.lower.push_back(Sprite(90)); // past the key frame's count: sent as it is
    const byte_view buffer = r.Send();
    SplitStateBuffer(buffer, r.guest.records);
    ASSERT_EQ(r.guest.records[0].size, 8 * 42);
    std::vector<std::uint64_t> words(41);
    std::memcpy(words.data(), r.guest.records[0].data + 8, 8 * 41);
    for (unsigned i = 0; i < 40; ++i)
        EXPECT_EQ(words[i] == 0, i != 7) << i;
    EXPECT_EQ(words[40], Sprite(90).Bits());
    r.Receive(buffer);
    EXPECT_TRUE(r.GuestMatches());
}

TEST(StateCodec, ShrinkingListArrivesAsAShorterDelta)
{
    Replication r;
    r.lower = Sprites(40);
    r.Step();
    r.lower.resize(25);
    const byte_view buffer = r.Send();
    SplitStateBuffer(buffer, r.guest.records);
    EXPECT_EQ(HeaderOf(r.guest.records[0]), MakeStateHeader(25, 1));
    r.Receive(buffer);
    EXPECT_EQ(r.guest.lower, r.lower);
}

TEST(StateCodec, EmptyKeyFrameEmptiesTheGuestAndItsDeltasAreDropped)
{
    Replication r;
    r.lower = Sprites(10);
    r.sender.StateFrameNumber = 29;
    r.Step(); // a delta against nothing: dropped, the guest has no key frame yet
    EXPECT_TRUE(r.guest.lower.empty());

    r.lower.clear();
    r.guest.lower = Sprites(5);
    const byte_view key = r.Send();
    SplitStateBuffer(key, r.guest.records);
    EXPECT_EQ(r.guest.records[0].size, 8);
    EXPECT_EQ(HeaderOf(r.guest.records[0]), MakeStateHeader(0, 30));
    r.Receive(key);
    EXPECT_TRUE(r.guest.lower.empty());
    EXPECT_TRUE(r.guest.receiver.lower_base.empty());

    r.lower = Sprites(3);
    for (int frame = 31; frame < 60; ++frame)
    {
        r.Step();
        EXPECT_TRUE(r.guest.lower.empty()) << frame;
    }
    r.Step(); // frame 60, the next key frame
    EXPECT_EQ(r.guest.lower, r.lower);
}

TEST(StateCodec, FrameNumberWrapsAfterTheKeyFrameAt65520)
{
    Replication r;
    r.sender.StateFrameNumber = 65520;
    r.lower = Sprites(20);
    for (unsigned frame = 65520; frame <= 65535; ++frame)
    {
        r.lower[frame % 20] = Sprite(frame);
        r.Step();
        ASSERT_TRUE(r.GuestMatches()) << frame;
    }
    EXPECT_EQ(r.sender.StateFrameNumber, 0);
    r.lower[3] = Sprite(3000);
    r.Step(); // frame 0: a key frame again, 16 steps after the last
    EXPECT_EQ(r.guest.last_key_frame, 0);
    EXPECT_TRUE(r.GuestMatches());
}

TEST(StateCodec, GuestThatMissesFrameZeroAfterTheWrapDropsItsDeltas)
{
    Replication r;
    r.sender.StateFrameNumber = 65520;
    r.lower = Sprites(20);
    for (int i = 0; i < 16; ++i)
        r.Step();
    const std::vector<SpriteCommand> shown = r.guest.lower;
    r.lower = Sprites(21);
    r.Send(); // frame 0 never arrives
    for (unsigned frame = 1; frame < 30; ++frame)
    {
        r.Step();
        ASSERT_EQ(r.guest.lower, shown) << frame;
    }
    r.Step(); // frame 30
    EXPECT_EQ(r.guest.lower, r.lower);
}

TEST(StateCodec, GuestStartingMidStreamWaitsForTheNextKeyFrame)
{
    Replication r;
    r.lower = Sprites(30);
    for (int frame = 0; frame < 10; ++frame)
    {
        r.lower[frame] = Sprite(500 + frame);
        r.Send(); // nobody listens yet
    }
    for (int frame = 10; frame < 30; ++frame)
    {
        r.lower[frame] = Sprite(500 + frame);
        r.Step();
        ASSERT_TRUE(r.guest.lower.empty()) << frame;
    }
    r.Step(); // frame 30
    EXPECT_TRUE(r.GuestMatches());
    r.lower[0] = Sprite(999);
    r.Step();
    EXPECT_TRUE(r.GuestMatches());
}

TEST(StateCodec, DeltaOfAMissedKeyFrameIsDropped)
{
    Replication r;
    r.lower = Sprites(30);
    for (int frame = 0; frame < 30; ++frame)
        r.Step();
    const std::vector<SpriteCommand> shown = r.guest.lower;
    r.lower = Sprites(12);
    r.Send(); // key frame 30 is lost
    r.lower[2] = Sprite(777);
    r.Step(); // frame 31 is a delta against 30, which the guest never took
    EXPECT_EQ(r.guest.lower, shown);
    EXPECT_EQ(r.guest.last_key_frame, 0);
}

TEST(StateCodec, ListsTooLargeForTheBufferAreCutToFit)
{
    Replication r;
    r.lower = Sprites(9000); // beyond a 16-bit record length on its own
    r.upper = Sprites(5000);
    r.cues = {MakeSoundCue(2, false)};
    r.texts = {MessageText::From("a"), MessageText::From("b")};
    const byte_view buffer = r.Send();
    ASSERT_LE(buffer.size, std::ptrdiff_t(StateBufferCapacity));
    EXPECT_EQ(r.sender.capped_steps, 1u);
    r.Receive(buffer);
    ASSERT_EQ(r.guest.records.size(), 4u);
    // Cues and texts travel whole; the upper list before the lower one, each
    // cut at its tail, until the buffer is full.
    EXPECT_EQ(r.guest.cues, r.cues);
    EXPECT_EQ(r.guest.texts, r.texts);
    EXPECT_EQ(r.guest.upper, r.upper);
    ASSERT_GT(r.guest.lower.size(), 0u);
    EXPECT_TRUE(std::equal(r.guest.lower.begin(), r.guest.lower.end(), r.lower.begin()));
    EXPECT_EQ(std::size_t(buffer.size), 8 + 8 * (r.guest.lower.size() + 1) + 8 * 5001 + 8 * 2 + 64 * 3);
    EXPECT_GT(buffer.size + 8, std::ptrdiff_t(StateBufferCapacity)); // no room for one more sprite

    // One list alone takes what the other three records leave.
    Replication single;
    single.lower = Sprites(9000);
    single.Step();
    EXPECT_EQ(single.guest.lower.size(), (StateBufferCapacity - 8 - 3 * 8 - 64) / 8);
}

// Received buffers are outside input: each case damages one and names what the
// guest must still show.
TEST(StateCodec, MalformedBuffersAreDroppedWithoutReadingPastThem)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> buffer;
        std::size_t lower_count; // guest's lower list afterwards (it starts with 4)
        std::size_t records;
    };
    auto le16 = [](std::vector<std::uint8_t>& out, std::size_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    auto record = [&](std::vector<std::uint8_t>& out, std::uint64_t count, std::uint32_t frame, std::size_t elements,
                      std::uint16_t sprite) {
        le16(out, 8 * (1 + elements));
        const std::uint64_t header = MakeStateHeader(count, frame);
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&header),
                   reinterpret_cast<const std::uint8_t*>(&header) + 8);
        for (std::size_t i = 0; i < elements; ++i)
        {
            const std::uint64_t bits = MakeSpriteCommand(1, sprite, 0, 0, 8, 8).Bits();
            out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&bits),
                       reinterpret_cast<const std::uint8_t*>(&bits) + 8);
        }
    };
    std::vector<Case> cases;
    {
        Case c{"length past the end", {}, 4, 0};
        record(c.buffer, 2, 0, 2, 1);
        c.buffer[0] += 1; // claims one byte more than there is
        cases.push_back(c);
    }
    {
        Case c{"second length cut short", {}, 2, 1};
        record(c.buffer, 2, 0, 2, 1);
        c.buffer.push_back(0x10);
        cases.push_back(c);
    }
    {
        Case c{"record shorter than its header slot", {}, 4, 1};
        le16(c.buffer, 5);
        c.buffer.insert(c.buffer.end(), {0, 0, 0, 0, 0});
        cases.push_back(c);
    }
    {
        Case c{"delta count beyond its bytes", {}, 4, 1};
        record(c.buffer, 3, 1, 2, 1);
        cases.push_back(c);
    }
    {
        Case c{"sprites beyond the sheet", {}, 0, 1};
        record(c.buffer, 3, 30, 3, SheetFrames + 1);
        cases.push_back(c);
    }
    {
        Case c{"key frame with a ragged tail", {}, 2, 1};
        record(c.buffer, 9, 0, 2, 1);
        c.buffer[0] += 3;
        c.buffer.insert(c.buffer.end(), {1, 2, 3});
        cases.push_back(c);
    }
    for (const Case& c : cases)
    {
        StateReceiver receiver;
        receiver.lower_base = Sprites(4);
        std::vector<SpriteCommand> lower = Sprites(4), upper;
        std::vector<SoundCue> cues;
        std::vector<MessageText> texts;
        std::uint16_t last_key_frame = 0;
        std::vector<byte_view> records;
        // A heap copy of exactly the received size lets the sanitizer build
        // catch any read past it.
        std::vector<std::uint8_t> received(c.buffer);
        SplitStateBuffer({std::ptrdiff_t(received.size()), received.data()}, records);
        EXPECT_EQ(records.size(), c.records) << c.name;
        receiver.Decode(last_key_frame, records, lower, upper, cues, texts, SheetFrames);
        EXPECT_EQ(lower.size(), c.lower_count) << c.name;
    }
}

TEST(StateCodec, GuestDropsSoundsItDoesNotHaveAndCutsUnterminatedTexts)
{
    Replication r;
    r.cues = {MakeSoundCue(0, true), MakeSoundCue(8, false), MakeSoundCue(127, true), MakeSoundCue(7, false)};
    MessageText full;
    full.text.fill('z');
    r.texts = {full};
    r.Step();
    EXPECT_EQ(r.guest.cues, (std::vector<SoundCue>{MakeSoundCue(0, true), MakeSoundCue(7, false)}));
    ASSERT_EQ(r.guest.texts.size(), 1u);
    EXPECT_EQ(r.guest.texts[0].View(), std::string(63, 'z'));
}

TEST(StateCodec, SteadyStepsReuseTheirStorage)
{
    Replication r;
    r.lower = Sprites(600);
    r.upper = Sprites(40);
    for (unsigned i = 0; i < 32; ++i)
    {
        r.lower[i] = Sprite(i + 1000);
        r.Step();
    }
    const auto* key = r.sender.lower_encoder.key_record.data();
    const auto* delta = r.sender.lower_encoder.delta_record.data();
    const auto* shown = r.guest.lower.data();
    for (unsigned i = 0; i < 90; ++i)
    {
        r.lower[i % 600] = Sprite(i * 7);
        r.Step();
        ASSERT_TRUE(r.GuestMatches()) << i;
    }
    EXPECT_EQ(r.sender.lower_encoder.key_record.data(), key);
    EXPECT_EQ(r.sender.lower_encoder.delta_record.data(), delta);
    EXPECT_EQ(r.guest.lower.data(), shown);
}

TEST(XorBytes, XorsEveryByteWhateverTheLengthAndAlignment)
{
    std::vector<std::uint8_t> a(37), b(37);
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        a[i] = std::uint8_t(i * 13);
        b[i] = std::uint8_t(i * 7 + 1);
    }
    std::vector<std::uint8_t> expected = a;
    for (std::size_t i = 1; i < 36; ++i)
        expected[i] ^= b[i + 1];
    XorBytes(a.data() + 1, b.data() + 2, 35);
    EXPECT_EQ(a, expected);
}
