// The game program "orvandel".
//
//   orvandel --map=level1.txt            a single-player game on maps/level1.txt
//   orvandel --serverUrl=... --serverId=... --serverAuth=... --map=...   a host
//   orvandel --inviteUrl=... [--memberId=...]                            a guest
//
// Run it in the folder that holds maps/, assets/ and font/. Without --map and
// --inviteUrl it ends at once with code 0. An error that stops the game (a bad
// map, a missing data file, a failed graphics call, no display) is printed on
// standard error and ends it with code 1. Without an audio output it plays on
// without sound.
#include "game/program/Program.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    try
    {
        return RunProgram(std::vector<std::string>(argv, argv + argc));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "orvandel: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "orvandel: unknown error\n");
    }
    return 1;
}
