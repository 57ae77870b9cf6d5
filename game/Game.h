#pragma once
#include "game/AStar.h"
#include "game/Box.h"
#include "game/DeviceOwner.h"
#include "game/MessageText.h"
#include "game/SoundCue.h"
#include "game/SpriteCommand.h"
#include "game/StepTimer.h"
#include "multiplayer/member.h"
#include "platform/Keyboard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The device-bound parts of a game: stand-ins of the platform layer, made and
// used only by the device half (game/device/) and the program shell. None of
// them exists until the program entry opens the window, so the rules run
// headless, and the rules library links without them (see DeviceOwner.h).
namespace DX
{
class DeviceResources;
class IDeviceNotify;
} // namespace DX
namespace DirectX
{
class SpriteBatch;
class SpriteFont;
class Texture;
class AudioEngine;
} // namespace DirectX
class SpriteSheet;
struct SoundEntry;
class multiplayer_server;
class multiplayer_client;
class StateSender;
class StateReceiver;

/// Health of every brick quarter (also given back to a brick that became a
/// half) and of every concrete quarter; a negative concrete health makes
/// concrete indestructible. Process-wide, set by the map's R line.
extern std::int32_t BrickStrength;
extern std::int32_t ConcreteStrength;

/// Period of the spawn check, in steps.
inline constexpr std::uint32_t SpawnCheckInterval = 15;

// One queued computer tank, read from one C line of a map. Starts all zero, so
// every text in it is zero-terminated.
struct EnemyRecord
{
    std::array<std::int32_t, 10> homes{}; ///< spawn digits, one picked at random
    std::int32_t home_count = 0;          ///< entries of `homes` in use, at least 1
    std::array<char, 5> tank{};           ///< look: the first two become sprite characters 2 and 3
    std::array<char, 3> direction{};      ///< facing letter first
    std::int32_t model = 0;               ///< 1 "KILL", 2 "FLAG", else 0
    double timing = 0;                    ///< seconds from its spawn to the earliest next one
    std::int32_t health = 0;
    float speed = 0; ///< top speed
    float accel = 0;
    double reload = 0;
    float shot_speed = 0;
    std::int32_t damage = 0;
    char points = 0;
    std::int32_t team = 0;
    std::array<char, 64> message{}; ///< shown when the tank enters the field; empty for none
};

struct PlayerSlot;

// The one game of a process: world, players, display lists, the device-bound
// drawing and audio objects, and links to the entry point's relay owners.
class Game
{
public:
    /// A key predicate: whether its key is down in the given keyboard state.
    using KeyPredicate = std::function<bool(const DirectX::Keyboard::State*)>;

    // Every thing on the field. The first name character is its kind, the whole
    // zero-terminated name its sprite. Owned by `Game::objects`; every other
    // reference to an object is a plain pointer cleared when it is removed.
    struct Object
    {
        std::uint32_t owner = 0; ///< player number 1 to 10 of a player's tank or shot; 0 otherwise
        std::int32_t team = -1;
        Object* parent = nullptr; ///< the tank of a shield or label
        Object* shield = nullptr;
        Object* label = nullptr;
        double expiry = 0; ///< step time at which an expiring kind ends or changes
        Box box;
        Box previous_box; ///< the box before this step's move (a blocked move returns to it)
        Vec3 direction;
        float speed = 0; ///< pixels per step
        float max_speed = 1.0f;
        float accel = 0.25f;
        double next_shot = 0;
        double reload = 0.1;
        std::int32_t health = 100;
        float shot_speed = 8.0f;
        std::int32_t damage = 50;
        std::int32_t model = 0;                 ///< computer tank behaviour; its sign flips after each plan
        std::vector<AStar::Vec2i> path;         ///< cells still to visit, the next at the back
        bool dead = false;                      ///< to be removed by this step's resolution pass
        Object* collided_with = nullptr;        ///< this step's collision: an object or a marker
        char points = 0;                        ///< score digit of the pop-up shown on removal; 0 none
        std::function<bool(Object*)> on_remove; ///< true lets the removal go ahead
        std::array<char, 6> name{};
        std::uint32_t anim_counter = 0;
        std::int32_t layer = 1;
        // The frame of `name` as the last display-list pass found it: most names
        // stay the same from step to step, and a lookup for every object was a
        // large part of a crowded step.
        std::array<char, 6> sprite_name{}; ///< the name it was looked up for
        std::uint64_t sprite_stamp = 0;    ///< the sheet names' stamp then; 0: never looked up
        std::uint64_t sprite = 0;

