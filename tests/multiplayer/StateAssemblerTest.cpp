/*
 * Feeds hand-made receive areas to state_assembler and checks what one walk makes of them. Each
 * datagram is HTTP-like text wrapped by records; walk reads them in order, collects chunk pieces
 * by id, applies join and members answers to the caller's id and roster, and stops at the first
 * completed delivery or at a refusal. It reports the completed slot, or null, and how many
 * datagrams it passed over. The completed slot then goes to decompress, whose output is read
 * through state(). Open deliveries and last_status live in the assembler and carry over from walk
 * to walk.
 */
#include "multiplayer/multiplayer.h"
#include "multiplayer/state_assembler.h"
#include "tests/fixtures/Lz4Block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace
{
// A hand-over's worth of receive records, as the receiving thread lays them
// out: native 8-byte length, payload, zero byte.
class records
{
public:
    // Appends one record and returns the object for chaining. A payload of 3 bytes takes 8 + 3 + 1
    // = 12 bytes; the length counts neither itself nor the closing zero.
    records& add(std::string_view payload)
    {
        const std::uint64_t length = payload.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(&length);
        area.insert(area.end(), p, p + 8);
        area.insert(area.end(), payload.begin(), payload.end());
        area.push_back(0);
        return *this;
    }
    // The pointer goes stale when a later add() makes the vector grow, so fetch it after the last
    // add(), as the fixture's walk() does.
    std::uint8_t* data() { return area.data(); }
    std::uint64_t used() const { return area.size(); }

private:
    std::vector<std::uint8_t> area;
};

// MP-CHUNK is taken from the piece itself and so matches the body, while size and pos go in
// unchecked so that tests can pass impossible ones. A chunk whose MP-CHUNK disagrees with its body
// has to be written out by hand.
std::string chunk(std::uint64_t id, std::uint64_t size, std::uint64_t pos, std::string_view piece)
{
    return "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: " + std::to_string(id) +
           "\r\nMP-SIZE: " + std::to_string(size) + "\r\nMP-POS: " + std::to_string(pos) +
           "\r\nMP-CHUNK: " + std::to_string(piece.size()) + "\r\n\r\n" + std::string(piece);
}

std::string answer(std::string_view status_line, std::string_view content, std::string_view body)
{
    return std::string(status_line) + "\r\nMP-CONTENT: " + std::string(content) +
           "\r\nContent-Type: application/json\r\n\r\n" + std::string(body);
}

// Repeatable bytes that vary with position, so a piece put in the wrong place changes the result.
// Index 10 gives 70 ^ 1 = 71.
std::vector<std::uint8_t> sample_state(std::size_t size)
{
    std::vector<std::uint8_t> state(size);
    for (std::size_t i = 0; i < size; ++i)
        state[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 3));
    return state;
}

class Assembler : public testing::Test
{
protected:
    // Roster and member id are the fixture's own and are passed on each call, so the effects of
    // one walk are still there for the next.
    state_assembler::walk_result walk(records& r) { return assembler.walk(r.data(), r.used(), roster, member_id); }

    state_assembler assembler;
    multiplayer roster;
    std::string member_id;
};

TEST_F(Assembler, PiecesAcrossTwoWalksCompleteOnTheSecondAndDecompressToTheState)
{
    const std::vector<std::uint8_t> state = sample_state(5000);
    const std::string block = lz4_block(state);
    // Rounds down, so the second piece takes the odd byte: 2001 splits into 1000 and 1001. Both
    // pieces carry the same id and the full size, and only their positions differ.
    const std::size_t half = block.size() / 2;

    records first;
    first.add(chunk(3, block.size(), 0, std::string_view(block).substr(0, half)));
    const auto none = walk(first);
    EXPECT_EQ(none.completed, nullptr);
    EXPECT_EQ(none.passed, 1u);

    records second;
    second.add(chunk(3, block.size(), half, std::string_view(block).substr(half)));
    const auto done = walk(second);
    ASSERT_NE(done.completed, nullptr);
    EXPECT_EQ(done.passed, 0u); // the completing datagram is not passed over
    // The size is signed because a block that does not decompress is reported as a negative
    // number.
    const std::ptrdiff_t size = assembler.decompress(*done.completed);
    ASSERT_EQ(size, static_cast<std::ptrdiff_t>(state.size()));
    EXPECT_EQ(std::memcmp(assembler.state(), state.data(), state.size()), 0);
    EXPECT_EQ(assembler.last_status, 200u);
}

TEST_F(Assembler, OnlyTheFirstCompletionCountsAndEverythingAfterItIsUnread)
{
    const std::string a = lz4_block(sample_state(100));
    const std::string b = lz4_block(sample_state(200));
    records r;
    r.add(chunk(1, a.size(), 0, a))
        .add(chunk(2, b.size(), 0, b))
        .add(answer("HTTP/1.1 200 OK", "join", R"({"memberId":"m1"})"));
    // Delivery 1 is complete at the first record, so the walk returns there. The empty member id
    // at the end proves that the join behind it was not read.
    const auto result = walk(r);
    ASSERT_NE(result.completed, nullptr);
    EXPECT_EQ(result.completed->id, 1u);
    EXPECT_EQ(assembler.decompress(*result.completed), 100);
    EXPECT_TRUE(member_id.empty());
}

