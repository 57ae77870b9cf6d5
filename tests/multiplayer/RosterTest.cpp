/*
 * Checks how a multiplayer link takes its member list and inputs from parsed JSON, and which texts
 * json_storage accepts. Text goes through json_storage::parse, the value goes to read_members or
 * read_inputs, and the outcome is read back with take_members or from link.inputs. A read that
 * throws must leave the earlier contents alone, so those tests load something first.
 */
#include "multiplayer/json_storage.h"
#include "multiplayer/multiplayer.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>

namespace
{
using bytes = std::vector<std::uint8_t>;

class Roster : public testing::Test
{
protected:
    // Turns the null that json_storage gives for bad text into an exception, so a typo in a test's
    // JSON ends the test instead of dereferencing null.
    const boost::json::value& parse(std::string_view text)
    {
        const boost::json::value* root = json.parse(text);
        if (root == nullptr)
            throw std::runtime_error("test JSON does not parse");
        return *root;
    }

    // A link with one member and one input, so that "unchanged" shows.
    void seed()
    {
        link.read_members(parse(R"({"members":{"old":{"#":1,"nickname":"Old"}}})"));
        link.read_inputs(parse(R"({"input":{"old":"x"}})"));
    }

    // Consumes the roster: take_members hands the list over, so a second call without a new
    // read_members returns nothing.
    std::vector<std::string> keys()
    {
        std::vector<std::string> out;
        for (const member& m : link.take_members())
            out.push_back(m.key);
        return out;
    }

    json_storage json;
    multiplayer link;
};

TEST_F(Roster, MembersAreSortedByNumberWithNegativeNumbersLast)
{
    // As unsigned 64-bit values the numbers are 10, 18446744073709551615 (from -1) and 2, so
    // ascending order is c, a, b. The additional "extra" field must not get its entry refused.
    link.read_members(parse(R"({"members":{
        "a":{"#":10,"nickname":"Ann","extra":[1,2]},
        "b":{"#":-1,"nickname":"Bo"},
        "c":{"#":2,"nickname":"Кира"}}})"));
    const std::vector<member> roster = link.take_members();
    ASSERT_EQ(roster.size(), 3u);
    EXPECT_EQ(roster[0].key, "c");
    EXPECT_EQ(roster[0].nickname, "Кира");
    EXPECT_EQ(roster[1].number, 10u);
    EXPECT_EQ(roster[2].key, "b");
    EXPECT_EQ(roster[2].number, 18446744073709551615u);
    EXPECT_TRUE(link.take_members().empty());
}

struct bad_roster
{
    const char* name;
    const char* json;
    friend void PrintTo(const bad_roster& c, std::ostream* os) { *os << c.name; }
};

class RejectedRoster : public testing::TestWithParam<bad_roster>
{};

TEST_P(RejectedRoster, ThrowsAndKeepsTheRoster)
{
    json_storage json;
    multiplayer link;
    // Load a good roster first, so that a list changed before the throw would show below as a lost
    // "old" or an added "a".
    link.read_members(*json.parse(R"({"members":{"old":{"#":1,"nickname":"Old"}}})"));
    const boost::json::value* root = json.parse(GetParam().json);
    ASSERT_NE(root, nullptr);
    EXPECT_ANY_THROW(link.read_members(*root));
    const std::vector<member> roster = link.take_members();
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster[0].key, "old");
}

// 1e2 is a whole number, yet Boost.JSON stores a number with an exponent as a double, so it is
// refused like 1.5. 9223372036854775808 is 2^63, one past the largest signed 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Rosters, RejectedRoster,
    testing::Values(bad_roster{"RootNotObject", "[1]"}, bad_roster{"NoMembers", R"({"input":{}})"},
                    bad_roster{"EntryNotObject", R"({"members":{"a":3}})"},
                    bad_roster{"NoNumber", R"({"members":{"a":{"nickname":"A"}}})"},
                    bad_roster{"NumberWithFraction", R"({"members":{"a":{"#":1.5,"nickname":"A"}}})"},
                    bad_roster{"NumberWithExponent", R"({"members":{"a":{"#":1e2,"nickname":"A"}}})"},
                    bad_roster{"NumberBeyondInt64", R"({"members":{"a":{"#":9223372036854775808,"nickname":"A"}}})"},
                    bad_roster{"NoNickname", R"({"members":{"a":{"#":1}}})"},
                    bad_roster{"NicknameNotString", R"({"members":{"a":{"#":1,"nickname":7}}})"}),
    [](const testing::TestParamInfo<bad_roster>& info) { return info.param.name; });

TEST_F(Roster, MembersNotAnObjectKeepsTheRosterWhileInputNotAnObjectEmptiesTheInputs)
{
    seed();
    const boost::json::value& root = parse(R"({"members":5,"input":{}})");
    link.read_members(root);
    link.read_inputs(root);
    EXPECT_EQ(keys(), std::vector<std::string>{"old"});
    EXPECT_TRUE(link.inputs.empty());

    // keys() took the roster and the inputs are empty by now, so both are loaded again for the
    // mirrored case.
    seed();
    const boost::json::value& other = parse(R"({"members":{},"input":5})");
    link.read_members(other);
    link.read_inputs(other);
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(link.inputs.empty());
}

TEST_F(Roster, InputsKeepTheirBytesWhateverTheirLength)
{
    std::string zeros;
    for (int i = 0; i < 32; ++i)
        zeros += "\\u0000";
    link.read_inputs(parse(R"({"input":{"z":")" + zeros + R"(","short":")" + std::string(31, 'a') +
                           R"(","empty":"","high":"\u00e9\u0001)"
                           "\xff"
                           R"("}})"));
    EXPECT_EQ(link.inputs.at("z"), bytes(32, 0));
    EXPECT_EQ(link.inputs.at("short").size(), 31u);
    EXPECT_TRUE(link.inputs.at("empty").empty());
    EXPECT_EQ(link.inputs.at("high"), (bytes{0xc3, 0xa9, 0x01, 0xff}));
}

TEST_F(Roster, InputOfTheWrongKindThrowsAndKeepsTheInputs)
{
    seed();
    EXPECT_ANY_THROW(link.read_inputs(parse(R"({"input":{"a":1}})")));
    // A missing "input" key throws, whereas a present one that is no object, such as 5, empties
    // the inputs.
    EXPECT_ANY_THROW(link.read_inputs(parse(R"({"members":{}})")));
    EXPECT_EQ(link.inputs.at("old"), bytes{'x'});
}

TEST(JsonStorage, TakesTheRelaysLeniencyButNoMore)
{
    json_storage json;
    EXPECT_NE(json.parse("{\"a\":1,/* note */ \"b\":[1,2,],} // end"), nullptr);
    EXPECT_NE(json.parse("\"\xff\xfe\""), nullptr);
    EXPECT_EQ(json.parse(""), nullptr);
    EXPECT_EQ(json.parse("{} {}"), nullptr);
    EXPECT_EQ(json.parse("[NaN]"), nullptr);
    EXPECT_EQ(json.parse("[Infinity]"), nullptr);
    EXPECT_NE(json.parse(std::string(32, '[') + std::string(32, ']')), nullptr);
    EXPECT_EQ(json.parse(std::string(33, '[') + std::string(33, ']')), nullptr);
}

TEST(JsonStorage, ADocumentThatDoesNotFitIsUnusableAndTheNextOneParses)
{
    json_storage json;
    // About 124,000 bytes of valid JSON: 4000 elements of 31 characters each, then a 1 that avoids
    // a trailing comma. The syntax gives no reason for the null below.
    std::string big = "[";
    for (int i = 0; i < 4000; ++i)
        big += "\"a string long enough to fill\",";
    big += "1]";
    EXPECT_EQ(json.parse(big), nullptr);
    const boost::json::value* small = json.parse(R"({"ok":true})");
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->at("ok").as_bool());
}
} // namespace
