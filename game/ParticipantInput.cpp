/*
 * Turns the bytes stored under a roster member's key into a keyboard state, returning the
 * default-constructed state when a check fails.
 */
#include "game/ParticipantInput.h"

#include <algorithm>

DirectX::Keyboard::State ParticipantKeys(const std::vector<member>& roster,
                                         const std::unordered_map<std::string, std::vector<std::uint8_t>>& inputs,
                                         std::size_t slot)
{
    DirectX::Keyboard::State keys;
    if (slot >= roster.size())
        return keys;
    const auto input = inputs.find(roster[slot].key);
    if (input == inputs.end() || input->second.size() != keys.bytes.size())
        return keys;
    // The size test above keeps this copy inside keys.bytes.
    std::copy(input->second.begin(), input->second.end(), keys.bytes.begin());
    return keys;
}
