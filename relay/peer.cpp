/*
 * Builds the text from the sixteen stored bytes alone, with no socket call; zero groups of an IPv6
 * address are not shortened.
 */
#include "relay/peer.h"

#include <fmt/format.h>

namespace relay
{

std::string to_string(const peer& p)
{
    if (p.is_v4())
        return fmt::format("{}.{}.{}.{}:{}", p.address[12], p.address[13], p.address[14], p.address[15], p.port);
    std::string text = "[";
    for (int i = 0; i < 16; i += 2)
        text += fmt::format("{}{:x}", i ? ":" : "", (p.address[i] << 8) | p.address[i + 1]);
    return text + fmt::format("]:{}", p.port);
}

} // namespace relay
