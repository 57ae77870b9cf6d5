// The picture of one step as two lists of sprite commands: every object's
// animation frame and box, the side panel, the banners, and the sort by layer.
// The lower list (layers 0, 1 and 10) is drawn first.

#include "game/Game.h"
#include "game/PlayFigures.h"
#include "game/sheet/SpriteSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
/// A viewport edge as a sprite coordinate: truncated toward zero, then its low
/// 12 bits. Values no integer can hold (far off the field, not a number) are
/// pinned first, so the conversion itself is always defined.
std::int64_t Edge(float value)
{
    constexpr float limit = 1.0e9f;
    if (!(value > -limit))
        return -static_cast<std::int64_t>(limit);
    if (value > limit)
        return static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(value);
}

SpriteCommand Command(std::uint64_t layer, std::uint64_t sprite, std::int64_t left, std::int64_t top,
                      std::int64_t right, std::int64_t bottom)
{
    SpriteCommand command{};
    command.layer = layer & 0xF;
    // A frame the 12-bit field cannot name is drawn as no frame rather than another.
    command.sprite = sprite <= 0xFFF ? sprite : 0;
    command.left = static_cast<std::int64_t>(static_cast<std::uint64_t>(left) << 52) >> 52;
    command.top = static_cast<std::int64_t>(static_cast<std::uint64_t>(top) << 52) >> 52;
    command.right = static_cast<std::int64_t>(static_cast<std::uint64_t>(right) << 52) >> 52;
    command.bottom = static_cast<std::int64_t>(static_cast<std::uint64_t>(bottom) << 52) >> 52;
    return command;
}

/// Animation of one kind: every `period` steps the counter moves on modulo
/// `frames`, and name character `character` shows it.
struct Animation
{
    std::uint32_t period;
    std::uint32_t frames;
    std::size_t character;
};

const Animation* AnimationOf(const Game::Object& object)
{
    static constexpr Animation water{60, 3, 1}, star{10, 4, 1}, explosion{ExplosionPeriod, ExplosionFrames, 2},
        shield{10, 2, 1}, tracks{5, 2, 4};
    switch (object.Kind())
    {
    case 'q': return &water;
    case 'R': return &star;
    case 'N': return &explosion;
    case 'H': return &shield;
    case 'A': return object.speed > 0 ? &tracks : nullptr;
    default: return nullptr;
    }
}

/// The object's frame, looked up again only when its name or the sheet's
/// names changed since the last pass.
std::uint64_t FrameOf(const SpriteSheet& sheet, Game::Object& object)
{
    const std::uint64_t stamp = sheet.names.Stamp();
    // A memcmp of constant size is inlined as a few loads; the array's own
    // comparison was a library call in every object's test.
    if (object.sprite_stamp != stamp ||
        std::memcmp(object.sprite_name.data(), object.name.data(), object.name.size()) != 0)
    {
        object.sprite = sheet.Find(object.name.data());
        object.sprite_stamp = stamp;
        object.sprite_name = object.name;
    }
    return object.sprite;
}
} // namespace

void Game::BuildObjectCommands()
{
    lower_sprites.clear();
    upper_sprites.clear();
    const std::uint32_t step = StepNumber();
    for (const auto& owned : objects)
    {
        Object& object = *owned;
        if (const Animation* animation = AnimationOf(object))
        {
            if (step % animation->period == 0)
                object.anim_counter = (object.anim_counter + 1) % animation->frames;
            object.name[animation->character] = static_cast<char>('0' + object.anim_counter % animation->frames);
        }
        if (object.Kind() == 'A')
            object.name[3] = FacingLetter(object.direction);

        const std::uint64_t sprite = sprite_sheet ? FrameOf(*sprite_sheet, object) : 0;
        if (sprite == 0)
            continue;
        // Drawn one pixel larger than the box on every side.
        const Box& box = object.box;
        const SpriteCommand command =
            Command(static_cast<std::uint64_t>(object.layer), sprite, Edge(box.center.x - box.extents.x - 1),
                    Edge(box.center.y - box.extents.y - 1), Edge(box.center.x + box.extents.x + 1),
                    Edge(box.center.y + box.extents.y + 1));
        (InLowerList(command.layer) ? lower_sprites : upper_sprites).push_back(command);
    }
}

