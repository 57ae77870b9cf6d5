// The device-bound drawing assets: made once the renderer exists, adapted to
// the output size, dropped and made again when the renderer is lost.
#include "game/Game.h"
#include "game/SoundEntry.h"
#include "game/sheet/SpriteSheet.h"
#include "game/StandardSounds.h"
#include "platform/AudioEngine.h"
#include "platform/DeviceNotify.h"
#include "platform/DeviceResources.h"
#include "platform/SpriteBatch.h"
#include "platform/SpriteFont.h"
#include "platform/Texture.h"

namespace
{
// The device layer's notices, handed on to the game. A member of its own
// rather than a base of Game: a base would put Game's virtual table, and with
// it these device functions, into the rules library.
class DeviceNotice final : public DX::IDeviceNotify
{
public:
    explicit DeviceNotice(Game& game) : game(game) {}
    void ReleaseDeviceObjects() override { game.ReleaseDeviceObjects(); }
    void RebuildDeviceObjects() override { game.RebuildDeviceObjects(); }

private:
    Game& game;
};
} // namespace

void Game::MakeDeviceLayer()
{
    device_notify = std::make_unique<DeviceNotice>(*this);
    device_resources = std::make_unique<DX::DeviceResources>();
    device_resources->RegisterNotify(device_notify.get());
}

void Game::LoadDeviceAssets()
{
    SDL_Renderer* renderer = device_resources->GetRenderer();
    font = std::make_unique<DirectX::SpriteFont>(renderer, "font/default.sft");
    texture.reset();
    texture = DirectX::CreateTextureFromFile(renderer, DataPackFile(texture_png));
    sprite_batch = std::make_unique<DirectX::SpriteBatch>(renderer);
    sprite_sheet = std::make_unique<SpriteSheet>();
    const std::wstring sheet = L"assets/" + data_pack + L"/" + texture_txt;
    sprite_sheet->Load(sheet.c_str());

    // Audio has nothing to do with the renderer: a restored renderer keeps
    // the engine and the table, so no sound is cut short by it.
    if (!audio_engine)
    {
        audio_engine = std::make_unique<DirectX::AudioEngine>();
        sounds.clear();
        for (std::size_t index = 0; index < StandardSounds.size(); ++index)
            AddSound(StandardSounds[index].cue, audio_files[index], StandardSounds[index].held);
    }
}

void Game::ApplyOutputSize()
{
    const DX::Viewport& viewport = device_resources->GetScreenViewport();
    if (sprite_batch)
        sprite_batch->SetViewport(viewport);
    output_width = viewport.width;
    output_height = viewport.height;
    output_center_x = viewport.width * 0.5f;
    output_center_y = viewport.height * 0.5f;
}

void Game::ReleaseDeviceObjects()
{
    font.reset();
    texture.reset();
    sprite_batch.reset();
}

void Game::RebuildDeviceObjects()
{
    LoadDeviceAssets();
    ApplyOutputSize();
}
