// The state codec over a busy field: the host's encode of one step and the
// guest's split and decode, plus what the step costs on the wire after LZ4.
#include "game/StateEncoder.h"
#include "tests/fixtures/StateGuest.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <vector>

namespace
{
// A 26 x 26 field of quarters and tiles, a few dozen moving things on top.
struct BusyField
{
    std::vector<SpriteCommand> lower, upper;
    std::vector<SoundCue> cues;
    std::vector<MessageText> texts;
    unsigned step = 0;

    BusyField()
    {
        for (unsigned i = 0; i < 1400; ++i)
            lower.push_back(MakeSpriteCommand(i % 4, 1 + i % 90, float(i % 52 * 8), float(i / 52 * 8),
                                              float(i % 52 * 8 + 8), float(i / 52 * 8 + 8)));
        for (unsigned i = 0; i < 60; ++i)
            upper.push_back(MakeSpriteCommand(6, 100 + i % 20, float(i * 6), 40, float(i * 6 + 18), 58));
        texts.push_back(MessageText::From("Игрок 2 подбил танк"));
    }

    // Tanks and shots move every step, a tile changes now and then.
    void Advance()
    {
        ++step;
        for (unsigned i = 0; i < upper.size(); ++i)
            upper[i] = MakeSpriteCommand(6, 100 + (i + step / 5) % 20, float((i * 6 + step) % 400), 40,
                                         float((i * 6 + step) % 400 + 18), 58);
        if (step % 7 == 0)
            lower[step * 31 % lower.size()].sprite = 1 + step % 90;
        cues.clear();
        if (step % 10 == 0)
            cues.push_back(MakeSoundCue(step % 8, true));
    }
};

void EncodeStep(benchmark::State& state)
{
    BusyField field;
    StateSender sender;
    std::vector<char> compressed(LZ4_compressBound(int(StateBufferCapacity)));
    std::int64_t raw = 0, packed = 0, steps = 0;
    for (auto _ : state)
    {
        field.Advance();
        const byte_view buffer = sender.EncodeStep(field.lower, field.upper, field.cues, field.texts);
        benchmark::DoNotOptimize(buffer.data);
        state.PauseTiming();
        raw += buffer.size;
        packed += LZ4_compress_default(reinterpret_cast<const char*>(buffer.data), compressed.data(), int(buffer.size),
                                       int(compressed.size()));
        ++steps;
        state.ResumeTiming();
    }
    state.counters["raw_B_per_step"] = double(raw) / double(steps);
    state.counters["lz4_B_per_step"] = double(packed) / double(steps);
    state.counters["lz4_B_per_s_at_60"] = double(packed) / double(steps) * 60;
}
BENCHMARK(EncodeStep);

void DecodeStep(benchmark::State& state)
{
    BusyField field;
    StateSender sender;
    // One key-frame period of recorded buffers, replayed in order.
    std::vector<std::vector<std::uint8_t>> stream;
    for (unsigned i = 0; i < KeyFrameInterval; ++i)
    {
        field.Advance();
        const byte_view buffer = sender.EncodeStep(field.lower, field.upper, field.cues, field.texts);
        stream.emplace_back(buffer.data, buffer.data + buffer.size);
    }
    StateGuest guest;
    std::size_t next = 0;
    for (auto _ : state)
    {
        const auto& buffer = stream[next];
        next = (next + 1) % stream.size();
        guest.Receive({std::ptrdiff_t(buffer.size()), buffer.data()}, 4095);
        benchmark::DoNotOptimize(guest.lower.data());
    }
}
BENCHMARK(DecodeStep);
} // namespace
