#pragma once
#include "multiplayer/member.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace boost::json
{
class value;
}

// What the relay reports about a session: the roster and the latest input of
// every member. Both relay links derive from it. Each container has its own
// lock; the two are never held together and neither is held while JSON is read.
class multiplayer
{
public:
    multiplayer();
    /// Virtual so that an owner of either link can hold it through this class.
    virtual ~multiplayer();
    multiplayer(const multiplayer&) = delete;
    multiplayer& operator=(const multiplayer&) = delete;

    /// Replaces the roster with the root's "members" object, sorted by number.
    /// A "members" that is not an object leaves the roster as it was. Throws
    /// what the JSON accessors throw (std::invalid_argument for a value of the
    /// wrong kind, std::out_of_range for a missing key) before anything is
    /// installed.
    void read_members(const boost::json::value& root);
    /// Replaces the inputs with the root's "input" object; an "input" that is
    /// not an object empties them. Throws as read_members does.
    void read_inputs(const boost::json::value& root);
    /// Moves the roster out and leaves it empty.
    std::vector<member> take_members();

    std::mutex members_lock; ///< guards members
    std::mutex inputs_lock;  ///< guards inputs
    /// The roster last read, ascending by member::number.
    std::vector<member> members;
    /// Member key to that member's raw input bytes, whatever length arrived
    /// (a well-formed one is a 32-byte keyboard state).
    std::unordered_map<std::string, std::vector<std::uint8_t>> inputs;
};
