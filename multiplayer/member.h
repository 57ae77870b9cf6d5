#pragma once
#include <cstdint>
#include <string>

// One roster entry as the relay reports it. A plain value: copy and move freely.
struct member
{
    std::string nickname;     ///< display name, UTF-8
    std::uint64_t number = 0; ///< ordering number, the roster's sort key; a negative "#" is kept bit for bit
    std::string key;          ///< the member id, also the key of its input
};