        char Kind() const { return name[0]; }
        /// Zero-fills the name and copies at most five characters of `text`.
        void SetName(std::string_view text);
    };

    // One participant's record: what each of its new tanks gets, and the keys.
    struct Player
    {
        std::int32_t home = 0;
        std::int32_t column = 0; ///< the home digit's spawn cell (set by the level build)
        std::int32_t row = 0;
        std::array<char, 2> tank{};      ///< look: sprite characters 2 and 3, no terminator
        std::array<char, 2> direction{}; ///< initial facing letter, then 0
        double respawn_time = 0;
        std::int32_t lives = 0;
        std::int32_t health = 0;
        float speed = 0;
        float accel = 0;
        double reload = 0;
        float shot_speed = 0;
        std::int32_t damage = 0;
        char points = 0;
        std::int32_t team = 0;
        KeyPredicate up;
        KeyPredicate down;
        KeyPredicate left;
        KeyPredicate right;
        KeyPredicate fire;
    };

    /// Keeps both relay owners by reference (either may be empty; the Game never
    /// resets them), takes the low 32 bits of `members` as the active players and
    /// seeds the process-wide random generator with the calendar time. Opens no
    /// device. `counter` drives the step timer (tests inject their own).
    Game(std::unique_ptr<multiplayer_server>& server, std::unique_ptr<multiplayer_client>& client,
         std::uint64_t members, const std::string& map_name,
         DX::PerformanceCounter counter = DX::PerformanceCounter::Steady());
    /// Releases the members in reverse order of declaration: the device layer
    /// last, which flushes its renderer before it destroys it.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // --- map and level --------------------------------------------------------
    /// Reads "maps/<map_name>" (none for an empty name), sizes cells and viewport,
    /// and on the authority builds the level. Throws std::runtime_error with the
    /// failing field's message ("... encountered invalid data", "Failed to load
    /// map data"); nothing is built then.
    void LoadMap();
    /// "assets/<data_pack>/<file>" relative to the working directory.
    std::filesystem::path DataPackFile(const std::wstring& file) const;

    // --- frame loop and replication ---------------------------------------------
    /// Advances the timer, running RunStep per elapsed step, then renders.
    void RunFrame();
    /// One fixed step: Update on the authority, then the relay roads.
    void RunStep();
    /// One fixed step of the world (the authority only). Public so a headless
    /// run can step the world directly with the game's own timer.
    void Update(const DX::StepTimer& step_timer);

    // --- device, drawing, sound, window events -------------------------------------
    void Render();
    void DrawSpriteCommand(const SpriteCommand& command);
    void LoadDeviceAssets();
    void ApplyOutputSize();
    /// Makes the device layer (nothing is opened yet) and has it tell this
    /// game when its renderer is lost and when a new one stands.
    void MakeDeviceLayer();
    void ReleaseDeviceObjects();
    void RebuildDeviceObjects();
    void AddSound(const std::string& name, const std::wstring& file, bool held);
    void PlaySoundCues();
    void DrawStatisticsOverlay();
    void HandleSuspend();
    void HandleResume();
    void HandleActivate();
    void HandleResize(int width, int height);

    // --- shared rules -----------------------------------------------------------
    /// The 0-based index of the named sound; 0 ("start") for an unknown name.
    std::uint64_t FindSound(const char* name) const;
    /// Removal callback of tiles and tanks: leaves a rising "K<digit>00" pop-up
    /// for three seconds when the object carries points. Always true.
    bool SpawnScorePopup(Object* removed);
    /// One shot half a pixel beyond the tank's edge in its facing, and the shot
    /// cue. The caller checks and advances the tank's next shot time.
    void Fire(Object* tank);
    /// Appends a new object with the defaults, named and layered; returns it.
    Object* AddObject(std::string_view name, std::int32_t layer);
    /// The box of a grid cell, half a pixel inside each edge.
    Box CellBox(std::int64_t column, std::int64_t row) const;
    /// Step time of the step in progress, in seconds (what callbacks compare with).
    double StepTime() const { return timer.Seconds(); }
    /// Step number of the step in progress, 1 in the first step.
    std::uint32_t StepNumber() const { return timer.steps_run; }
    /// The number of active player slots, kept within the ten that exist.
    std::size_t ActiveSlots() const;

