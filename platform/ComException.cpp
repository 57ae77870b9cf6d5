/*
 * Builds the whole message at construction; SDL's error text is read then, so throw before another
 * SDL call replaces it.
 */
#include "platform/ComException.h"

#include <SDL.h>

namespace DX
{
com_exception::com_exception(const std::string& call)
    : message(std::make_shared<const std::string>(call + " failed: " + SDL_GetError()))
{
}

com_exception::com_exception(Text text) : message(std::make_shared<const std::string>(std::move(text.value))) {}
} // namespace DX
