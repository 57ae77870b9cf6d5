/*
 * Checks that state_compressor yields LZ4 blocks that can be decompressed alone, although one
 * compressor is reused for state after state. Generated states go through compress, and the plain
 * LZ4 decoder turns each block back for comparison with its source. Empty input and too small an
 * output buffer must give 0 and leave the compressor usable.
 */
#include "multiplayer/state_compressor.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Starts from a fresh buffer with no earlier state as dictionary, so a block that refers back to
// one cannot come out right. A failed decode returns an empty vector, which equals none of the
// states tested.
std::vector<char> Decompressed(const std::vector<char>& block, int length)
{
    std::vector<char> back(65535);
    const int n = LZ4_decompress_safe(block.data(), back.data(), length, static_cast<int>(back.size()));
    back.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return back;
}

// Half of every 8 bytes changes only each 64 bytes, so the data compresses well. With seed 3,
// index 130 gives 130 / 64 + 3 = 5.
std::vector<char> Sprites(std::size_t size, unsigned seed)
{
    std::vector<char> state(size);
    for (std::size_t i = 0; i < size; ++i)
        state[i] = static_cast<char>(i % 8 < 4 ? (i / 64 + seed) : (i * seed % 7));
    return state;
}

// The top byte of a generator with a fixed start: the same on every run, with hardly a repeat for
// LZ4 to use. The unsigned arithmetic wraps by design.
std::vector<char> Noise(std::size_t size)
{
    std::vector<char> state(size);
    std::uint32_t x = 12345;
    for (char& byte : state)
        byte = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return state;
}
} // namespace

// One context compresses every state. Each block must stand alone, wherever
// its state lies and whatever came before: a guest decompresses it with
// nothing else, at every level.
TEST(StateCompressor, EveryBlockDecompressesOnItsOwnWhateverCameBefore)
{
    struct Case
    {
        const char* name;
        std::vector<char> state;
    };
    // The order matters: the repeated lists directly follow their twin, where matches into the
    // previous state would be most tempting.
    const std::vector<Case> cases = {
        {"display lists", Sprites(4000, 3)},
        {"the same lists again", Sprites(4000, 3)},
        {"zero runs of a delta", std::vector<char>(65535, 0)},
        {"one byte", {'x'}},
        {"incompressible", Noise(65535)},
        {"other lists", Sprites(9000, 5)},
    };
    for (int level : {1, state_compressor::default_level, 12})
    {
        state_compressor compressor(level);
        std::vector<char> area(65535);
        std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(65535)));
        for (bool in_one_area : {true, false}) // the host's one area, or states apart
            for (const Case& c : cases)
            {
                // Overwrites the previous state at the same address, so a match into old data
                // would now find different bytes.
                std::copy(c.state.begin(), c.state.end(), area.begin());
                const char* source = in_one_area ? area.data() : c.state.data();
                const int n = compressor.compress(source, static_cast<int>(c.state.size()), block.data(),
                                                  static_cast<int>(block.size()));
                ASSERT_GT(n, 0) << c.name << " at level " << level;
                EXPECT_EQ(Decompressed(block, n), c.state) << c.name << " at level " << level;
            }
    }
}

TEST(StateCompressor, NothingToCompressOrNoRoomGivesNoBlock)
{
    state_compressor compressor;
    const std::vector<char> state = Noise(2000);
    std::vector<char> block(100);
    EXPECT_EQ(compressor.compress(state.data(), 0, block.data(), 100), 0);
    // Noise does not shrink, so 2000 bytes cannot fit into 100.
    EXPECT_EQ(compressor.compress(state.data(), 2000, block.data(), 100), 0);
    // A failed block leaves the context fit for the next state.
    const std::vector<char> lists = Sprites(2000, 2);
    block.resize(static_cast<std::size_t>(LZ4_compressBound(2000)));
    const int n = compressor.compress(lists.data(), 2000, block.data(), static_cast<int>(block.size()));
    ASSERT_GT(n, 0);
    EXPECT_EQ(Decompressed(block, n), lists);
}