TEST_F(Assembler, JoinThenCompletingChunkSetsTheMemberAndTheState)
{
    const std::string a = lz4_block(sample_state(64));
    records r;
    r.add(answer("HTTP/1.1 200 OK", "join", R"({"memberId":"m1\u0000tail"})")).add(chunk(9, a.size(), 0, a));
    const auto result = walk(r);
    EXPECT_NE(result.completed, nullptr);
    EXPECT_EQ(result.passed, 1u);
    EXPECT_EQ(member_id, "m1");
}

TEST_F(Assembler, RefusalClearsTheMemberAndEndsTheWalk)
{
    for (const char* status : {"HTTP/1.1 403 Forbidden", "HTTP/1.1 404 Not Found", "HTTP/1.1 405 No"})
    {
        const std::string a = lz4_block(sample_state(64));
        // Set again in each round, because the refusal before it cleared the id and the assembler
        // and fixture are shared by all three statuses.
        member_id = "m1";
        records r;
        r.add(answer(status, "chunk", "x")).add(chunk(20, a.size(), 0, a));
        const auto result = walk(r);
        EXPECT_EQ(result.completed, nullptr) << status;
        // The refusing datagram is not counted as passed over, and the complete chunk behind it
        // stays unread.
        EXPECT_EQ(result.passed, 0u);
        EXPECT_TRUE(member_id.empty());
        EXPECT_NE(assembler.last_status, 200u);
    }
}

TEST_F(Assembler, OtherStatusesArePassedOverAndRemembered)
{
    records r;
    // The body is a valid join, so only the status 500 can keep the id from being set.
    r.add(answer("HTTP/1.1 500 Oops", "join", R"({"memberId":"m1"})"));
    walk(r);
    EXPECT_EQ(assembler.last_status, 500u);
    EXPECT_TRUE(member_id.empty());

    records again;
    // The last status read wins: 500 first, then 200 leaves 200.
    again.add(answer("HTTP/1.1 500 Oops", "x", "x")).add(answer("HTTP/1.1 200 OK", "x", "x"));
    EXPECT_EQ(walk(again).passed, 2u);
    EXPECT_EQ(assembler.last_status, 200u);
}

struct dropped_case
{
    const char* name;
    std::string payload;
    friend void PrintTo(const dropped_case& c, std::ostream* os) { *os << c.name; }
};

class DroppedDatagram : public testing::TestWithParam<dropped_case>
{};

TEST_P(DroppedDatagram, IsPassedOverAndChangesNothing)
{
    state_assembler assembler;
    multiplayer roster;
    // Not empty, so that both an overwritten and a cleared id would show.
    std::string member_id = "keep";
    assembler.last_status = 200;
    records r;
    r.add(GetParam().payload);
    const auto result = assembler.walk(r.data(), r.used(), roster, member_id);
    EXPECT_EQ(result.completed, nullptr);
    EXPECT_EQ(result.passed, 1u);
    EXPECT_EQ(member_id, "keep");
}

// Most rows break one thing in an otherwise usable datagram. NoReasonPhrase is a whole join whose
// status line stops after 200. The content name of ContentCutAfterSixteen has 17 characters.
// ChunkBeyondTheArea has an allowed size of 65536, but position 65535 plus 2 bytes ends at 65537.
// ChunkLongerThanItsBody announces 9 bytes and brings 2.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, DroppedDatagram,
    testing::Values(
        dropped_case{"Empty", ""}, dropped_case{"Short", "HTT"},
        dropped_case{"NoHeaderEnd", "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\n"},
        dropped_case{"NoStatus", "HTTP/1.1 OK\r\n\r\nbody"},
        dropped_case{"EmptyBody", "HTTP/1.1 200 OK\r\nMP-CONTENT: join\r\n\r\n"},
        dropped_case{"NoReasonPhrase", "HTTP/1.1 200\r\nMP-CONTENT: join\r\n\r\n{\"memberId\":\"x\"}"},
        dropped_case{"ContentCutAfterSixteen",
                     "HTTP/1.1 200 OK\r\nMP-CONTENT: joinjoinjoinjoinj\r\n\r\n{\"memberId\":\"x\"}"},
        dropped_case{"JoinNotJson", "HTTP/1.1 200 OK\r\nMP-CONTENT: join\r\n\r\n{\"memberId\":"},
        dropped_case{"JoinIdNotString", "HTTP/1.1 200 OK\r\nMP-CONTENT: join\r\n\r\n{\"memberId\":5}"},
        dropped_case{"JoinNoId", "HTTP/1.1 200 OK\r\nMP-CONTENT: join\r\n\r\n{\"id\":\"x\"}"},
        dropped_case{"ChunkWithoutUdpId",
                     "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-SIZE: 1\r\nMP-POS: 0\r\nMP-CHUNK: 1\r\n\r\nx"},
        dropped_case{"ChunkSizeOver64KiB", chunk(1, 65537, 0, "x")},
        dropped_case{"ChunkBeyondTheArea", chunk(1, 65536, 65535, "xy")},
        dropped_case{
            "ChunkLongerThanItsBody",
            "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: 1\r\nMP-SIZE: 9\r\nMP-POS: 0\r\nMP-CHUNK: 9\r\n\r\nxy"},
        dropped_case{"ChunkOfSizeZero", chunk(1, 0, 0, "x")}),
    [](const testing::TestParamInfo<dropped_case>& info) { return info.param.name; });

