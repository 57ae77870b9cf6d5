/*
 * Loads maps from short texts or fixture files and checks the game state, or the error message,
 * that comes out. Load writes the text into the test's own folder, builds a game without a window
 * and has LoadMap read it back; Error takes the same path and keeps only the failure message. The
 * cases go from reading the sections, through the limits on fields and players, to the objects
 * built from the map characters. Brick and concrete strength live outside the game object, so they
 * outlast a game and are put back before each test. The final test checks the wide text conversion
 * without a map.
 */
#include "HeadlessGame.h"
#include "MapFolder.h"
#include "tests/fixtures/RuntimeErrorOf.h"

#include "game/TextConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
// The test framework makes a new object of this class for each test, so no test sees the map
// folder object of another.
class MapFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An R section overwrites both values. Without the reset, a test that loads no R section
        // would build its walls with the strengths of whichever test ran before. Several loads
        // within one test still share them.
        BrickStrength = 0;
        ConcreteStrength = -1;
    }

    /// A game loaded from a map of these bytes.
    std::unique_ptr<HeadlessGame> Load(const std::string& text, std::uint64_t members = 1)
    {
        // The same file name is used again for each load. That does no harm to games loaded
        // earlier in the test, because LoadMap has finished reading by the time Load returns.
        folder.Write("test.map", text);
        auto h = std::make_unique<HeadlessGame>(members, "test.map");
        h->game.LoadMap();
        return h;
    }

    /// The message a map of these bytes fails with ("" when it loads).
    std::string Error(const std::string& text)
    {
        return RuntimeErrorOf([&] { Load(text); });
    }

    // Makes a string of the character array, so that comparisons look at the text and not at the
    // address.
    static std::string Name(const Game::Object& object) { return object.name.data(); }

    /// The objects of one cell, ground first (the level is built row by row).
    static std::vector<const Game::Object*> KindsAt(const Game& game, char kind)
    {
        // Searches the whole field and keeps the order of the object list, which the level tests
        // rely on when they index the result. The pointers are borrowed from the game and must not
        // outlive it.
        std::vector<const Game::Object*> found;
        for (const auto& object : game.objects)
            if (object->Kind() == kind)
                found.push_back(object.get());
        return found;
    }

    MapFolder folder;
};

// Fields in order: home, tank, direction, lives, health, speed, accel, reload, shot, damage,
// points, team.
const std::string PlayerLine = "1;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n";
// An enemy has model and timing where a player has lives, so its line is one field longer:
// thirteen instead of twelve.
const std::string EnemyLine = "0;20;S;KILL;3;100;1;0.25;1;6;50;2;2\n";
} // namespace

TEST_F(MapFile, EmptyNameReadsNothingAndKeepsTheGuestDefaults)
{
    // Four members are asked for, yet no player becomes active below, because there are no player
    // lines to fill the slots.
    HeadlessGame h(4, "");
    h.game.LoadMap();
    EXPECT_EQ(h.game.data_pack, L"template");
    EXPECT_EQ(h.game.texture_png, L"texture.png");
    EXPECT_EQ(h.game.texture_txt, L"texture.txt");
    EXPECT_EQ(h.game.audio_files[1], L"running0.wav");
    EXPECT_EQ(h.game.cell_width, 32u);
    // Two columns more than the field has: (13 + 2) x 32 = 480. The height has no such extra: 14 x
    // 32 = 448.
    EXPECT_EQ(h.game.viewport_width, 480);
    EXPECT_EQ(h.game.viewport_height, 448);
    EXPECT_EQ(h.game.active_players, 0);
    // One entry for each home digit from 0 to 9, whether or not a map uses it.
    EXPECT_EQ(h.game.spawn_cells.size(), 10u);
    // A host without a map builds the default field: all ground.
    EXPECT_EQ(h.game.objects.size(), 13u * 14u);
    EXPECT_EQ(h.game.headquarters, nullptr);
}

TEST_F(MapFile, APureGuestSizesTheViewportButBuildsNothing)
{
    folder.CopyFixture("level.map");
    HeadlessGame guest(2, "level.map");
    // A client without a server is what makes this game a pure guest. It has to be set before
    // LoadMap, which decides there whether to build the level.
    guest.client = std::make_unique<multiplayer_client>("http://127.0.0.1:9/?session", "");
    guest.game.LoadMap();
    // The map is still read, so its size and player lines count: five columns plus two, at 448 / 4
    // = 112 pixels each.
    EXPECT_EQ(guest.game.viewport_width, 7 * 112);
    EXPECT_EQ(guest.game.active_players, 2);
    EXPECT_TRUE(guest.game.objects.empty());
    EXPECT_EQ(guest.game.headquarters, nullptr);

    // A host that also joined builds the level.
    HeadlessGame host(2, "level.map");
    host.client = std::make_unique<multiplayer_client>("http://127.0.0.1:9/?session", "");
    // With a server present the client no longer matters, and the same map now yields objects and
    // a headquarters.
    host.server = std::make_unique<multiplayer_server>("http://127.0.0.1:9/");
    host.game.LoadMap();
    EXPECT_FALSE(host.game.objects.empty());
    EXPECT_NE(host.game.headquarters, nullptr);
}