    // --- step stages, in their own files ------------------------------------------
    /// Applies one player's keys to its tank: turning, speed and firing.
    void ApplyPlayerInput(Object* tank, Player* player, const DirectX::Keyboard::State* keys);
    /// Respawns players, places the next enemy star and the next bonus.
    void SpawnCheck();
    /// Places a player's star when the slot is empty, lives remain and the
    /// respawn time has come.
    void RespawnPlayer(Object** slot_tank, Player* player, int number);
    /// Star callbacks: build the tank, shield and label once the star's cell
    /// and its neighbours hold no tank; otherwise wait one more second (false).
    bool CreatePlayerTank(Object* star, Object** slot_tank, Player* player, int number);
    bool CreateEnemyTank(Object* star, const EnemyRecord& record);
    /// Puts a shield or team label (with its parent set) where it rides on its
    /// tank: a shield on the tank's box, a label as a small tag on its top-left
    /// corner; both take the tank's direction and speed.
    void PlaceOnParent(Object* attached) const;
    /// Every enemy fires when its reload allows and plans when its path is
    /// empty; every object's collision mark is cleared.
    void EnemyPass();
    /// Steers a tank with a path towards the centre of its next cell.
    void FollowPath(Object* tank);
    /// Whether a cell blocks the path of the planning tank.
    bool IsCellBlocked(const Object* tank, AStar::Vec2i cell) const;
    /// What reaches into a cell's box, for the path search: the grid holds still
    /// during the enemy pass, so each cell is looked at once per pass.
    struct CellObstacles
    {
        bool known = false;
        bool walls = false;           ///< brick, concrete or water
        std::uint8_t tanks = 0;       ///< counted up to 2
        const Object* tank = nullptr; ///< the first of them
    };
    /// Animates every object and packs its command into its display list.
    void BuildObjectCommands();
    /// Draws the side panel into the lower list; returns the active players' lives.
    std::int32_t BuildSidePanel();
    /// Appends a two-cell banner ("PAUSE", "GOVER") centred on the field.
    void AppendBanner(const char* sprite);
    /// Sorts both sprite lists by layer.
    void SortSpriteLists();
    /// Appends the cue of the named sound.
    void QueueSound(const char* name, bool on = true);

