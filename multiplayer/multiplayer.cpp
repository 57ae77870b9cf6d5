/*
 * Turns a parsed relay answer into the roster and the input table. Each reader fills a local
 * container first and takes its lock only to swap it in, so an exception midway leaves the old
 * contents, and those replaced are freed after the lock is released.
 */
#include "multiplayer/multiplayer.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <utility>

multiplayer::multiplayer() = default;

multiplayer::~multiplayer() = default;

void multiplayer::read_members(const boost::json::value& root)
{
    std::vector<member> roster;
    const boost::json::value& listed = root.as_object().at("members");
    // Only a "members" of the wrong kind is let pass: the roster stays.
    if (!listed.is_object())
        return;
    const boost::json::object& entries = listed.get_object();
    roster.reserve(entries.size());
    for (const auto& entry : entries)
    {
        // One malformed entry throws and abandons the whole new roster, not just that member.
        const boost::json::object& fields = entry.value().as_object();
        const std::int64_t number = fields.at("#").as_int64();
        const boost::json::string& nickname = fields.at("nickname").as_string();
        roster.push_back(member{std::string(nickname.data(), nickname.size()), static_cast<std::uint64_t>(number),
                                std::string(entry.key().data(), entry.key().size())});
    }
    // Compared unsigned, so a "#" of -1 becomes 18446744073709551615 and sorts last; members with
    // equal numbers end up in no particular order.
    std::sort(roster.begin(), roster.end(), [](const member& a, const member& b) { return a.number < b.number; });
    {
        std::lock_guard lock(members_lock);
        members.swap(roster);
    }
}

void multiplayer::read_inputs(const boost::json::value& root)
{
    std::unordered_map<std::string, std::vector<std::uint8_t>> received;
    const boost::json::value& listed = root.as_object().at("input");
    // No early return here: the swap below must still run to clear old inputs.
    if (listed.is_object())
    {
        for (const auto& entry : listed.get_object())
        {
            const boost::json::string& bytes = entry.value().as_string();
            const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
            // Copied because the next parse empties the JSON storage; the explicit length keeps
            // zero bytes within an input.
            received.emplace(std::string(entry.key().data(), entry.key().size()),
                             std::vector<std::uint8_t>(first, first + bytes.size()));
        }
    }
    {
        std::lock_guard lock(inputs_lock);
        inputs.swap(received);
    }
}

std::vector<member> multiplayer::take_members()
{
    std::lock_guard lock(members_lock);
    // The result is constructed before the guard unlocks, so the move is covered too.
    return std::exchange(members, {});
}
