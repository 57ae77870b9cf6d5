// What the host's state costs each guest, by map and by the LZ4 level that
// compresses it. One minute of play (3,600 steps) of level1, coop4 and
// battle10 is recorded as the host encodes it, with every player slot filled
// and holding the same keys (a turn every second, firing while heading up),
// from a fixed random seed, so every run sees the same states. Each state is
// then compressed on its own, with LZ4's default and with each level of its
// high-compression search. Reported: the compression time per state; the
// block bytes per state; and, per second of play at 60 steps, the block bytes
// and the bytes our relay sends one guest (each block in chunk datagrams, each
// with its header).
#include "game/StateEncoder.h"
#include "multiplayer/state_compressor.h"
#include "platform/VirtualKeys.h"
#include "relay/answers.h"
#include "relay/chunk_plan.h"
#include "relay/relay_options.h"
#include "tests/fixtures/GameInstance.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int Steps = 3600;
constexpr double StepsPerSecond = 60;

using Stream = std::vector<std::vector<char>>;

/// The StateBuffers a host sends over Steps steps of map, a new game begun
/// whenever one is over.
Stream Record(const std::string& map)
{
    std::filesystem::current_path(ORVANDEL_RUN_DIR);
    StateSender sender;
    std::vector<MessageText> texts;
    std::unique_ptr<GameInstance> host;
    unsigned seed = 1;
    Stream stream;
    for (int step = 0; step < Steps; ++step)
    {
        if (!host || host->game->game_over)
        {
            host = std::make_unique<GameInstance>();
            host->Start(10, map);
            std::srand(seed++);
        }
        static constexpr std::array<unsigned, 4> turns = {VirtualKey::Up, VirtualKey::Left, VirtualKey::Up,
                                                          VirtualKey::Right};
        DirectX::Keyboard& keys = *host->game->keyboard;
        for (unsigned vk : {VirtualKey::Up, VirtualKey::Left, VirtualKey::Right})
            keys.SetKey(vk, vk == turns[step / 60 % 4]);
        keys.SetKey(VirtualKey::Space, turns[step / 60 % 4] == VirtualKey::Up);
        Game& game = *host->game;
        game.sound_cues.clear();
        host->Step();
        texts.clear();
        for (const TimedMessage& message : game.timed_messages)
            texts.push_back(MessageText{message.text});
        const byte_view state = sender.EncodeStep(game.lower_sprites, game.upper_sprites, game.sound_cues, texts);
        stream.emplace_back(state.data, state.data + state.size);
    }
    return stream;
}

const Stream& Recorded(const std::string& map)
{
    static std::map<std::string, Stream> streams;
    auto found = streams.find(map);
    if (found == streams.end())
        found = streams.emplace(map, Record(map)).first;
    return found->second;
}

/// Level 0 stands for LZ4_compress_default.
int Compress(state_compressor& compressor, int level, const std::vector<char>& state, std::vector<char>& block)
{
    const int size = static_cast<int>(state.size());
    if (level == 0)
        return LZ4_compress_default(state.data(), block.data(), size, static_cast<int>(block.size()));
    return compressor.compress(state.data(), size, block.data(), static_cast<int>(block.size()));
}

/// Bytes our relay sends a guest for one block, the answer to its poll
/// number udpid: the block's pieces, each behind a chunk header.
std::size_t WireBytes(std::size_t block, std::uint64_t udpid)
{
    const relay::chunk_plan plan(udpid, block, relay::relay_options{}.datagram_size);
    char header[relay::chunk_header_room];
    std::size_t bytes = 0;
    for (std::size_t pos = 0, length = 0; pos < block; pos += length)
    {
        length = plan.piece_at(pos);
        bytes += relay::format_chunk_header(header, udpid, block, pos, length) + length;
    }
    return bytes;
}

void CompressStates(benchmark::State& run, const std::string& map, int level)
{
    const Stream& stream = Recorded(map);
    state_compressor compressor(level == 0 ? state_compressor::default_level : level);
    std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(int(StateBufferCapacity))));

    std::size_t raw = 0, packed = 0, wire = 0;
    for (std::size_t i = 0; i < stream.size(); ++i)
    {
        const int n = Compress(compressor, level, stream[i], block);
        raw += stream[i].size();
        packed += static_cast<std::size_t>(n);
        wire += WireBytes(static_cast<std::size_t>(n), i + 1);
    }

    std::size_t next = 0;
    for (auto _ : run)
    {
        benchmark::DoNotOptimize(Compress(compressor, level, stream[next], block));
        benchmark::ClobberMemory();
        next = (next + 1) % stream.size();
    }
    const double seconds = double(stream.size()) / StepsPerSecond;
    run.counters["state_Bps"] = double(raw) / seconds;
    run.counters["block_B_per_state"] = double(packed) / double(stream.size());
    run.counters["block_Bps"] = double(packed) / seconds;
    run.counters["wire_Bps_per_guest"] = double(wire) / seconds;
}

const bool registered = [] {
    for (const char* map : {"level1.txt", "coop4.txt", "battle10.txt"})
        for (int level = 0; level <= 12; ++level)
        {
            const std::string name = std::string(map, std::string(map).find('.')) + "/" +
                                     (level == 0 ? std::string("default") : "hc" + std::to_string(level));
            benchmark::RegisterBenchmark(name.c_str(), CompressStates, std::string(map), level)
                ->Unit(benchmark::kMicrosecond);
        }
    return true;
}();
} // namespace