    // --- data (declaration order is destruction order, reversed) ------------------
    DeviceOwner<DX::IDeviceNotify> device_notify; ///< hands the device layer's notices to this game
    DeviceOwner<DX::DeviceResources> device_resources;
    DX::StepTimer timer;
    std::shared_ptr<DirectX::Texture> texture;
    DeviceOwner<DirectX::SpriteBatch> sprite_batch;
    std::unique_ptr<SpriteSheet> sprite_sheet;
    std::unique_ptr<DirectX::Keyboard> keyboard;
    DeviceOwner<DirectX::SpriteFont> font;
    bool paused = false;
    double pause_started = 0;
    bool overlay_shown = false;
    DeviceOwner<DirectX::AudioEngine> audio_engine;
    std::vector<SoundEntry> sounds;
    std::map<std::string, std::uint64_t, std::less<>> sound_index;
    std::wstring data_pack;
    std::wstring texture_png;
    std::wstring texture_txt;
    std::array<std::wstring, 8> audio_files;
    std::vector<SpriteCommand> lower_sprites;
    std::vector<SpriteCommand> upper_sprites;
    std::vector<SoundCue> sound_cues;
    std::vector<MessageText> message_texts;
    std::vector<TimedMessage> timed_messages;
    std::vector<std::unique_ptr<Object>> objects;
    std::uint64_t cell_width = 32;
    std::uint64_t cell_height = 32;
    std::uint64_t world_width = 13;
    std::uint64_t world_height = 14;
    Box world_box;
    std::vector<std::vector<Object*>> grid;
    std::uint64_t grid_width = 0;
    std::uint64_t grid_height = 0;
    std::uint64_t grid_cells = 0;
    float output_center_x = 0;
    float output_center_y = 0;
    float output_width = 0;
    float output_height = 0;
    std::int32_t player_records = 0;
    std::int32_t active_players = 0;
    std::vector<PlayerSlot> players;
    Object* headquarters = nullptr;
    bool game_over = false;
    std::int32_t enemies_alive = 0;
    std::int32_t enemy_limit = 5;
    double next_bonus_time = 0;
    double bonus_interval = -1.0;
    double bonus_lifetime = 3.0;
    std::vector<EnemyRecord> enemy_queue; ///< the next enemy is the last element
    double next_enemy_time = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spawn_cells; ///< (row, column) per digit
    std::int32_t viewport_width = 480;
    std::int32_t viewport_height = 448;
    std::vector<std::wstring> start_lines;
    std::unique_ptr<multiplayer_server>& server;
    std::unique_ptr<multiplayer_client>& client;
    std::unique_ptr<StateSender> state_sender;     ///< the host's encoders, made by its first step
    std::unique_ptr<StateReceiver> state_receiver; ///< the guest's decoders, made by its first step
    std::vector<member> roster;
    std::unordered_map<std::string, std::vector<std::uint8_t>> inputs;
    std::string map_name;

private:
    // Stages of Update (game/GameUpdate.cpp).
    void TogglePause(double now);
    void ShiftTimes(double shift);
    void InputStage(const DirectX::Keyboard::State& local_keys);
    void MovementPass(double now, std::array<std::int32_t, 10>& census, float& speed_sum);
    void RebuildGrid();
    void CollisionPass(double now);
    void HitByShot(Object* shot, Object* target);
    void HitByTank(Object* tank, Object* target, double now);
    void ResolutionPass(double now);
    void ResolveKind(Object* object, double now);
    void DetachFromTank(Object* tank);
    void CensusAndGameOver(std::array<std::int32_t, 10>& census, std::int32_t lives_sum);
    void SortSoundCues();
    void AddExplosion(const char* name, const Object* cause, float extent_x, float extent_y);
    /// Drops a removed object from the grid cells it was listed in (computed
    /// from the box it had at the grid rebuild), so nothing later in the step
    /// reads it after it is freed.
    void ForgetInGrid(const Object* removed, const Box& listed_box);
    /// Reads a map file's sections (game/GameLoadMap.cpp).
    class MapReader;
    /// Cells, viewport and reserved room for the world size in force.
    void SizeCellsAndViewport();
    /// Builds the level's objects from the character map.
    void BuildLevel(const std::vector<char>& cells);
    /// On a host: throws when the level and what play can add would not fit one state.
    void RefuseStatesBeyondCapacity() const;

    bool pause_key_was_down = false;         ///< the Pause key in the previous step
    std::vector<SpriteCommand> sort_scratch; ///< reused by the layer sort
    /// What stands in each grid cell for the planners of one enemy pass.
    std::vector<CellObstacles> cell_obstacles;
};

// A player's slot: its current tank (null, `PendingTank` or the tank) and its
// record. Slot i belongs to player number i + 1.
struct PlayerSlot
{
    Game::Object* tank = nullptr;
    Game::Player player;
};

inline std::size_t Game::ActiveSlots() const
{
    return static_cast<std::size_t>(
        std::clamp<std::int32_t>(active_players, 0, static_cast<std::int32_t>(players.size())));
}

/// Marker in `PlayerSlot::tank`: a spawn star for the player is on the field.
inline Game::Object* const PendingTank = reinterpret_cast<Game::Object*>(~std::uintptr_t{0});
/// Marker in `Game::Object::collided_with`: the box is not wholly inside the world.
inline Game::Object* const CollisionOutside = reinterpret_cast<Game::Object*>(~std::uintptr_t{0});
/// Marker in `Game::Object::collided_with`: a tank touched a tank it already
/// overlapped; its move stands and the other tank is stopped.
inline Game::Object* const CollisionBlocked = reinterpret_cast<Game::Object*>(std::uintptr_t{1});

/// True for a pointer to a real object: neither null nor a marker value.
inline bool IsObject(const Game::Object* pointer)
{
    return pointer != nullptr && pointer != PendingTank && pointer != CollisionBlocked;
}
