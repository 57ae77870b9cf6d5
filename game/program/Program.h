#pragma once
#include <string>
#include <vector>

/// The game program from start to end: processor check, options, relay
/// links, the Game and its map, the window and its device, the event loop,
/// and the exit in order. `arguments` are argv, the program's path first.
/// Returns the exit code; exceptions (a bad map, a missing data file, a
/// failed graphics call) pass on to the caller.
int RunProgram(const std::vector<std::string>& arguments);

/// Whether the processor has SSE and SSE2.
bool ProcessorCheck();

/// One pass of the event loop: handles one pending event, or runs one frame
/// when none is pending and the game has started. Before the start it waits
/// for the next event (up to `idle_wait_ms`) instead of polling.
void RunLoopPass(struct SDL_Window* window, int idle_wait_ms = 100);
