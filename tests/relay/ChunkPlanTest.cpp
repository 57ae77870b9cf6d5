#include "RelayWire.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/state_assembler.h"
#include "relay/answers.h"
#include "relay/chunk_plan.h"
#include "relay/relay_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using relay::chunk_plan;

// The chunk datagrams of one delivery, as the relay's core writes them.
std::vector<std::string> delivery(std::uint64_t udpid, const std::string& block, std::size_t datagram_limit)
{
    const chunk_plan plan(udpid, block.size(), datagram_limit);
    std::vector<std::string> datagrams;
    char header[relay::chunk_header_room];
    for (std::size_t pos = 0, length = 0; pos < block.size(); pos += length)
    {
        length = plan.piece_at(pos);
        const std::size_t n = relay::format_chunk_header(header, udpid, block.size(), pos, length);
        datagrams.push_back(std::string(header, n) + block.substr(pos, length));
    }
    EXPECT_EQ(datagrams.size(), plan.pieces());
    for (std::size_t i = 0; i + 1 < datagrams.size(); ++i)
        EXPECT_EQ(datagrams[i].size(), plan.datagram_length()) << "datagram " << i << " of " << datagrams.size();
    if (!datagrams.empty())
    {
        EXPECT_LE(datagrams.back().size(), plan.datagram_length());
    }
    return datagrams;
}

// Every byte of the block lies in exactly one piece, and the pieces follow
// one another in order.
void expect_exact_cover(const std::vector<std::string>& datagrams, std::size_t size)
{
    std::size_t next = 0;
    for (const std::string& d : datagrams)
    {
        const relay_wire::answer a = relay_wire::read_answer(d).value();
        ASSERT_EQ(std::stoull(a.field("MP-POS").value()), next);
        const std::size_t piece = std::stoull(a.field("MP-CHUNK").value());
        EXPECT_GT(piece, 0u);
        EXPECT_EQ(a.body.size(), piece) << "MP-CHUNK counts the body's bytes";
        EXPECT_EQ(std::stoull(a.field("MP-SIZE").value()), size);
        next += piece;
    }
    EXPECT_EQ(next, size);
}

std::string sample_block(std::size_t size)
{
    std::string block(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return block;
}

struct delivery_case
{
    std::size_t size;
    std::size_t pieces;
};

class ChunkPlan : public testing::TestWithParam<delivery_case>
{};

// The datagram size of the relay's settings; 1,104 bytes of state fill one
// datagram of poll 4,242's delivery.
const std::size_t limit = relay::relay_options{}.datagram_size;
constexpr std::uint64_t poll_number = 4242;

TEST_P(ChunkPlan, EveryDatagramButTheLastFillsTheLimitAndTheGuestReassemblesTheBlock)
{
    const std::string block = sample_block(GetParam().size);
    const std::vector<std::string> datagrams = delivery(poll_number, block, limit);
    ASSERT_EQ(datagrams.size(), GetParam().pieces);
    expect_exact_cover(datagrams, block.size());
    if (datagrams.size() > 1)
    {
        EXPECT_EQ(datagrams.front().size(), limit) << "a full datagram is as long as the relay allows";
    }

    // Through our guest's reassembly, in the records its receiving thread lays
    // out (native 8-byte length, payload, zero byte): it completes on the last.
    std::vector<std::uint8_t> area;
    for (const std::string& d : datagrams)
    {
        const std::uint64_t length = d.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(&length);
        area.insert(area.end(), p, p + 8);
        area.insert(area.end(), d.begin(), d.end());
        area.push_back(0);
    }
    state_assembler assembler;
    multiplayer roster;
    std::string member_id;
    const auto walked = assembler.walk(area.data(), area.size(), roster, member_id);
    ASSERT_NE(walked.completed, nullptr);
    EXPECT_EQ(walked.passed, datagrams.size() - 1);
    EXPECT_EQ(walked.completed->id, poll_number);
    ASSERT_EQ(walked.completed->size, block.size());
    EXPECT_EQ(std::memcmp(walked.completed->data.data(), block.data(), block.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(StateSizes, ChunkPlan,
                         testing::Values(delivery_case{1, 1}, delivery_case{1104, 1}, delivery_case{1105, 2},
                                         delivery_case{5000, 5}, delivery_case{65535, 60}));

// Limits where a piece's length would straddle a power of ten, and offsets
// that gain a digit within a delivery, still cut into equal datagrams within
// the limit; so do 20-digit poll numbers.
TEST(ChunkPlanLimits, EveryLimitCutsEquallyWithinItself)
{
    for (std::uint64_t udpid : {0ull, 18446744073709551615ull})
        for (std::size_t size : {999u, 10001u, 65535u})
        {
            const std::string block = sample_block(size);
            for (std::size_t datagram_limit = 130; datagram_limit <= 1300; ++datagram_limit)
            {
                SCOPED_TRACE(testing::Message()
                             << "poll " << udpid << ", size " << size << ", limit " << datagram_limit);
                const std::vector<std::string> datagrams = delivery(udpid, block, datagram_limit);
                for (const std::string& d : datagrams)
                    ASSERT_LE(d.size(), datagram_limit);
                expect_exact_cover(datagrams, size);
                if (testing::Test::HasFailure())
                    return;
            }
        }
}

} // namespace
