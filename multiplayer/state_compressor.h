#pragma once
#include <memory>

// The host's LZ4 compression of each state. The output is a plain LZ4 block,
// which every guest decompresses with LZ4_decompress_safe whatever the level;
// the higher levels only search harder for matches. The compression context
// is made once and reset cheaply before each block, so a steady step
// allocates nothing.
class state_compressor
{
public:
    /// Level of the high-compression search the host uses: the benchmark of the
    /// levels over recorded games shows the bytes saved flattening beyond it
    /// while the time per state keeps growing.
    static constexpr int default_level = 4;

    /// A compressor at level (1 to 12; see default_level).
    explicit state_compressor(int level = default_level);
    ~state_compressor();
    state_compressor(const state_compressor&) = delete;
    state_compressor& operator=(const state_compressor&) = delete;

    /// Compresses size bytes of source into destination, which holds capacity
    /// bytes, as one independent block; the block's length, or 0 when it does
    /// not fit or the input is empty.
    int compress(const char* source, int size, char* destination, int capacity);

private:
    struct context;
    std::unique_ptr<context> lz4;
    int level;
};
