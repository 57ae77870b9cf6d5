// The guest's per-step work without the network: walking one hand-over of
// "chunk" records, reassembling and decompressing the host's state, and the
// host's compression of a state into its request area.
#include "bench/SampleState.h"
#include "multiplayer/answer_pattern.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/relay_requests.h"
#include "multiplayer/state_assembler.h"
#include "tests/fixtures/Lz4Block.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One hand-over: the block in pieces of at most 1,200 bytes, each a record.
// The poll number is written with ten digits so each round can renumber it
// in place and open a fresh delivery.
struct batch
{
    // Records back to back: an 8-byte length, the header and piece it counts, then one zero byte
    // that the length leaves out.
    std::vector<std::uint8_t> records;
    // Where the ten digits of the poll number start within records, one offset per piece.
    std::vector<std::size_t> id_offsets;
    std::size_t pieces = 0;
};

// Cuts the block front to back: 3000 bytes give pieces of 1200, 1200 and 600 at positions 0, 1200
// and 2400. An empty block gives no records.
batch make_batch(const std::string& block)
{
    batch b;
    for (std::size_t pos = 0; pos < block.size(); pos += 1200)
    {
        const std::string piece = block.substr(pos, 1200);
        // MP-SIZE is the whole block and MP-CHUNK this piece alone, so MP-POS plus MP-CHUNK equals
        // MP-SIZE on the last piece.
        const std::string header =
            "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: 0000000001\r\nMP-SIZE: " + std::to_string(block.size()) +
            "\r\nMP-POS: " + std::to_string(pos) + "\r\nMP-CHUNK: " + std::to_string(piece.size()) + "\r\n\r\n";
        const std::string payload = header + piece;
        const std::uint64_t length = payload.size();
        // The length is copied in the machine's own byte order.
        const auto* l = reinterpret_cast<const std::uint8_t*>(&length);
        b.records.insert(b.records.end(), l, l + 8);
        // Must run after the length is appended and before the payload is: only then is
        // records.size() the place where the header will start.
        b.id_offsets.push_back(b.records.size() + header.find("0000000001"));
        b.records.insert(b.records.end(), payload.begin(), payload.end());
        b.records.push_back(0);
        ++b.pieces;
    }
    return b;
}

// Each round renumbers a fresh copy of the batch, walks it and decompresses the completed block.
// The assembler lives across rounds, so a round needs a new poll number to count as a new
// delivery. Copying and renumbering are part of the measured time.
void BM_ReassembleAndDecompress(benchmark::State& bench)
{
    const std::vector<std::uint8_t> state = sample_state(static_cast<std::size_t>(bench.range(0)));
    const batch pristine = make_batch(lz4_block(state));
    std::vector<std::uint8_t> area(pristine.records.size());
    state_assembler assembler;
    multiplayer roster;
    std::string member_id;
    std::uint64_t id = 1;
    for (auto _ : bench)
    {
        // The walk marks each header's end in place, so every round starts
        // from a fresh copy of the hand-over, as the receiving thread gives it.
        std::memcpy(area.data(), pristine.records.data(), area.size());
        char digits[24];
        // The modulus keeps the number within ten digits and the padding fills it up to ten, so it
        // fits its slot exactly: 42 becomes 0000000042.
        std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(id++ % 10000000000ull));
        // All pieces of a round get the same number. Ten bytes are copied, without the terminating
        // zero, which would overwrite the carriage return after the digits.
        for (const std::size_t at : pristine.id_offsets)
            std::memcpy(area.data() + at, digits, 10);
        const auto walked = assembler.walk(area.data(), area.size(), roster, member_id);
        if (walked.completed == nullptr || assembler.decompress(*walked.completed) != bench.range(0))
            bench.SkipWithError("state did not complete");
        benchmark::DoNotOptimize(assembler.state());
    }
    // Throughput counts the decompressed bytes, not those of the block.
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * bench.range(0));
    bench.counters["pieces"] = static_cast<double>(pristine.pieces);
}
BENCHMARK(BM_ReassembleAndDecompress)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(65535);

void BM_ReadChunkHeader(benchmark::State& bench)
{
    const std::string header =
        "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: 123456\r\nMP-SIZE: 4800\r\nMP-POS: 3600\r\nMP-CHUNK: 1200";
    for (auto _ : bench)
    {
        std::uint32_t status = 0, piece[4] = {};
        char reason[64], content[20];
        // In the order the values stand in the header: 200, OK and chunk, then 123456, 4800, 3600
        // and 1200 into piece[0] to piece[3].
        const answer_field fields[] = {answer_field::of(status),   answer_field::of(reason),
                                       answer_field::of(content),  answer_field::of(piece[0]),
                                       answer_field::of(piece[1]), answer_field::of(piece[2]),
                                       answer_field::of(piece[3])};
        benchmark::DoNotOptimize(read_answer(header, answer_patterns::chunk, fields));
        benchmark::DoNotOptimize(piece);
    }
}
BENCHMARK(BM_ReadChunkHeader);

// Each round writes over the same area with the next poll number, so the buffer's allocation stays
// out of the measured time.
void BM_FormatPoll(benchmark::State& bench)
{
    std::vector<char> area(65535);
    std::uint64_t id = 1;
    for (auto _ : bench)
        benchmark::DoNotOptimize(format_udp_request(area.data(), area.size(), {"/mp/", "127.0.0.1", 8088}, id++,
                                                    "Zq3xT9kLm2Pw8sVb", "m4Hk9Qe2Lx7Rt5Wn", 32));
}
BENCHMARK(BM_FormatPoll);

void BM_HostCompressState(benchmark::State& bench)
{
    const std::vector<std::uint8_t> state = sample_state(static_cast<std::size_t>(bench.range(0)));
    // With room for LZ4's worst case, compression cannot run out of space, even on input that does
    // not shrink.
    const int bound = LZ4_compressBound(static_cast<int>(state.size()));
    std::vector<char> area(static_cast<std::size_t>(bound));
    for (auto _ : bench)
    {
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(state.data()), area.data(),
                                           static_cast<int>(state.size()), bound);
        benchmark::DoNotOptimize(n);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * bench.range(0));
}
BENCHMARK(BM_HostCompressState)->Arg(5000)->Arg(65535);
} // namespace
