#pragma once
#include "game/sheet/SpriteNames.h"

#include <cstdint>
#include <vector>

// One picture of the sprite texture: its rectangle in texture pixels and the
// point the renderer places at a command's position and turns about.
struct SpriteFrame
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;  ///< left + width
    std::int32_t bottom = 0; ///< top + height
    float origin_x = 0;      ///< texture pixels from the frame's left edge
    float origin_y = 0;      ///< texture pixels from the frame's top edge
    bool rotated = false;    ///< stored turned; drawn turned back by -pi/2
};

// The data pack's frames and the names that pick them. Frame lines are
//   name;rotated;left;top;width;height;pivot x;pivot y
// separated by any run of "; \t\n"; lines starting with "#" are comments.
// Sizes and positions are taken as written (even negative ones): whoever draws
// a frame clips it to the texture.
class SpriteSheet
{
public:
    /// Empties the sheet and, given a path, fills it from that text file.
    /// Throws std::runtime_error "SpriteSheet failed to load .txt data" when the
    /// file does not open, "SpriteSheet encountered invalid .txt data" for a
    /// line without eight fields and "SpriteSheet encountered duplicate in .txt
    /// data" for a repeated name; the frames of earlier lines stay. A line of
    /// 1,024 or more characters quietly ends the reading.
    void Load(const wchar_t* path);

    /// The 1-based index of the named frame, 0 when the sheet has no such name.
    /// Case-sensitive; allocates nothing (it runs for every drawn object).
    std::uint64_t Find(const char* name) const;

    std::vector<SpriteFrame> frames; ///< in file order
    SpriteNames names;               ///< name -> 1-based index
};