TEST_F(Assembler, BadRosterIsDroppedAndTheWalkGoesOn)
{
    records r;
    r.add(answer("HTTP/1.1 200 OK", "members", R"({"members":{"a":{"#":1,"nickname":"A"}}})"))
        .add(answer("HTTP/1.1 200 OK", "members", R"({"members":{"b":{"#":1.5,"nickname":"B"}}})"))
        .add(answer("HTTP/1.1 200 OK", "join", R"({"memberId":"after"})"));
    // The bad roster counts as passed over like the two good answers. Its number 1.5 is refused,
    // and the roster from the first record stays.
    EXPECT_EQ(walk(r).passed, 3u);
    EXPECT_EQ(member_id, "after");
    const std::vector<member> listed = roster.take_members();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].key, "a");
}

TEST_F(Assembler, InvalidBlockDecompressesToANegativeSize)
{
    // Completion depends on the bytes received, not on what they hold, so this delivery completes.
    // As LZ4, a run of ff announces far more literals than the block has, and decompression fails.
    const std::string garbage(40, '\xff');
    records r;
    r.add(chunk(4, garbage.size(), 0, garbage));
    const auto result = walk(r);
    ASSERT_NE(result.completed, nullptr);
    EXPECT_LT(assembler.decompress(*result.completed), 0);
}

TEST_F(Assembler, APieceReceivedTwiceCountsTwice)
{
    const std::string block = lz4_block(sample_state(300));
    records r;
    // For a block of 90 bytes the running sum would be 30, 60, 120, passing 90 without meeting it.
    const std::size_t third = block.size() / 3;
    // Two thirds plus the first third again add up to more than the size, so the
    // sum never equals it and the delivery stays open.
    r.add(chunk(5, block.size(), 0, std::string_view(block).substr(0, third)))
        .add(chunk(5, block.size(), 0, std::string_view(block).substr(0, third)))
        .add(chunk(5, block.size(), third, std::string_view(block).substr(third)));
    EXPECT_EQ(walk(r).completed, nullptr);
}

TEST_F(Assembler, FifteenOpenDeliveriesAndTheOldestGivesWay)
{
    for (std::uint64_t id = 1; id <= 15; ++id)
        ASSERT_NE(assembler.find_chunk_slot(id), nullptr);
    // Kept to show below that delivery 16 gets this very slot, with the 77 written here reset to
    // 0.
    chunk_slot* first = assembler.find_chunk_slot(1);
    first->send_time = 77;
    EXPECT_EQ(assembler.find_chunk_slot(1)->send_time, 77u); // an open delivery is returned unchanged

    chunk_slot* sixteenth = assembler.find_chunk_slot(16);
    EXPECT_EQ(sixteenth, first); // id 1 was the oldest
    EXPECT_EQ(sixteenth->id, 16u);
    EXPECT_EQ(sixteenth->send_time, 0u);
    // Age goes by the id: with all slots taken by 2 to 16, a lower number gets none, and callers
    // must expect the null.
    EXPECT_EQ(assembler.find_chunk_slot(1), nullptr); // now older than every open one

    // A piece for a delivery that was taken over completes nothing.
    const std::string block = lz4_block(sample_state(64));
    records r;
    r.add(chunk(1, block.size(), 0, block));
    EXPECT_EQ(walk(r).completed, nullptr);
}

TEST_F(Assembler, PollNumbersFrom2To32AreNoLongerMatched)
{
    // 4294967301 is 2^32 + 5, and its low 32 bits are 5. The slot is opened under the full number
    // and marked with send_time 1, so a completed slot with send_time 0 must be a different one.
    const std::uint64_t poll = 4294967296ull + 5;
    assembler.find_chunk_slot(poll)->send_time = 1;
    const std::string block = lz4_block(sample_state(64));
    records r;
    r.add(chunk(poll, block.size(), 0, block));
    const auto result = walk(r);
    ASSERT_NE(result.completed, nullptr);
    EXPECT_EQ(result.completed->id, 5u); // the 32-bit reading, a fresh slot
    EXPECT_EQ(result.completed->send_time, 0u);
}
} // namespace
