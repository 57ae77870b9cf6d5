// The scanf-style reader with every pattern the links use: whatever the text,
// nothing is read or written past its areas.
#include "multiplayer/answer_pattern.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::uint32_t numbers[6] = {};
    // A field is written only when its directive matches: empty until then.
    char reason[64] = {}, first[20] = {}, second[20] = {};
    const answer_field chunk[] = {answer_field::of(numbers[0]), answer_field::of(reason),
                                  answer_field::of(first),      answer_field::of(numbers[1]),
                                  answer_field::of(numbers[2]), answer_field::of(numbers[3]),
                                  answer_field::of(numbers[4])};
    read_answer(text, answer_patterns::chunk, chunk);
    const answer_field start[] = {answer_field::of(numbers[0]), answer_field::of(reason), answer_field::of(first),
                                  answer_field::of(second), answer_field::of(numbers[5])};
    read_answer(text, answer_patterns::start, start);
    if (std::strlen(reason) >= sizeof reason || std::strlen(first) > 16 || std::strlen(second) > 16)
        __builtin_trap();
    return 0;
}
