/*
 * Holds the sprite sheet's frame list against the size of its picture and against the frame names
 * that the game and the shipped maps need. The fixture loads both afresh before each test, and a
 * fatal failure there keeps the test body from running. Names are put together the way the checks
 * expect them, from a letter, a look or number, and for tanks a facing and a track frame.
 */
#include "ShippedData.h"
#include "game/sheet/SpriteSheet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
constexpr char Facings[] = {'N', 'E', 'S', 'W'};

class SpriteTexture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary wide string lives until the call returns, so the pointer is good for the
        // call alone.
        sheet.Load((ShippedData::PackDir() / "texture.txt").wstring().c_str());
        // The PNG header: signature, then the IHDR chunk with width and height big-endian.
        const auto png = ShippedData::ReadBytes(ShippedData::PackDir() / "texture.png");
        // Signature 8, chunk length 4, type 4, width 4 and height 4 make 24 bytes; the reads below
        // rely on this check.
        ASSERT_GE(png.size(), 24u);
        ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        // The most significant byte comes first: 00 00 04 00 gives 4 << 8 = 1024.
        auto be32 = [&](std::size_t at) {
            return static_cast<int>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
        };
        width = be32(16);
        height = be32(20);
    }

    // Zero means no such frame, as the sheet's numbers start at 1. The check is not fatal, so one
    // run lists all the missing names.
    void ExpectFrame(const std::string& name) const
    {
        EXPECT_NE(sheet.Find(name.c_str()), 0u) << "the sheet has no frame " << name;
    }

    SpriteSheet sheet;
    int width = 0, height = 0;
};
} // namespace

TEST_F(SpriteTexture, EveryFrameLiesInsideTheTextureAndFillsItsRectangle)
{
    ASSERT_FALSE(sheet.frames.empty());
    ASSERT_LE(sheet.frames.size(), 4095u) << "every frame must be reachable by a sprite command";
    for (const auto& [name, index] : sheet.names)
    {
        // The sheet numbers its frames from 1, the vector from 0.
        const SpriteFrame& f = sheet.frames[index - 1];
        EXPECT_GE(f.left, 0) << name;
        EXPECT_GE(f.top, 0) << name;
        EXPECT_LT(f.left, f.right) << name;
        EXPECT_LT(f.top, f.bottom) << name;
        EXPECT_LE(f.right, width) << name;
        EXPECT_LE(f.bottom, height) << name;
        // The renderer places a frame's origin at the command's top-left corner.
        EXPECT_FALSE(f.rotated) << name;
        EXPECT_EQ(f.origin_x, 0.0f) << name;
        EXPECT_EQ(f.origin_y, 0.0f) << name;
    }
    // Visits each pair once. The comparisons are strict, so frames may share a border: one
    // spanning 0 to 16 and one spanning 16 to 32 do not overlap.
    for (std::size_t i = 0; i < sheet.frames.size(); ++i)
        for (std::size_t j = i + 1; j < sheet.frames.size(); ++j)
        {
            const SpriteFrame& a = sheet.frames[i];
            const SpriteFrame& b = sheet.frames[j];
            EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                << "frames " << i + 1 << " and " << j + 1 << " overlap";
        }
}

TEST_F(SpriteTexture, HoldsEverySpriteTheFieldThePanelAndTheBannersAskFor)
{
    for (const char* name :
         {".",     "Z",     "Z1",   "b",     "bu",    "bd",  "bl",    "br",    "c",     "q0",    "q1",
          "q2",    "f",     "SN",   "SE",    "SS",    "SW",  "H0",    "H1",    "R0",    "R1",    "R2",
          "R3",    "NB0",   "NB1",  "NB2",   "NS0",   "NS1", "NS2",   "PSHLD", "PFREZ", "PLPTA", "PRND",
          "PBOMB", "PTANK", "PGUN", "EMPTY", "ENEMY", "PLR", "TICON", "FLAG",  "10",    "PAUSE", "GOVER"})
        ExpectFrame(name);
    // For '3' this asks for "3" and "K300".
    for (char digit = '0'; digit <= '9'; ++digit)
    {
        ExpectFrame(std::string(1, digit)); // panel numbers and team labels
        ExpectFrame(std::string("K") + digit + "00");
    }
    // Four player looks and four computer looks at the least, each in every facing and track frame.
    for (const char* look : {"00", "01", "03", "04", "12", "22", "32", "42"})
        for (const char facing : Facings)
            for (const char frame : {'0', '1'})
                ExpectFrame(std::string("A") + look + facing + frame);
}

TEST_F(SpriteTexture, HoldsTheTanksPopUpsAndLabelsOfEveryShippedMap)
{
    const auto maps = ShippedData::Maps();
    ASSERT_FALSE(maps.empty());
    for (const auto& map : maps)
    {
        SCOPED_TRACE(map.filename().string());
        const ShippedData::MapText text = ShippedData::ReadMapText(map);
        for (const std::string& tank : text.tanks)
        {
            // Fatal, so one malformed look ends the test for the remaining maps as well. A look of
            // "12" asks for eight frames, A12N0 to A12W1.
            ASSERT_EQ(tank.size(), 2u) << "a tank look has two characters";
            for (const char facing : Facings)
                for (const char frame : {'0', '1'})
                    ExpectFrame("A" + tank + facing + frame);
        }
        for (const char points : text.points)
            ExpectFrame(std::string("K") + points + "00");
        for (const int team : text.teams)
            ExpectFrame(std::to_string(team));
        // Every map character stands for something that has a picture.
        for (const char cell : std::set<char>(text.cells.begin(), text.cells.end()))
        {
            // The test above already asks for these frames by name. 'Z' has to be skipped before
            // the lowering below, which would look for "z" instead.
            if (cell == '.' || cell == 'Z' || (cell >= '0' && cell <= '9'))
                continue;
            // Both cases of a letter share one picture. The cast keeps a negative char out of
            // tolower, where it would be undefined.
            const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(cell)));
            // The pictures of 'q' are numbered, and the first stands for them here.
            ExpectFrame(kind == 'q' ? "q0" : std::string(1, kind));
        }
    }
}
