#include "game/Game.h"

#include "game/PlayFigures.h"
#include "game/SoundEntry.h"
#include "game/sheet/SpriteSheet.h"
#include "game/StandardSounds.h"
#include "game/StateDecoder.h"
#include "game/StateEncoder.h"
#include "game/TextConversion.h"
#include "platform/VirtualKeys.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

std::int32_t BrickStrength = 0;
std::int32_t ConcreteStrength = -1;

namespace
{
Game::KeyPredicate KeyDown(unsigned virtual_key)
{
    return
        [virtual_key](const DirectX::Keyboard::State* keys) { return keys != nullptr && keys->IsKeyDown(virtual_key); };
}
} // namespace

void Game::Object::SetName(std::string_view text)
{
    name.fill(0);
    for (std::size_t i = 0; i < text.size() && i + 1 < name.size(); ++i)
        name[i] = text[i];
}

Game::Game(std::unique_ptr<multiplayer_server>& server_, std::unique_ptr<multiplayer_client>& client_,
           std::uint64_t members, const std::string& map_name_, DX::PerformanceCounter counter)
    : timer(std::move(counter)), active_players(static_cast<std::int32_t>(members & 0xFFFFFFFFu)), players(10),
      server(server_), client(client_), map_name(map_name_)
{
    // The whole seconds since 1970 modulo 2^32 - 1, as the seed of every random choice.
    std::srand(static_cast<unsigned>(static_cast<std::uint64_t>(std::time(nullptr)) % 4294967295u));

    // The indices the sound table will have once it is loaded, so that the
    // rules queue the right cues even where no audio device is opened.
    for (std::uint64_t index = 0; index < StandardSounds.size(); ++index)
        sound_index.emplace(StandardSounds[index].cue, index);

    for (PlayerSlot& slot : players)
    {
        slot.player.up = KeyDown(VirtualKey::Up);
        slot.player.down = KeyDown(VirtualKey::Down);
        slot.player.left = KeyDown(VirtualKey::Left);
        slot.player.right = KeyDown(VirtualKey::Right);
        slot.player.fire = KeyDown(VirtualKey::Space);
    }
}

// Textures, batch and font go before the device layer; SDL flushes any queued
// drawing that uses a texture before it destroys the texture.
Game::~Game() = default;

std::filesystem::path Game::DataPackFile(const std::wstring& file) const
{
    return std::filesystem::path("assets") / to_utf8(data_pack.c_str()) / to_utf8(file.c_str());
}

std::uint64_t Game::FindSound(const char* name) const
{
    const auto found = sound_index.find(std::string_view(name));
    return found == sound_index.end() ? 0 : found->second;
}

void Game::QueueSound(const char* name, bool on)
{
    sound_cues.push_back(MakeSoundCue(FindSound(name), on));
}

Game::Object* Game::AddObject(std::string_view name, std::int32_t layer)
{
    objects.push_back(std::make_unique<Object>());
    Object* object = objects.back().get();
    object->SetName(name);
    object->layer = layer;
    return object;
}

Box Game::CellBox(std::int64_t column, std::int64_t row) const
{
    const float cw = static_cast<float>(cell_width);
    const float ch = static_cast<float>(cell_height);
    Box box;
    box.center = {static_cast<float>(column) * cw + cw / 2, static_cast<float>(row) * ch + ch / 2, 0};
    box.extents = {cw / 2 - 0.5f, ch / 2 - 0.5f, 0};
    return box;
}

bool Game::SpawnScorePopup(Object* removed)
{
    if (removed->points == 0)
        return true;
    const char name[] = {'K', removed->points, '0', '0'};
    const Vec3 center = removed->box.center; // read before the list grows
    Object* popup = AddObject(std::string_view(name, sizeof name), 7);
    popup->box.center = center;
    popup->box.extents = {static_cast<float>(cell_width) / 4, static_cast<float>(cell_height) / 8, 0};
    popup->direction = {0, -1, 0};
    popup->speed = 1.0f;
    popup->expiry = StepTime() + ScorePopupSeconds;
    return true;
}

void Game::Fire(Object* tank)
{
    // Named from the way it flies: a tank that turned in this step still
    // carries its old facing letter until the picture stage renames it.
    const char name[] = {'S', FacingLetter(tank->direction)};
    Object* shot = AddObject(std::string_view(name, sizeof name), 5);
    shot->owner = tank->owner;
    shot->box.center = tank->box.center;
    shot->direction = tank->direction;
    shot->team = tank->team;
    shot->speed = tank->shot_speed;
    shot->damage = tank->damage;
    shot->box.extents = {static_cast<float>(cell_width) / 8 - 0.5f, static_cast<float>(cell_height) / 8 - 0.5f, 0};

    // Half a pixel beyond the tank's edge in the facing, whatever the shot's size.
    Vec3 d = shot->direction;
    const float length = std::sqrt(Dot(d, d));
    if (length > 0)
        d = {d.x / length, d.y / length, d.z / length};
    const Vec3 a{std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    const float reach = Dot(tank->box.extents, a) + 0.5f;
    shot->box.center.x += d.x * reach;
    shot->box.center.y += d.y * reach;
    shot->box.center.z += d.z * reach;

    QueueSound("shot");
}
