/*
 * Checks how read_answer takes typed fields out of an HTTP answer header by following a pattern.
 * Fields are filled in order and reading stops at the first part that does not match, so the
 * returned count tells how far it got. The guest pattern is run through a table of headers by way
 * of read_guest, and the chunk and start patterns have tests of their own. The last test covers
 * answer_header_end, which finds where the header stops.
 */
#include "multiplayer/answer_pattern.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace
{
// The members start as zero or empty, so one that was never assigned can be told from one that was
// read.
struct guest_header
{
    int assigned = 0;
    std::uint32_t status = 0;
    char reason[64] = {};
    char content[20] = {};
};

guest_header read_guest(std::string_view text)
{
    guest_header h;
    // The order must be that of the pattern: status, reason, content. Each field refers to a
    // member of the header struct, so read_answer fills the struct in place.
    const answer_field fields[] = {answer_field::of(h.status), answer_field::of(h.reason), answer_field::of(h.content)};
    h.assigned = read_answer(text, answer_patterns::guest, fields);
    return h;
}

struct guest_case
{
    const char* name;
    std::string header;
    int assigned;
    std::uint32_t status;
    const char* reason;
    const char* content;
    // GoogleTest finds this by its name and prints the case's name in a failure instead of the
    // struct's raw bytes.
    friend void PrintTo(const guest_case& c, std::ostream* os) { *os << c.name; }
};

class GuestPattern : public testing::TestWithParam<guest_case>
{};

TEST_P(GuestPattern, ReadsWhatTheOriginalReaderWould)
{
    const guest_case& c = GetParam();
    const guest_header h = read_guest(c.header);
    EXPECT_EQ(h.assigned, c.assigned);
    // Reason and content are compared in every case, because they must stay empty when reading
    // stopped before them.
    if (c.assigned >= 1)
    {
        EXPECT_EQ(h.status, c.status);
    }
    EXPECT_STREQ(h.reason, c.reason);
    EXPECT_STREQ(h.content, c.content);
}

// The count is 3 when status, reason and content were all read, and -1 for empty text. A reason
// needs at least one character, so "200" followed directly by the carriage return stops at 1.
// Status keeps the low 32 bits: 4294967496 - 4294967296 = 200, and -1 becomes 4294967295. The case
// with a zero byte passes its length, 35, because a string built from the bare literal would end
// at that byte.
INSTANTIATE_TEST_SUITE_P(
    Headers, GuestPattern,
    testing::Values(guest_case{"Plain", "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk", 3, 200, " OK", "chunk"},
                    guest_case{"NoReasonPhraseStopsAfterStatus", "HTTP/1.1 200\r\nMP-CONTENT: chunk", 1, 200, "", ""},
                    guest_case{"OtherLineFirstLeavesContentUnread",
                               "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMP-CONTENT: join", 2, 200, " OK",
                               ""},
                    guest_case{"ContentIsItsFirstWord", "HTTP/1.1 200 OK\r\nMP-CONTENT: members and more", 3, 200,
                               " OK", "members"},
                    guest_case{"SeventeenCharactersAreCutAfterSixteen",
                               "HTTP/1.1 200 OK\r\nMP-CONTENT: abcdefghijklmnopq", 3, 200, " OK", "abcdefghijklmnop"},
                    guest_case{"ReasonRunsUpToCarriageReturnOnly", "HTTP/1.1 404 Not Found\n\n \tMP-CONTENT:chunk", 2,
                               404, " Not Found\n\n \tMP-CONTENT:chunk", ""},
                    guest_case{"LineBreakMayBeMissing", "HTTP/1.1 200 OK\rMP-CONTENT:chunk", 3, 200, " OK", "chunk"},
                    guest_case{"EmptyTextReadsNothing", "", -1, 0, "", ""},
                    guest_case{"WrongProtocolReadsNothing", "HTTP/1.0 200 OK\r\nMP-CONTENT: chunk", 0, 0, "", ""},
                    guest_case{"NoDigitsNoStatus", "HTTP/1.1 OK\r\n", 0, 0, "", ""},
                    guest_case{"StatusOfTheFull32Bits", "HTTP/1.1 4294967295 X", 2, 4294967295u, " X", ""},
                    guest_case{"WiderNumberKeepsItsLow32Bits", "HTTP/1.1 4294967496 X", 2, 200, " X", ""},
                    guest_case{"NegativeNumberWraps", "HTTP/1.1 -1 X", 2, 4294967295u, " X", ""},
                    guest_case{"ZeroByteEndsTheText", std::string("HTTP/1.1 200 OK\r\nMP-CON\0TENT: chunk", 35), 2, 200,
                               " OK", ""}),
    [](const testing::TestParamInfo<guest_case>& info) { return info.param.name; });

TEST(AnswerPattern, LongReasonPhraseIsCutToItsAreaAndReadingGoesOn)
{
    const std::string header = "HTTP/1.1 200 " + std::string(500, 'r') + "\r\nMP-CONTENT: ping";
    const guest_header h = read_guest(header);
    EXPECT_EQ(h.assigned, 3);
    // The area of 64 holds 63 characters and the terminator: the leading space and 62 of the 500
    // letters. The other 438 are skipped, not left in the way, so the content after them is still
    // read.
    EXPECT_EQ(std::string(h.reason), " " + std::string(62, 'r'));
    EXPECT_STREQ(h.content, "ping");
}

TEST(AnswerPattern, ChunkFieldsInOrderAndUnreadFieldsStayZero)
{
    std::uint32_t status = 0, piece[4] = {};
    char reason[64] = {}, content[20] = {};
    const answer_field fields[] = {answer_field::of(status),   answer_field::of(reason),   answer_field::of(content),
                                   answer_field::of(piece[0]), answer_field::of(piece[1]), answer_field::of(piece[2]),
                                   answer_field::of(piece[3])};
    // Seven fields are assigned: status, reason, content and the four numbers, which land in piece
    // in the order of their lines.
    EXPECT_EQ(read_answer("HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: 7\r\nMP-SIZE: 300\r\nMP-POS: "
                          "100\r\nMP-CHUNK: 200",
                          answer_patterns::chunk, fields),
              7);
    EXPECT_EQ(piece[0], 7u);
    EXPECT_EQ(piece[1], 300u);
    EXPECT_EQ(piece[2], 100u);
    EXPECT_EQ(piece[3], 200u);

    std::uint32_t missing[4] = {};
    const answer_field short_fields[] = {answer_field::of(status),     answer_field::of(reason),
                                         answer_field::of(content),    answer_field::of(missing[0]),
                                         answer_field::of(missing[1]), answer_field::of(missing[2]),
                                         answer_field::of(missing[3])};
    // The MP-UDPID line is absent, so reading stops after the content. The three lines that follow
    // are present but are not picked up out of turn.
    EXPECT_EQ(read_answer("HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-SIZE: 300\r\nMP-POS: 0\r\nMP-CHUNK: 300",
                          answer_patterns::chunk, short_fields),
              3);
    EXPECT_EQ(missing[0] | missing[1] | missing[2] | missing[3], 0u);
}

TEST(AnswerPattern, StartAnswerNeedsTheHandleFirst)
{
    std::uint32_t status = 0, length = 0;
    char reason[64] = {}, handle[20] = {}, content[20] = {};
    const answer_field fields[] = {answer_field::of(status), answer_field::of(reason), answer_field::of(handle),
                                   answer_field::of(content), answer_field::of(length)};
    // Six header lines give five fields: the status line gives two, and the Content-Type line is
    // passed over without assigning one.
    EXPECT_EQ(read_answer("HTTP/1.1 200 OK\r\nKVX-HANDLE: h1\r\nMP-CONTENT: auth\r\nContent-Type: "
                          "application/json\r\nContent-Length: 12",
                          answer_patterns::start, fields),
              5);
    EXPECT_STREQ(handle, "h1");
    EXPECT_STREQ(content, "auth");
    EXPECT_EQ(length, 12u);
}

TEST(AnswerHeaderEnd, IsTheFirstEmptyLine)
{
    // The result is the offset of the line break that ends the last header line: "HTTP/1.1 200 OK"
    // has 15 characters. The later empty line inside the body plays no part.
    EXPECT_EQ(answer_header_end("HTTP/1.1 200 OK\r\n\r\nbody\r\n\r\n"), 15u);
    // A bare line feed after the line break does not make an empty line.
    EXPECT_EQ(answer_header_end("HTTP/1.1 200 OK\r\n\n"), std::string_view::npos);
}
} // namespace
