#include "game/sheet/SpriteNames.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The flat table and the map must answer alike for every kind of name: short
// ones (in the table), long ones and ones with a zero byte (in the map only).
TEST(SpriteNames, LookupAgreesWithTheMapForShortLongAndOddNames)
{
    SpriteNames names;
    const std::string stored[] = {
        "", "A", "A00N0", "ABCDEFGH", "ABCDEFGHI", "a very long sprite name", std::string("Z\0Z", 3)};
    for (const std::string& name : stored)
        names.emplace(name, names.size() + 1);

    EXPECT_EQ(names.Lookup(""), 1u);
    EXPECT_EQ(names.Lookup("A"), 2u);
    EXPECT_EQ(names.Lookup("A00N0"), 3u);
    EXPECT_EQ(names.Lookup("ABCDEFGH"), 4u);  // eight bytes: the longest packed name
    EXPECT_EQ(names.Lookup("ABCDEFGHI"), 5u); // nine: found through the map
    EXPECT_EQ(names.Lookup("a very long sprite name"), 6u);
    // A stored zero byte never matches a zero-terminated name.
    EXPECT_EQ(names.Lookup("Z"), 0u);
    for (const char* missing : {"a", "a00n0", "A00N", "A00N00", "ABCDEFG", "ABCDEFGHIJ", "B"})
        EXPECT_EQ(names.Lookup(missing), 0u) << missing;
}

TEST(SpriteNames, ChangesReachTheLookupAtOnce)
{
    SpriteNames names;
    EXPECT_EQ(names.Lookup("EMPTY"), 0u);
    // Enough names to make the table grow several times.
    for (int i = 0; i < 300; ++i)
        names.emplace("N" + std::to_string(i), static_cast<std::uint64_t>(i + 1));
    EXPECT_FALSE(names.emplace("N7", 999).second);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(names.Lookup(("N" + std::to_string(i)).c_str()), static_cast<std::uint64_t>(i + 1)) << i;

    EXPECT_EQ(names.erase("N7"), 1u);
    EXPECT_EQ(names.erase("N7"), 0u);
    EXPECT_EQ(names.Lookup("N7"), 0u);
    EXPECT_EQ(names.Lookup("N8"), 9u);
    EXPECT_EQ(names.size(), 299u);

    names.clear();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(names.Lookup("N8"), 0u);
    names.emplace("N8", 1);
    EXPECT_EQ(names.Lookup("N8"), 1u);
}
} // namespace

namespace
{
TEST(SpriteNames, EveryChangeGivesAStampNoOtherNamesHad)
{
    SpriteNames a;
    SpriteNames b;
    EXPECT_NE(a.Stamp(), 0u);
    EXPECT_NE(a.Stamp(), b.Stamp());
    std::uint64_t before = a.Stamp();
    a.emplace("X", 1);
    EXPECT_NE(a.Stamp(), before);
    before = a.Stamp();
    a.emplace("X", 2); // already there: nothing changes
    EXPECT_EQ(a.Stamp(), before);
    a.erase("Y");
    EXPECT_EQ(a.Stamp(), before);
    a.erase("X");
    EXPECT_NE(a.Stamp(), before);
    before = a.Stamp();
    a.clear();
    EXPECT_NE(a.Stamp(), before);
    EXPECT_NE(a.Stamp(), b.Stamp());
}
} // namespace
