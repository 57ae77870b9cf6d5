/*
 * Queues a key press for each known key name in an environment variable, with no matching release.
 */
#include "game/program/PressedKeys.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

void PressKeysFromEnvironment()
{
    const char* list = std::getenv("ORVANDEL_PRESS_KEYS");
    if (!list)
        return;
    const std::string names = list;
    std::size_t start = 0;
    // "Space,Left" yields "Space" from 0 to 5 and "Left" from 6 to 10; start then becomes 11, past
    // the size, and the loop ends.
    while (start <= names.size())
    {
        const std::size_t end = std::min(names.find(',', start), names.size());
        const SDL_Scancode scancode = SDL_GetScancodeFromName(names.substr(start, end - start).c_str());
        // Unknown or empty names are skipped and the rest still count.
        if (scancode != SDL_SCANCODE_UNKNOWN)
        {
            SDL_Event press{};
            press.type = SDL_KEYDOWN;
            press.key.state = SDL_PRESSED;
            press.key.keysym.scancode = scancode;
            press.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
            SDL_PushEvent(&press);
        }
        start = end + 1;
    }
}
