#pragma once
#include <array>
#include <cstddef>

// The eight sounds every game has, in the order of Game::audio_files and of
// the sound table (a cue carries its sound's index, so this order is also part
// of the replicated state).
struct StandardSound
{
    const char* cue;             ///< the name the rules queue and the hook scripts carry
    const wchar_t* default_file; ///< played when a map names no files of its own
    const char* map_field;       ///< the map token's name in a load failure's message
    bool held;                   ///< one instance that loops, rather than one-shots
};

inline constexpr std::array<StandardSound, 8> StandardSounds = {{
    {"start", L"start.wav", "Audio Start", false},
    {"running", L"running0.wav", "Audio Running", true},
    {"shot", L"shot.wav", "Audio Shot", false},
    {"boom", L"boom.wav", "Audio Boom", false},
    {"blast", L"blast.wav", "Audio Blast", false},
    {"bonus", L"bonus.wav", "Audio Bonus", false},
    {"gameover", L"gameover.wav", "Audio GameOver", false},
    {"success", L"success.wav", "Audio Success", false},
}};
