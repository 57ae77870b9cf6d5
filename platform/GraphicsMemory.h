#pragma once
#include <cstdint>

namespace DirectX
{
// Our own count of the memory the renderer holds for us: the pixels of every
// live texture (4 bytes each). It stands in for the upload-memory figures of
// the statistics overlay; the renderer itself cannot tell what it keeps.
class GraphicsMemory
{
public:
    struct Statistics
    {
        std::uint64_t committedMemory = 0;    ///< bytes held now
        std::uint64_t peakCommitedMemory = 0; ///< the most held at once since start
    };

    /// The figures of the whole process.
    static Statistics GetStatistics();

    /// Books `bytes` more (positive) or fewer (negative); textures call it.
    static void Add(std::int64_t bytes);
};
} // namespace DirectX
