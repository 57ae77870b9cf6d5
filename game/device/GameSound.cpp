// The sound table and the sound step of each drawn frame.
#include "game/Game.h"
#include "game/device/HookScripts.h"
#include "game/SoundEntry.h"
#include "platform/AudioEngine.h"
#include "platform/SoundEffect.h"

#include <boost/locale/encoding_utf.hpp>

void Game::AddSound(const std::string& name, const std::wstring& file, bool held)
{
    SoundEntry entry;
    entry.name = boost::locale::conv::utf_to_utf<wchar_t>(name);
    entry.effect = std::make_unique<DirectX::SoundEffect>(audio_engine.get(), DataPackFile(file));
    if (held)
        entry.instance = entry.effect->CreateInstance();
    sounds.push_back(std::move(entry));
    sound_index[name] = sounds.size() - 1;
}

void Game::PlaySoundCues()
{
    if (audio_engine)
    {
        audio_engine->Update();
        // Hooks follow the sounds of the game that makes them: a guest, or a
        // host that also joined, only hears what the host sends.
        const bool hooks = !client;
        for (const SoundCue& cue : sound_cues)
        {
            // A malformed state can name a sound the table does not have.
            if (cue.sound >= sounds.size())
                continue;
            SoundEntry& entry = sounds[cue.sound];
            if (!entry.instance)
            {
                // A one-shot sound never overlaps itself.
                if (entry.effect->IsInUse())
                    continue;
                entry.effect->Play();
                if (hooks)
                    RunHookScript(entry.name, L"");
            }
            else if (cue.on)
            {
                if (entry.instance->GetState() == DirectX::SoundState::PLAYING)
                    continue;
                entry.instance->Play(false);
                if (hooks)
                    RunHookScript(entry.name, L"");
            }
            else if (entry.instance->GetState() == DirectX::SoundState::PLAYING)
            {
                entry.instance->Stop(true);
                if (hooks)
                    RunHookScript(entry.name, L"-off");
            }
        }
    }
    ReapHookScripts();
    sound_cues.clear();
}
