/*
 * Checks the argument vector that the lobby hands to the game, first against literal lists, then
 * by feeding the result of GameArguments() to ReadProgramOptions() and comparing each field.
 * Writer and reader have to agree on the option names and on values being passed whole, one option
 * to one element.
 */
#include "game/program/ProgramOptions.h"
#include "launcher/GameCommandLine.h"

#include <gtest/gtest.h>

TEST(GameCommandLine, AllSevenOptionsInTheirOrderEmptyOnesIncluded)
{
    // Empty values still give their option, and a member count of 0 is written out as a digit.
    EXPECT_EQ(GameArguments("", "", "", "", "", 0, "level1.txt"),
              (std::vector<std::string>{"orvandel", "--serverUrl=", "--serverId=", "--serverAuth=", "--inviteUrl=",
                                        "--memberId=", "--members=0", "--map=level1.txt"}));
    EXPECT_EQ(GameArguments("http://h:8088/mp/", "S1", "A1", "http://h:8088/mp/?S1", "M1", 3, "duel.txt"),
              (std::vector<std::string>{"orvandel", "--serverUrl=http://h:8088/mp/", "--serverId=S1", "--serverAuth=A1",
                                        "--inviteUrl=http://h:8088/mp/?S1", "--memberId=M1", "--members=3",
                                        "--map=duel.txt"}));
}

// The game reads what the lobby wrote: every value comes back whole, quotes,
// backslashes, blanks and option-like text inside it included.
TEST(GameCommandLine, GameReadsBackEveryValueAsOneOption)
{
    // The fourth value would turn into a second --map if its quote ended the option.
    const std::string awkward[] = {
        R"(a"b)", R"(trail\)", R"(\\"quoted\\")", R"(x" "--map=evil.txt)", "два слова", R"(\)",
    };
    for (const std::string& value : awkward)
    {
        SCOPED_TRACE(value);
        const std::vector<std::string> arguments = GameArguments(value, value, value, value, value, 7, value);
        // The program name and seven options: awkward text must not add elements.
        EXPECT_EQ(arguments.size(), 8u);
        const ProgramOptions options = ReadProgramOptions(arguments);
        EXPECT_EQ(options.server_url, value);
        EXPECT_EQ(options.server_id, value);
        EXPECT_EQ(options.server_auth, value);
        EXPECT_EQ(options.invite_url, value);
        EXPECT_EQ(options.member_id, value);
        EXPECT_EQ(options.members, 7u);
        EXPECT_EQ(options.map, value);
    }
}
