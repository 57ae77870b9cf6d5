#pragma once
#include "platform/SoundEffect.h"

#include <memory>
#include <string>

// One sound of the table: its name (also the base name of its hook scripts),
// the loaded wave, and for the held sound its own playing instance. Members are
// destroyed instance first, then the effect, then the name.
struct SoundEntry
{
    std::wstring name;
    std::unique_ptr<DirectX::SoundEffect> effect;
    std::unique_ptr<DirectX::SoundEffectInstance> instance; ///< held sound only
};
