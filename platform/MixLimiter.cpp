#include "platform/MixLimiter.h"

#include <algorithm>
#include <cmath>

namespace DirectX
{
MixLimiter::MixLimiter(int rate, int channels)
    : channels(static_cast<std::size_t>(std::max(channels, 1))),
      recovery(static_cast<float>(std::exp(-1.0 / (ReleaseSeconds * std::max(rate, 1)))))
{
}

void MixLimiter::Process(float* samples, std::size_t count)
{
    for (std::size_t first = 0; first < count; first += channels)
    {
        const std::size_t end = std::min(count, first + channels);
        float peak = 0;
        for (std::size_t i = first; i < end; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        // In float the distance from 1 shrinks to nothing, so a gain that has
        // recovered is exactly 1 and leaves the samples as they are.
        gain = 1 - (1 - gain) * recovery;
        if (peak * gain > Ceiling)
            gain = Ceiling / peak;
        if (gain != 1)
            for (std::size_t i = first; i < end; ++i)
                samples[i] *= gain;
    }
}
} // namespace DirectX
