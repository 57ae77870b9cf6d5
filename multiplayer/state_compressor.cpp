#include "multiplayer/state_compressor.h"

#include <lz4hc.h>

#include <new>

struct state_compressor::context
{
    LZ4_streamHC_t* stream = LZ4_createStreamHC();
    ~context() { LZ4_freeStreamHC(stream); }
};

state_compressor::state_compressor(int level) : lz4(std::make_unique<context>()), level(level)
{
    if (lz4->stream == nullptr)
        throw std::bad_alloc();
}

state_compressor::~state_compressor() = default;

int state_compressor::compress(const char* source, int size, char* destination, int capacity)
{
    if (size <= 0)
        return 0;
    // After the fast reset the stream holds no earlier block as a dictionary,
    // so the block refers only to itself and decompresses on its own.
    LZ4_resetStreamHC_fast(lz4->stream, level);
    const int written = LZ4_compress_HC_continue(lz4->stream, source, destination, size, capacity);
    return written > 0 ? written : 0;
}
