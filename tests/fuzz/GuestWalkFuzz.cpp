// The guest's walk over one hand-over of received datagrams. The input is cut
// into datagrams at each two-byte little-endian length, laid out as the
// receiving thread lays out its records, and walked; every completed state is
// decompressed.
#include "multiplayer/multiplayer.h"
#include "multiplayer/state_assembler.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static state_assembler assembler;
    static multiplayer roster;
    std::string member_id = "m";
    std::vector<std::uint8_t> area;
    for (std::size_t at = 0; at + 2 <= size;)
    {
        std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        length = std::min(length, size - at);
        const std::uint64_t stored = length;
        const auto* l = reinterpret_cast<const std::uint8_t*>(&stored);
        area.insert(area.end(), l, l + 8);
        area.insert(area.end(), data + at, data + at + length);
        area.push_back(0);
        at += length;
    }
    const auto walked = assembler.walk(area.data(), area.size(), roster, member_id);
    if (walked.completed != nullptr)
        assembler.decompress(*walked.completed);
    roster.take_members();
    return 0;
}