TEST_F(MapFile, MissingFileFails)
{
    // The name is read below "maps" as written: an absolute name that points at
    // a real map elsewhere is no file there, and neither is a folder.
    std::ofstream("outside.map") << "!L\n7\n";
    // A folder with a map's name exists at the right place, so a mere check that the path exists
    // would not be enough.
    std::filesystem::create_directories("maps/folder.map");
    const std::string names[] = {"no-such.map", (std::filesystem::current_path() / "outside.map").string(),
                                 "folder.map"};
    // Written out instead of using Error, since here the name varies and not the text. An
    // exception of another type is not caught and fails the test.
    for (const std::string& name : names)
    {
        HeadlessGame h(1, name);
        try
        {
            h.game.LoadMap();
            ADD_FAILURE() << "loaded " << name;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Failed to load map data") << name;
        }
    }
}

TEST_F(MapFile, FixtureLevelSetsEverySection)
{
    folder.CopyFixture("level.map");
    HeadlessGame h(2, "level.map");
    Game& game = h.game;
    game.LoadMap();
    // 50 comes from the map, as SetUp had put 0 there.
    EXPECT_EQ(BrickStrength, 50);
    EXPECT_EQ(ConcreteStrength, -1);
    EXPECT_EQ(game.bonus_interval, 10.0);
    EXPECT_EQ(game.bonus_lifetime, 5.0);
    // The first bonus is due one full interval after the start.
    EXPECT_EQ(game.next_bonus_time, 10.0);
    EXPECT_EQ(game.next_enemy_time, 2.5);
    EXPECT_EQ(game.enemy_limit, 4);
    EXPECT_EQ(game.world_width, 5u);
    EXPECT_EQ(game.world_height, 4u);
    EXPECT_EQ(game.cell_width, 112u);
    EXPECT_EQ(game.viewport_width, 7 * 112);
    EXPECT_EQ(game.viewport_height, 448);
    // The records count the player lines in the map; the active players are also bounded by the
    // two members passed in above.
    EXPECT_EQ(game.player_records, 2);
    EXPECT_EQ(game.active_players, 2);
    EXPECT_EQ(game.players[0].player.column, 0);
    EXPECT_EQ(game.players[0].player.row, 0);
    EXPECT_EQ(game.players[1].player.column, 4);
    EXPECT_EQ(game.players[1].player.row, 0);
    EXPECT_EQ(game.players[1].player.team, 1);
    EXPECT_EQ(game.players[1].player.tank[0], '1');
    EXPECT_EQ(game.players[1].player.direction[0], 'N');
    // Points are kept as the character from the file, not as a number.
    EXPECT_EQ(game.players[1].player.points, '5');
    // The pair is row first, then column, the other way round from the column and row checks
    // above.
    EXPECT_EQ(game.spawn_cells[0], (std::pair<std::uint64_t, std::uint64_t>{2, 3}));
    ASSERT_EQ(game.enemy_queue.size(), 2u);
    // The first C line is taken first, from the back.
    EXPECT_EQ(game.enemy_queue.back().model, 1);
    EXPECT_STREQ(game.enemy_queue.back().message.data(), " Here they come");
    EXPECT_EQ(game.enemy_queue.front().model, 2);
    ASSERT_EQ(game.start_lines.size(), 2u);
    EXPECT_EQ(game.start_lines[0], L"Press any key");
    // Compared as UTF-8 bytes, which also takes the text back through the wide conversion.
    EXPECT_EQ(to_utf8(game.start_lines[1].c_str()), "Нажмите любую клавишу");
    ASSERT_NE(game.headquarters, nullptr);
    EXPECT_EQ(Name(*game.headquarters), "Z");
    EXPECT_EQ(game.headquarters->health, 0);
    // The pack's folder is put before the bare file name, so texture_png itself stays without a
    // path.
    EXPECT_EQ(game.DataPackFile(game.texture_png), std::filesystem::path("assets/template/texture.png"));
}

