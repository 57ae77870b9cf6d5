/*
 * Sends datagrams through a batch to real loopback sockets and compares what arrives with what was
 * put in. Each case lists sizes and receivers; the test fills the batch completely, flushes it
 * once, then reads each receiver to the end. Order is checked per receiver only, so the batch may
 * interleave receivers as it likes.
 */
#include "relay/datagram_batch.h"

#include "RawSockets.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace relay;

namespace
{

// A socket on 127.0.0.1 that sees what the batch sends it.
struct receiver
{
    receiver()
    {
        // The socket was bound to port 0, so the port the kernel chose has to be asked for.
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(socket.descriptor(), reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        // Nothing is read until the whole batch is sent, so the buffer must hold a full case, up
        // to 70,000 bytes of payload.
        int room = 1 << 20;
        setsockopt(socket.descriptor(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    std::optional<std::string> next() { return socket.receive(); }
    bool silent()
    {
        // Sixteen bytes are enough: a longer datagram is cut but still counts, and so does an
        // empty one, whose length 0 is not an error.
        std::string area(16, '\0');
        return !socket.receive_now(area);
    }
    raw::udp_socket socket;
    std::uint16_t port = 0;
};

struct sent
{
    int to;           ///< receiver index
    std::size_t size; ///< datagram bytes
};

struct batch_case
{
    const char* name;
    std::vector<sent> datagrams;
};

// GoogleTest finds this by argument lookup and shows the name instead of the raw bytes of the
// case.
void PrintTo(const batch_case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<sent> repeated(int to, std::size_t size, int count)
{
    return std::vector<sent>(static_cast<std::size_t>(count), sent{to, size});
}

class DatagramBatchRuns : public testing::TestWithParam<batch_case>
{};

// However the batch groups datagrams into segmented sends, every receiver
// gets exactly its datagrams, each whole and apart, in the order given.
TEST_P(DatagramBatchRuns, EveryDatagramArrivesWholeAndInOrder)
{
    receiver receivers[2];
    int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int room = 1 << 20;
    setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);

    datagram_batch batch;
    std::vector<std::string> expected[2];
    const auto& datagrams = GetParam().datagrams;
    for (std::size_t i = 0; i < datagrams.size(); ++i)
    {
        // Head and tail as the core gives them; every byte tells its datagram.
        std::string bytes(datagrams[i].size, static_cast<char>('A' + i % 50));
        // The fill letter repeats after 50 datagrams, the number does not. Datagram 50 with 9
        // bytes is "000050AAA", sent as "000" and "050AAA"; an empty one stays empty.
        bytes.replace(0, std::min<std::size_t>(6, bytes.size()), fmt::format("{:06}", i).substr(0, bytes.size()));
        std::size_t cut = bytes.size() / 3;
        // `bytes` ends with this turn of the loop and the flush comes later, so the batch must
        // keep its own copy.
        batch.send(peer::v4(0x7F000001, receivers[datagrams[i].to].port), std::string_view(bytes).substr(0, cut),
                   std::string_view(bytes).substr(cut));
        expected[datagrams[i].to].push_back(bytes);
    }
    EXPECT_EQ(batch.size(), datagrams.size());
    EXPECT_EQ(batch.flush(sender, true), 0u);
    EXPECT_TRUE(batch.empty());
    for (int r = 0; r < 2; ++r)
    {
        // A missing datagram costs the full wait of two seconds, so the first mismatch ends the
        // test.
        for (std::size_t i = 0; i < expected[r].size(); ++i)
            ASSERT_EQ(receivers[r].next(), std::optional(expected[r][i])) << "receiver " << r << ", datagram " << i;
        EXPECT_TRUE(receivers[r].silent()) << "receiver " << r << " got more";
    }
    ::close(sender);
}

std::vector<sent> joined(std::vector<std::vector<sent>> parts)
{
    std::vector<sent> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The sizes aim at the borders of a run: a longer or shorter neighbour, another receiver, 70 small
// datagrams for the count, and 50 of 1,400 bytes, whose 70,000 exceed what one IP packet can hold.
INSTANTIATE_TEST_SUITE_P(
    Batches, DatagramBatchRuns,
    testing::Values(batch_case{"OneDatagram", {{0, 300}}},
                    batch_case{"ChunksOfOneState", {{0, 1100}, {0, 1103}, {0, 1103}, {0, 1103}, {0, 700}}},
                    batch_case{"TwoGuestsInterleaved", {{0, 1100}, {1, 1100}, {0, 1100}, {1, 600}, {1, 600}}},
                    batch_case{"ALongerDatagramStartsAnew", {{0, 500}, {0, 800}, {0, 800}}},
                    batch_case{"AShorterDatagramEndsARun", {{0, 1000}, {0, 600}, {0, 1000}, {0, 1000}}},
                    batch_case{"MoreThanOneRunHolds", repeated(0, 100, 70)},
                    batch_case{"MoreBytesThanOneSendHolds", joined({repeated(0, 1400, 50), repeated(1, 9, 3)})},
                    batch_case{"EmptyDatagrams", {{0, 0}, {0, 0}, {1, 10}}}),
    [](const testing::TestParamInfo<batch_case>& info) { return std::string(info.param.name); });

TEST(DatagramBatch, AFlushWithNothingKeptSendsNothing)
{
    receiver r;
    int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    datagram_batch batch;
    EXPECT_EQ(batch.flush(sender, true), 0u);
    batch.send(peer::v4(0x7F000001, r.port), "one", {});
    EXPECT_EQ(batch.flush(sender, true), 0u);
    // Read before the second flush, so that anything found afterwards would be a repeat.
    EXPECT_EQ(r.next(), std::optional<std::string>("one"));
    EXPECT_EQ(batch.flush(sender, true), 0u) << "a flush forgets what it sent";
    EXPECT_TRUE(r.silent());
    ::close(sender);
}

} // namespace
