#pragma once

namespace DirectX
{
/// Mix_Pause for one channel, or all with -1, that always takes.
void PauseMixerChannels(int which);
} // namespace DirectX
