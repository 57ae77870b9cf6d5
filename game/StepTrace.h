#pragma once
#include "multiplayer/byte_view.h"

#include <cstdint>
#include <vector>

class Game;

// A hook for the end-to-end tests, which watch separate game processes from
// outside. With ORVANDEL_STEP_TRACE naming a file, every host step and
// every guest step that received a state appends one line to it, ending in the steady clock's time in nanoseconds
// (one clock for every process of the machine):
//   host <step> <frame> <lower hash> <upper hash> <roster size> <slot 1 tank x> <y> <time>
//   stop <step> <time>
//   guest <step> <frame> <taken> <lower hash> <upper hash> <time>
// (hashes are FNV-1a of the sprite lists' bytes; "taken" is 1 when the
// record of the lower list belonged to a key frame this guest holds; a missing
// tank is written as "- -"). Without the variable every call returns at once.
namespace StepTrace
{
void Host(const Game& game, std::uint16_t frame);
void Stop(const Game& game);
void Guest(const Game& game, const std::vector<byte_view>& records);
} // namespace StepTrace