std::int32_t Game::BuildSidePanel()
{
    const auto x0 = static_cast<std::int64_t>(world_width * cell_width);
    const auto c2 = static_cast<std::int64_t>(cell_width / 2);
    const auto h2 = static_cast<std::int64_t>(cell_height / 2);
    const auto h8 = static_cast<std::int64_t>(cell_height / 8);
    const float c8 = static_cast<float>(c2) * 0.25f;
    const auto put = [this](const char* name, std::int64_t left, std::int64_t top, std::int64_t right,
                            std::int64_t bottom) {
        const std::uint64_t sprite = sprite_sheet ? sprite_sheet->Find(name) : 0;
        lower_sprites.push_back(Command(10, sprite, left, top, right, bottom));
    };

    // The reserve: one icon per queued enemy, two to a row.
    for (std::size_t icon = 0; icon < PanelIcons; ++icon)
    {
        const auto row = static_cast<std::int64_t>(icon / 2);
        const std::int64_t left = icon % 2 == 0 ? x0 + 2 * c2 : x0 + c2;
        put(icon < enemy_queue.size() ? "ENEMY" : "EMPTY", left, h2 + row * h2, left + c2, h2 + (row + 1) * h2);
    }

    std::int64_t y = 12 * h2;
    std::int64_t lives_sum = 0;
    const auto plr_left = static_cast<std::int64_t>(static_cast<float>(x0 + 2 * c2) + c8);
    const auto plr_right = static_cast<std::int64_t>(static_cast<float>(x0 + 3 * c2) + c8);
    const std::size_t active = ActiveSlots();
    char digit[2] = {0, 0};
    for (std::size_t i = 0; i < active; ++i)
    {
        const std::int32_t lives = players[i].player.lives;
        lives_sum += lives;
        put(std::to_string(i + 1).c_str(), x0 + c2, y, x0 + 2 * c2, y + h2);
        put("PLR", plr_left, y, plr_right, y + h2);
        y += h2 + h8;
        put("TICON", x0 + c2, y, x0 + 2 * c2, y + h2);
        digit[0] = static_cast<char>('0' + std::clamp(lives, 0, 9));
        put(digit, plr_left, y, plr_right, y + h2);
        y += h2 + h8;
    }

    y += h2;
    put("FLAG", x0 + c2, y, x0 + 3 * c2, y + 2 * h2);
    y += 2 * h2 + h8;
    put("0", x0 + c2, y, x0 + 2 * c2, y + h2);
    put("1", x0 + 2 * c2, y, x0 + 3 * c2, y + h2);

    return static_cast<std::int32_t>(std::clamp<std::int64_t>(lives_sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void Game::AppendBanner(const char* sprite)
{
    const float cx =
        static_cast<float>(static_cast<std::int64_t>(viewport_width) - 2 * static_cast<std::int64_t>(cell_width)) *
        0.5f;
    const float cy = static_cast<float>(viewport_height / 2);
    const float cw = static_cast<float>(cell_width);
    const float ch = static_cast<float>(cell_height);
    const std::uint64_t index = sprite_sheet ? sprite_sheet->Find(sprite) : 0;
    upper_sprites.push_back(
        Command(11, index, Edge(cx - cw), Edge(cy - ch * 0.5f), Edge(cx + cw), Edge(cy + ch * 0.5f)));
}

void Game::SortSpriteLists()
{
    // A counting sort by layer: stable, so that commands keep their order from
    // step to step (small deltas for the guests), and it allocates nothing once
    // the scratch list has grown.
    for (std::vector<SpriteCommand>* list : {&lower_sprites, &upper_sprites})
    {
        std::array<std::size_t, 17> start{};
        for (const SpriteCommand& command : *list)
            ++start[command.layer + 1];
        for (std::size_t layer = 1; layer < start.size(); ++layer)
            start[layer] += start[layer - 1];
        sort_scratch.resize(list->size());
        for (const SpriteCommand& command : *list)
            sort_scratch[start[command.layer]++] = command;
        std::copy(sort_scratch.begin(), sort_scratch.end(), list->begin());
    }
}