TEST_F(MapFile, EveryMissingValueNamesItsField)
{
    // Each text stops just before one value, and the loader must name that value. For example
    // "0;20;S;KILL" holds the first four enemy fields, so the fifth, Timing, is reported. A line
    // of separators alone, such as ";;", counts as having no values at all.
    struct Case
    {
        std::string text;
        std::string message;
    };
    // The names belong to the loader's fields, not to the section letters: the lone value of an S
    // section is reported as "Bonus", and the texture pair shares one name for both files.
    const Case cases[] = {
        {"!D\n\n", "Data Pack encountered invalid data"},
        {"!T\na.png\n", "Texture encountered invalid data"},
        {"!T\n;;\n", "Texture encountered invalid data"},
        {"!A\n\n", "Audio Start encountered invalid data"},
        {"!A\na\n", "Audio Running encountered invalid data"},
        {"!A\na b\n", "Audio Shot encountered invalid data"},
        {"!A\na b c\n", "Audio Boom encountered invalid data"},
        {"!A\na b c d\n", "Audio Blast encountered invalid data"},
        {"!A\na b c d e\n", "Audio Bonus encountered invalid data"},
        {"!A\na b c d e f\n", "Audio GameOver encountered invalid data"},
        {"!A\na b c d e f g\n", "Audio Success encountered invalid data"},
        {"!W\n\n", "WorldWidth encountered invalid data"},
        {"!W\n13\n", "WorldHeight encountered invalid data"},
        {"!M\n\n", "Map encountered invalid data"},
        {"!R\n\n", "Blocks encountered invalid data"},
        {"!R\n5\n", "Concrete encountered invalid data"},
        {"!B\n\n", "Bonus timing encountered invalid data"},
        {"!B\n5\n", "Bonus timelife encountered invalid data"},
        {"!L\n\n", "Limit encountered invalid data"},
        {"!S\n\n", "Bonus encountered invalid data"},
        {"!C\n\n", "Home encountered invalid data"},
        {"!C\n0\n", "Tank encountered invalid data"},
        {"!C\n0;20\n", "Direction encountered invalid data"},
        {"!C\n0;20;S\n", "Model encountered invalid data"},
        {"!C\n0;20;S;KILL\n", "Timing encountered invalid data"},
        {"!C\n0;20;S;KILL;3\n", "Health encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100\n", "Speed encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100;1\n", "Accel encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100;1;0.25\n", "Reload encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100;1;0.25;1\n", "Shot encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100;1;0.25;1;6\n", "Damage encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100;1;0.25;1;6;50\n", "Points encountered invalid data"},
        {"!C\n0;20;S;KILL;3;100;1;0.25;1;6;50;2\n", "Team encountered invalid data"},
        {"!P\n\n", "Home encountered invalid data"},
        {"!P\n1\n", "Tank encountered invalid data"},
        {"!P\n1;00\n", "Direction encountered invalid data"},
        {"!P\n1;00;N\n", "Lives encountered invalid data"},
        {"!P\n1;00;N;3\n", "Health encountered invalid data"},
        {"!P\n1;00;N;3;100\n", "Speed encountered invalid data"},
        {"!P\n1;00;N;3;100;1.5\n", "Accel encountered invalid data"},
        {"!P\n1;00;N;3;100;1.5;0.25\n", "Reload encountered invalid data"},
        {"!P\n1;00;N;3;100;1.5;0.25;0.1\n", "Shot encountered invalid data"},
        {"!P\n1;00;N;3;100;1.5;0.25;0.1;8\n", "Damage encountered invalid data"},
        {"!P\n1;00;N;3;100;1.5;0.25;0.1;8;50\n", "Points encountered invalid data"},
        {"!P\n1;00;N;3;100;1.5;0.25;0.1;8;50;5\n", "Team encountered invalid data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Error(c.text), c.message) << c.text;
}

TEST_F(MapFile, MapsBeyondTheModelsLimitsAreRefused)
{
    // Ten players are the limit. The eleventh line is well formed, so it is refused at its first
    // field, Home.
    std::string eleven_players = "!P\n";
    for (int i = 0; i < 11; ++i)
        eleven_players += PlayerLine;
    struct Case
    {
        std::string text;
        std::string message;
    };
    // The cell is 448 / height in whole pixels, and the viewport, (width + 2) x cell, must stay
    // below 2,048. A height of 449 would make the cell 0, so it is refused under its own name
    // before a width could be judged. Homes must be digits from 0 to 9, at most ten in a list;
    // both 10 and -1 fall outside.
    const Case cases[] = {
        {eleven_players, "Home encountered invalid data"},
        {"!C\n0,1,2,3,4,5,6,7,8,9,0;20;S;KILL;3;100;1;0.25;1;6;50;2;2\n", "Home encountered invalid data"},
        {"!C\n10;20;S;KILL;3;100;1;0.25;1;6;50;2;2\n", "Home encountered invalid data"},
        {"!C\n1,-1;20;S;KILL;3;100;1;0.25;1;6;50;2;2\n", "Home encountered invalid data"},
        {"!W\n2 2\n!M\n.....\n", "Map encountered invalid data"},     // past the end of the field
        {"!W\n2 2\n!M\n..\n..\n.\n", "Map encountered invalid data"}, // a third row
        {"!M\n..Ж..\n", "Map encountered invalid data"},              // one byte a cell
        {"!W\n0 14\n", "WorldWidth encountered invalid data"},
        {"!W\n-3 14\n", "WorldWidth encountered invalid data"},
        {"!W\n13 0\n", "WorldHeight encountered invalid data"},
        {"!W\n13 449\n", "WorldHeight encountered invalid data"},
        {"!W\n62 14\n", "WorldWidth encountered invalid data"},    // (62 + 2) x 32 = 2,048 pixels
        {"!W\n510 112\n", "WorldWidth encountered invalid data"},  // (510 + 2) x 4 = 2,048 pixels
        {"!W\n2046 448\n", "WorldWidth encountered invalid data"}, // (2,046 + 2) x 1 = 2,048 pixels
    };
    for (const Case& c : cases)
        EXPECT_EQ(Error(c.text), c.message) << c.text;
    // The limits themselves load.
    EXPECT_EQ(Error("!W\n61 14\n"), "");
    // 448 / 100 gives a cell of 4, so the viewport is 102 x 4 = 408 wide, far below the bound.
    EXPECT_EQ(Error("!W\n100 100\n"), "");
    EXPECT_EQ(Error("!W\n509 112\n"), ""); // a viewport of 2,044 pixels
    EXPECT_EQ(Error("!W\n2 448\n"), "");
    // One line may fill several rows: four characters fit a field of 2 by 2, and only the fifth in
    // the refused case runs past its end.
    EXPECT_EQ(Error("!W\n2 2\n!M\n....\n"), "");
    // All ten digits in one list is the longest list allowed.
    EXPECT_EQ(Error("!C\n0,1,2,3,4,5,6,7,8,9;20;S;KILL;3;100;1;0.25;1;6;50;2;2\n"), "");
    std::string ten_players = "!P\n";
    for (int i = 0; i < 10; ++i)
        ten_players += PlayerLine;
    EXPECT_EQ(Error(ten_players), "");
}

// The field is bounded by its viewport alone: past a hundred by a hundred
// cells a map loads, sizes its grid to itself, and plays.
TEST_F(MapFile, FieldsPastAHundredByAHundredLoadAndPlay)
{
    struct Case
    {
        const char* size;
        std::uint64_t width, height, cell;
    };
    // By hand: 448 / 100 rounds down to 4 and 122 x 4 = 488; 448 / 448 = 1 and 62 x 1 = 62; 103 x
    // 4 = 412.
    const Case cases[] = {{"120;100", 120, 100, 4}, {"60;448", 60, 448, 1}, {"101;100", 101, 100, 4}};
    for (const Case& c : cases)
    {
        // Two enemies: the second stays queued, so the game goes on whatever the first does.
        const std::string enemy = "0;20;S;KILL;3;100;1;0.25;1;6;50;2;2\n";
        // One short row is enough: it puts the enemy home at column 0, the player home at column 5
        // and the headquarters at column 10 of the top row. All other cells stay ground.
        auto h = Load(std::string("!W\n") + c.size + "\n!M\n0....1....Z\n!P\n" + PlayerLine + "!C\n" + enemy + enemy);
        Game& game = h->game;
        EXPECT_EQ(game.grid_cells, c.width * c.height) << c.size;
        EXPECT_EQ(game.cell_width, c.cell) << c.size;
        EXPECT_EQ(game.viewport_width, static_cast<std::int32_t>((c.width + 2) * c.cell)) << c.size;
        EXPECT_EQ(game.viewport_height, static_cast<std::int32_t>(c.height * c.cell)) << c.size;
        // Ground lies under every cell, also under the home digits and the headquarters.
        EXPECT_EQ(KindsAt(game, '.').size(), c.width * c.height) << c.size;
        ASSERT_NE(game.headquarters, nullptr) << c.size;

        // Stars in step 15, tanks a second later; the enemy plans over the whole grid.
        game.timer.fixed_mode = true;
        for (int step = 0; step < 90; ++step)
            h->RunOneStep();
        EXPECT_FALSE(game.game_over) << c.size;
        EXPECT_TRUE(IsObject(game.players[0].tank)) << c.size;
        const auto tanks = KindsAt(game, 'A');
        // The player's tank and the first enemy; only the latter counts as an enemy alive.
        EXPECT_EQ(tanks.size(), 2u) << c.size;
        EXPECT_EQ(game.enemies_alive, 1) << c.size;
    }
}

TEST_F(MapFile, LinesOutsideHandledSectionsChangeNothing)
{
    // "#!L" must be skipped even inside the L section: read as a value it would set the limit to
    // 0, as any text without leading digits does. The nines stand under letters, digits or an
    // empty switch that the loader has no section for, so 7 survives.
    auto h = Load("!L\n7\n"
                  "#!L\n"
                  "!E\n9\n!F\n9\n!K\n9\n!V\n9\n!l\n9\n!1\n9\n"
                  "!\n9\n");
    EXPECT_EQ(h->game.enemy_limit, 7);
    // Text before the first switch belongs to no section and is passed over.
    auto before = Load("L 9\n!L\n3\n");
    EXPECT_EQ(before->game.enemy_limit, 3);
}

TEST_F(MapFile, SectionSwitchTakesOnlyItsSecondCharacter)
{
    // The rest of the switch line is dropped, so "follow" is not taken for a file name.
    auto h = Load("!Textures follow\nsheet.png sheet.txt\n");
    EXPECT_EQ(h->game.texture_png, L"sheet.png");
    EXPECT_EQ(h->game.texture_txt, L"sheet.txt");
}

TEST_F(MapFile, NumbersReadTheirLeadingDigitsOnly)
{
    // A number ends at the first character that does not fit. Text with no number in front gives 0
    // and no error, unlike a missing value, which fails the load. A minus sign is accepted, so a
    // limit can be negative.
    EXPECT_EQ(Load("!L\n7 9\n")->game.enemy_limit, 7);
    EXPECT_EQ(Load("!L\nx\n")->game.enemy_limit, 0);
    EXPECT_EQ(Load("!L\n12abc\n")->game.enemy_limit, 12);
    EXPECT_EQ(Load("!L\n-4\n")->game.enemy_limit, -4);
    // Too large for 32 bits: the value stops at the maximum and does not wrap round.
    EXPECT_EQ(Load("!L\n99999999999\n")->game.enemy_limit, 2147483647);
    EXPECT_EQ(Load("!S\n2.5\n")->game.next_enemy_time, 2.5);
    // An exponent is part of the number, so this is 10 and not 1. A hexadecimal prefix is not:
    // "0x10" below stops after its 0.
    EXPECT_EQ(Load("!S\n1e1x\n")->game.next_enemy_time, 10.0);
    EXPECT_EQ(Load("!S\n.5\n")->game.next_enemy_time, 0.5);
    EXPECT_EQ(Load("!S\nabc\n")->game.next_enemy_time, 0.0);
    EXPECT_EQ(Load("!S\n0x10\n")->game.next_enemy_time, 0.0);
    // Reals are single precision, widened again for double fields.
    auto h = Load("!P\n" + PlayerLine);
    EXPECT_EQ(h->game.players[0].player.reload, 0.100000001490116119384765625);
}

TEST_F(MapFile, ModelKeywordsMatchWholeTokensOnly)
{
    // Any other word is no error but gives model 0; case matters, and so do trailing letters.
    const std::pair<std::string, int> cases[] = {{"KILL", 1}, {"FLAG", 2},  {"kill", 0},
                                                 {"flag", 0}, {"KILLS", 0}, {"X", 0}};
    for (const auto& [word, model] : cases)
    {
        auto h = Load("!C\n0;20;S;" + word + ";3;100;1;0.25;1;6;50;2;2\n");
        EXPECT_EQ(h->game.enemy_queue.back().model, model) << word;
    }
}

TEST_F(MapFile, EnemyMessageIsTheRestOfTheLineCutTo63Bytes)
{
    const std::string line = "0;20;S;KILL;3;100;1;0.25;1;6;50;2;2";
    // Exactly one separator after the team value is taken away, whichever it is; everything behind
    // it is kept as written. So "; Hello" keeps its space and ";;a" keeps its second semicolon.
    EXPECT_STREQ(Load("!C\n" + line + "; Hello\n")->game.enemy_queue.back().message.data(), " Hello");
    EXPECT_STREQ(Load("!C\n" + line + "\n")->game.enemy_queue.back().message.data(), "");
    EXPECT_STREQ(Load("!C\n" + line + ";;a;\tb\n")->game.enemy_queue.back().message.data(), ";a;\tb");
    const std::string long_message(80, 'm');
    // A space serves as the separator here, so all 80 letters belong to the message and the last
    // 17 are cut off.
    const auto h = Load("!C\n" + line + " " + long_message + "\n");
    // Reading it as a plain string also shows that the cut text still ends in a zero.
    EXPECT_EQ(std::string(h->game.enemy_queue.back().message.data()), long_message.substr(0, 63));
    EXPECT_STREQ(Load("!C\n" + line + " Привет\n")->game.enemy_queue.back().message.data(), "Привет");
}

TEST_F(MapFile, HomeListsSplitAtCommas)
{
    struct Case
    {
        std::string homes;
        std::vector<int> expected;
    };
    // An empty item before a comma reads as 0, but nothing is added after the last comma. So
    // "3,,5" has three homes, "3,5," has two, and a lone comma has the single home 0.
    const Case cases[] = {{"1,4", {1, 4}}, {"3,,5", {3, 0, 5}}, {"3,5,", {3, 5}}, {"7", {7}}, {",", {0}}, {"x", {0}}};
    for (const Case& c : cases)
    {
        auto h = Load("!C\n" + c.homes + ";20;S;KILL;3;100;1;0.25;1;6;50;2;2\n");
        const EnemyRecord& record = h->game.enemy_queue.back();
        // Stops here on a wrong count, so the loop below does not compare homes that were never
        // filled in.
        ASSERT_EQ(record.home_count, static_cast<int>(c.expected.size())) << c.homes;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(record.homes[i], c.expected[i]) << c.homes;
    }
}

TEST_F(MapFile, EnemyRecordsTakeEveryField)
{
    // The middle line differs from both neighbours in each field, so a value taken from the wrong
    // record shows.
    auto h = Load("!C\n" + EnemyLine + "1;31;W;X;4;200;2;0.5;1.5;7;60;3;4\n0;42;E;FLAG;5;300;3;1;2;9;70;4;5\n");
    ASSERT_EQ(h->game.enemy_queue.size(), 3u);
    // Queued front-first: the file's first line is at the back.
    EXPECT_EQ(h->game.enemy_queue[2].tank[0], '2');
    EXPECT_EQ(h->game.enemy_queue[1].tank[0], '3');
    EXPECT_EQ(h->game.enemy_queue[0].tank[0], '4');
    const EnemyRecord& r = h->game.enemy_queue[1];
    EXPECT_EQ(r.homes[0], 1);
    EXPECT_STREQ(r.tank.data(), "31");
    EXPECT_STREQ(r.direction.data(), "W");
    // "X" is no known model word.
    EXPECT_EQ(r.model, 0);
    EXPECT_EQ(r.timing, 4.0);
    EXPECT_EQ(r.health, 200);
    EXPECT_EQ(r.speed, 2.0f);
    EXPECT_EQ(r.accel, 0.5f);
    EXPECT_EQ(r.reload, 1.5);
    EXPECT_EQ(r.shot_speed, 7.0f);
    EXPECT_EQ(r.damage, 60);
    EXPECT_EQ(r.points, '3');
    EXPECT_EQ(r.team, 4);
}

TEST_F(MapFile, ActivePlayersAreCappedByThePlayerLines)
{
    // The smaller number wins: four members but two lines give 2, then one member and three lines
    // give 1.
    EXPECT_EQ(Load("!P\n" + PlayerLine + PlayerLine, 4)->game.active_players, 2);
    EXPECT_EQ(Load("!P\n" + PlayerLine + PlayerLine + PlayerLine, 1)->game.active_players, 1);
}

TEST_F(MapFile, PlayersFindTheirHomeCells)
{
    // Digit 1 is at row 0, column 1 and digit 2 at row 1, column 3. No player uses home 2, yet its
    // cell is still recorded.
    auto h = Load("!W\n4 2\n!M\n.1..\n...2\n!P\n"
                  "1;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n"
                  "1;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n"
                  "7;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n",
                  3);
    EXPECT_EQ(h->game.players[0].player.column, 1);
    EXPECT_EQ(h->game.players[0].player.row, 0);
    EXPECT_EQ(h->game.players[1].player.column, 1); // two players share a home
    EXPECT_EQ(h->game.players[2].player.column, 0); // no cell for digit 7
    EXPECT_EQ(h->game.players[2].player.row, 0);
    EXPECT_EQ(h->game.spawn_cells[2], (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
    // A digit missing from the map keeps row 0, column 0, which is why the third player starts in
    // the corner.
    EXPECT_EQ(h->game.spawn_cells[7], (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST_F(MapFile, CellsFillTheViewportHeight)
{
    struct Case
    {
        int width, height;
        std::uint64_t cell;
        int viewport_width, viewport_height;
    };
    // The height decides the cell and the width follows. For 20 by 13, 448 / 13 rounds down to 34,
    // so the viewport is 22 x 34 = 748 by 13 x 34 = 442, and the 6 pixels left over are given up.
    const Case cases[] = {{13, 14, 32, 480, 448}, {20, 13, 34, 748, 442}, {1, 1, 448, 1344, 448}, {2, 448, 1, 4, 448}};
    for (const Case& c : cases)
    {
        auto h = Load("!W\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n");
        EXPECT_EQ(h->game.cell_width, c.cell);
        EXPECT_EQ(h->game.cell_height, c.cell);
        EXPECT_EQ(h->game.viewport_width, c.viewport_width);
        EXPECT_EQ(h->game.viewport_height, c.viewport_height);
        EXPECT_EQ(h->game.grid_cells, static_cast<std::uint64_t>(c.width * c.height));
        // Without an M section the field is all ground, one object a cell.
        EXPECT_EQ(h->game.objects.size(), static_cast<std::size_t>(c.width * c.height));
    }
}

TEST_F(MapFile, RowsRunOnAndWidthChangesKeepPositions)
{
    // A short row leaves ground; a double row fills two; the next row writes the second again.
    auto h = Load("!W\n3 3\n!M\nb\nccccc\n..q\n");
    const Game& game = h->game;
    // Skips ground, which lies in every cell, and finds the cell by dividing the centre by the
    // cell size. A quarter's centre is inside its cell too, so the first quarter found answers for
    // all four.
    auto kind_at = [&](int column, int row) {
        for (const auto& object : game.objects)
            if (object->Kind() != '.' && static_cast<int>(object->box.center.x / game.cell_width) == column &&
                static_cast<int>(object->box.center.y / game.cell_height) == row)
                return object->Kind();
        return '.';
    };
    EXPECT_EQ(kind_at(0, 0), 'b');
    EXPECT_EQ(kind_at(1, 0), '.');
    EXPECT_EQ(kind_at(0, 1), 'c');
    EXPECT_EQ(kind_at(2, 1), 'c');
    EXPECT_EQ(kind_at(0, 2), '.'); // "cc" of the double row overwritten by "..q"
    EXPECT_EQ(kind_at(2, 2), 'q');

    // W after M keeps the characters where they are in the map; rows go on.
    auto w = Load("!W\n4 2\n!M\n...b\n!W\n2 4\n!M\nc\n");
    std::vector<std::pair<int, int>> bricks, concrete;
    for (const auto& object : w->game.objects)
    {
        const std::pair<int, int> cell{static_cast<int>(object->box.center.x / w->game.cell_width),
                                       static_cast<int>(object->box.center.y / w->game.cell_height)};
        // The four quarters of a cell follow each other in the list, so comparing with the last
        // entry leaves one entry a cell.
        if (object->Kind() == 'b' && (bricks.empty() || bricks.back() != cell))
            bricks.push_back(cell);
        if (object->Kind() == 'c' && (concrete.empty() || concrete.back() != cell))
            concrete.push_back(cell);
    }
    EXPECT_EQ(bricks, (std::vector<std::pair<int, int>>{{1, 1}}));   // index 3 in a 2-wide map
    EXPECT_EQ(concrete, (std::vector<std::pair<int, int>>{{0, 2}})); // row position 4
}

TEST_F(MapFile, LevelBuildMakesGroundAndQuartersInRowOrder)
{
    // 448 / 2 = 224 pixels a cell. The R line gives bricks a health of 40 and concrete -1.
    auto h = Load("!R\n40 -1\n!W\n3 2\n!M\nBbF\nfCZ\n");
    const Game& game = h->game;
    ASSERT_EQ(game.cell_width, 224u);
    const float cw = 224;
    // Extents are half sizes: the world is 672 by 448, so both its centre and its extents are
    // (336, 224).
    EXPECT_EQ(game.world_box.center, (Vec3{3 * cw / 2, cw, 0}));
    EXPECT_EQ(game.world_box.extents, (Vec3{3 * cw / 2, cw, 0}));
    // Six ground objects, four quarters for each of the five wall and forest cells, and a single
    // object for the headquarters: 27.
    ASSERT_EQ(game.objects.size(), 6u + 5 * 4 + 1);
    // Cell (0, 0): ground, then four brick quarters top-left, top-right, bottom-left, bottom-right.
    EXPECT_EQ(Name(*game.objects[0]), ".");
    EXPECT_EQ(game.objects[0]->layer, 0);
    EXPECT_EQ(game.objects[0]->box.center, (Vec3{cw / 2, cw / 2, 0}));
    // Half a pixel is taken off each side: 112 - 0.5 = 111.5. Neighbouring boxes thus end one
    // pixel apart and do not touch; the quarters below, with 56 - 0.5 = 55.5, do the same.
    EXPECT_EQ(game.objects[0]->box.extents, (Vec3{cw / 2 - 0.5f, cw / 2 - 0.5f, 0}));
    const Vec3 centres[] = {
        {cw / 4, cw / 4, 0}, {cw * 3 / 4, cw / 4, 0}, {cw / 4, cw * 3 / 4, 0}, {cw * 3 / 4, cw * 3 / 4, 0}};
    for (int i = 0; i < 4; ++i)
    {
        // Offset by one, because the cell's ground comes before its quarters.
        const Game::Object& quarter = *game.objects[1 + i];
        EXPECT_EQ(Name(quarter), "b");
        EXPECT_EQ(quarter.layer, 1);
        EXPECT_EQ(quarter.box.center, centres[i]);
        EXPECT_EQ(quarter.box.extents, (Vec3{cw / 4 - 0.5f, cw / 4 - 0.5f, 0}));
        EXPECT_EQ(quarter.health, 40);
        EXPECT_EQ(quarter.points, '1');
        // Quarters carry a callback for their removal; the headquarters, checked at the end, has
        // none.
        EXPECT_TRUE(quarter.on_remove);
    }
    EXPECT_EQ(KindsAt(game, 'b').size(), 8u); // "B" and "b" both make brick
    const auto forest = KindsAt(game, 'f');
    ASSERT_EQ(forest.size(), 8u);
    // Both letters make the same kind, and the case of the letter only picks the layer. The
    // upper-case cell is in the first row, so its quarters come first.
    EXPECT_EQ(forest[0]->layer, 6); // "F"
    EXPECT_EQ(forest[4]->layer, 1); // "f"
    const auto concrete = KindsAt(game, 'c');
    ASSERT_EQ(concrete.size(), 4u);
    EXPECT_EQ(concrete[0]->health, -1);
    ASSERT_NE(game.headquarters, nullptr);
    // One object for the whole cell, centred in column 2, row 1 at (560, 336).
    EXPECT_EQ(game.headquarters->box.center, (Vec3{2 * cw + cw / 2, cw + cw / 2, 0}));
    EXPECT_FALSE(game.headquarters->on_remove);
}

TEST_F(MapFile, TheLastHeadquartersCounts)
{
    EXPECT_EQ(Load("!W\n2 1\n!M\n..\n")->game.headquarters, nullptr);
    auto h = Load("!W\n2 1\n!M\nZZ\n");
    ASSERT_NE(h->game.headquarters, nullptr);
    // Both stay on the field as objects; only the pointer moves on to the later one.
    EXPECT_EQ(KindsAt(h->game, 'Z').size(), 2u);
    EXPECT_EQ(h->game.headquarters, KindsAt(h->game, 'Z')[1]);
}

TEST_F(MapFile, AByteOrderMarkHidesTheFirstSectionSwitch)
{
    // The mark stands before the "!", so the first line is no switch and the 3 below it belongs to
    // no section. The limit keeps the value 5 it has without any map line, while the W section
    // further down is read as usual.
    auto h = Load("\xEF\xBB\xBF!L\n3\n!W\n5 5\n");
    EXPECT_EQ(h->game.enemy_limit, 5);
    EXPECT_EQ(h->game.world_width, 5u);
}

TEST_F(MapFile, ALineTooLongEndsTheReadingQuietly)
{
    // One "#" and 1,023 letters make 1,024 characters, one too many. Reading stops there without
    // an error, so the 4 after it is never seen and the earlier 3 stands.
    const std::string long_line = "#" + std::string(1023, 'x') + "\n";
    auto h = Load("!L\n3\n" + long_line + "!L\n4\n");
    EXPECT_EQ(h->game.enemy_limit, 3);
    // 1023 characters still count as a line.
    auto fits = Load("!L\n3\n" + long_line.substr(1) + "!L\n4\n");
    EXPECT_EQ(fits->game.enemy_limit, 4);
    // Counted in UTF-16 units, not bytes: 600 Cyrillic letters are 1200 bytes.
    std::string cyrillic = "#";
    for (int i = 0; i < 600; ++i)
        cyrillic += "ж";
    // 601 units, well within the limit, so the lines behind it are read.
    EXPECT_EQ(Load("!L\n3\n" + cyrillic + "\n!L\n4\n")->game.enemy_limit, 4);
    // Far past the limit the result is the same as one character past it.
    EXPECT_EQ(Load("!L\n3\n" + std::string(100000, 'y') + "\n!L\n4\n")->game.enemy_limit, 3);
}

TEST_F(MapFile, CrLfLineEndsAndAMissingFinalFeed)
{
    // The carriage return must go, or it would end up in the file name and the start line. The
    // last value has no line end at all and still counts.
    auto h = Load("!T\r\na.png b.txt\r\n!H\r\nfirst\r\n!L\r\n6");
    EXPECT_EQ(h->game.texture_txt, L"b.txt");
    ASSERT_EQ(h->game.start_lines.size(), 1u);
    EXPECT_EQ(h->game.start_lines[0], L"first");
    EXPECT_EQ(h->game.enemy_limit, 6);
}

TEST_F(MapFile, StartLinesKeepEmptyAndBlankLines)
{
    // Start lines are taken whole, not split at separators, and an empty line is text here where
    // other sections report a missing value. The N section adds to the same list.
    auto h = Load("!H\n\n  two; three\n!N\nfour\n");
    ASSERT_EQ(h->game.start_lines.size(), 3u);
    EXPECT_EQ(h->game.start_lines[0], L"");
    EXPECT_EQ(h->game.start_lines[1], L"  two; three");
    EXPECT_EQ(h->game.start_lines[2], L"four");
}

TEST_F(MapFile, FailureKeepsWhatEarlierLinesSet)
{
    // The S section has no value, so the load fails after the limit was already stored.
    folder.Write("test.map", "!L\n8\n!S\n\n");
    HeadlessGame h(1, "test.map");
    EXPECT_THROW(h.game.LoadMap(), std::runtime_error);
    EXPECT_EQ(h.game.enemy_limit, 8);
    // The level is built only once the whole file has been read, so a failed load leaves no
    // half-built field.
    EXPECT_TRUE(h.game.objects.empty());
}

TEST(TextConversion, Utf8OfWideTextWhateverTheLocale)
{
    EXPECT_EQ(to_utf8(L"tank"), "tank");
    EXPECT_EQ(to_utf8(L"Танк №1"), "Танк №1");
    EXPECT_EQ(to_utf8(L""), "");
    // Half of a surrogate pair has no UTF-8 form. The whole result is then empty; the "a" in front
    // is not kept.
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(to_utf8(lone_surrogate), "");
    const std::vector<char> bytes = to_multibyte(L"Ж1");
    // The letter takes two bytes, and two zeros close the text. When the conversion fails, those
    // two zeros are all that is left.
    EXPECT_EQ(bytes, (std::vector<char>{'\xD0', '\x96', '1', 0, 0}));
    EXPECT_EQ(to_multibyte(lone_surrogate), (std::vector<char>{0, 0}));
}
