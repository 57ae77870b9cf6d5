/*
 * Feeds argument lists to the option reader and compares the fields that come back: prefix
 * matching, where a value ends, its length limit, number reading and bytes that are not UTF-8.
 * Most cases go through Read, which puts a program path in front of the list. The tests share no
 * state, so each stands alone and their order does not matter.
 */
#include "game/program/ProgramOptions.h"

#include <gtest/gtest.h>

namespace
{
// The inserted path must not begin with an option prefix, or it would set a value in every test
// that uses this helper.
ProgramOptions Read(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "/usr/games/orvandel");
    return ReadProgramOptions(arguments);
}
} // namespace

TEST(ProgramOptions, NoArgumentsGiveTheDefaults)
{
    const ProgramOptions options = Read({});
    EXPECT_EQ(options.members, 1u);
    EXPECT_TRUE(options.map.empty());
    EXPECT_TRUE(options.invite_url.empty());
}

TEST(ProgramOptions, EachPrefixFillsItsValueAndALaterMatchWins)
{
    // The closing "--memberId=" has an empty value but is still a match, so it replaces m1.
    const ProgramOptions options =
        Read({"--serverUrl=http://127.0.0.1:8088/mp/", "--serverId=abc", "--serverAuth=secret",
              "--inviteUrl=http://127.0.0.1:8088/mp/?abc", "--memberId=m1", "--members=4", "--map=first.txt",
              "--map=second.txt", "--memberId="});
    EXPECT_EQ(options.server_url, "http://127.0.0.1:8088/mp/");
    EXPECT_EQ(options.server_id, "abc");
    EXPECT_EQ(options.server_auth, "secret");
    EXPECT_EQ(options.invite_url, "http://127.0.0.1:8088/mp/?abc");
    EXPECT_EQ(options.member_id, "");
    EXPECT_EQ(options.members, 4u);
    EXPECT_EQ(options.map, "second.txt");
}

TEST(ProgramOptions, PrefixMustStartTheArgument)
{
    EXPECT_TRUE(Read({" --map=x.txt", "x--map=y.txt", "--MAP=z.txt"}).map.empty());
    // The program's own path is read like any argument.
    EXPECT_EQ(ReadProgramOptions({"--map=self.txt"}).map, "self.txt");
}

TEST(ProgramOptions, ValueStopsAtLineFeedAndALeadingLineFeedIsNoMatch)
{
    EXPECT_EQ(Read({"--map=a.txt\nrest"}).map, "a.txt");
    // With a line feed right after the prefix the argument sets nothing, so the earlier value
    // stays; a bare "--map=" would clear it.
    EXPECT_EQ(Read({"--map=kept.txt", "--map=\nnew"}).map, "kept.txt");
}

TEST(ProgramOptions, ValuesKeepTheirFirst255Utf16Units)
{
    EXPECT_EQ(Read({"--map=" + std::string(300, 'm')}).map, std::string(255, 'm'));
    // 254 ASCII units and then a character outside the basic plane (a
    // surrogate pair): the pair would straddle the cut and is dropped whole.
    EXPECT_EQ(Read({"--map=" + std::string(254, 'm') + "\xF0\x9F\x98\x80"}).map, std::string(254, 'm'));
    // Cyrillic counts one unit per letter, two bytes each in UTF-8.
    std::string cyrillic;
    for (int i = 0; i < 300; ++i)
        cyrillic += "\xD0\x96";
    // 255 letters of two bytes each make the 510 bytes kept.
    EXPECT_EQ(Read({"--map=" + cyrillic}).map, cyrillic.substr(0, 510));
}

TEST(ProgramOptions, MembersReadsAnUnsigned32BitNumber)
{
    // Without digits the default 1 stays, too large a number stops at the 32-bit maximum, and a
    // negative one wraps: -2 becomes 4294967296 - 2 = 4294967294.
    struct Case
    {
        const char* argument;
        std::uint64_t expected;
    } const cases[] = {
        {"--members=7", 7},
        {"--members=  12", 12},
        {"--members=+3", 3},
        {"--members=5abc", 5},
        {"--members=abc", 1},
        {"--members=", 1},
        {"--members=4294967295", 4294967295u},
        {"--members=99999999999", 4294967295u},
        {"--members=-1", 4294967295u},
        {"--members=-2", 4294967294u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read({c.argument}).members, c.expected) << c.argument;
}

TEST(ProgramOptions, ValueThatIsNotUtf8ReadsAsEmpty)
{
    // "caf\xE9.txt" is Latin-1; dropping the bad byte would name "caf.txt" instead.
    EXPECT_EQ(Read({"--map=caf\xE9.txt"}).map, "");
    // A lone lead byte still counts as a match: it empties the value and does not leave kept.txt
    // in place.
    EXPECT_EQ(Read({"--map=kept.txt", "--map=\xC3"}).map, "");
    // One bad byte empties the whole value; the valid letter before it is not kept.
    EXPECT_EQ(Read({"--memberId=\xD0\x96\xFF"}).member_id, "");
    EXPECT_EQ(Read({"--map=\xD0\x96.txt"}).map, "\xD0\x96.txt");
}
