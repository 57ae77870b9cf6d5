#pragma once
#include "game/DeviceOwner.h"

#include <string>

namespace DirectX
{
class SoundEffect;
class SoundEffectInstance;
} // namespace DirectX

// One sound of the table: its name (also the base name of its hook scripts),
// the loaded wave, and for the held sound its own playing instance. Members are
// destroyed instance first, then the effect, then the name. The table belongs
// to the Game, so its entries are destroyed in the rules library, which knows
// the sound types only by name.
struct SoundEntry
{
    std::wstring name;
    DeviceOwner<DirectX::SoundEffect> effect;
    DeviceOwner<DirectX::SoundEffectInstance> instance; ///< held sound only
};
