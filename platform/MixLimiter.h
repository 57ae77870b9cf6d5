#pragma once
#include <cstddef>

namespace DirectX
{
// Keeps the sum of the sounds that play at once below full scale. Where the mix
// would pass the ceiling, its gain drops at once just so far that it meets it,
// then rises back over a fraction of a second. The waves each peak below the
// ceiling, so a sound on its own plays untouched; where several pile up they
// all duck together, keeping their order of loudness and their shape, rather
// than having every peak of the sum cut flat at full scale.
class MixLimiter
{
public:
    /// The loudest sample the limiter lets out (full scale 1), a little below
    /// full scale so that a conversion to the device's format never reaches it.
    static constexpr float Ceiling = 0.95f;
    /// Time constant of the gain's return to 1 once the sum has fallen.
    static constexpr double ReleaseSeconds = 0.05;

    /// For interleaved frames of `channels` samples at `rate` frames a second.
    MixLimiter(int rate, int channels);

    /// Limits `count` interleaved samples in place; the gain carries over from
    /// one call to the next, so a mix may come in blocks of any size.
    void Process(float* samples, std::size_t count);
    /// The gain the next frame starts from (1 when nothing is held down).
    float Gain() const { return gain; }

private:
    std::size_t channels;
    float recovery; ///< share of the gain's distance from 1 left after one frame
    float gain = 1;
};
} // namespace DirectX
