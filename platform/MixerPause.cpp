#include "platform/MixerPause.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace DirectX
{
void PauseMixerChannels(int which)
{
    // SDL_mixer marks a paused channel with the millisecond tick of its pause,
    // and a mark of 0 reads as "not paused": a pause in the first millisecond
    // after SDL starts counting (an engine suspended as soon as it opens) would
    // leave the channel playing. Wait that millisecond out.
    while (SDL_GetTicks() == 0)
        SDL_Delay(1);
    Mix_Pause(which);
}
} // namespace DirectX
