/*
 * Draws kernel random bytes in blocks of up to 64 and turns them into letters and digits until the
 * token is full.
 */
#include "relay/random_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace relay
{

namespace
{

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned alphabet_size = sizeof(alphabet) - 1;

} // namespace

std::string random_token(std::size_t count)
{
    std::string token;
    token.reserve(count);
    std::uint8_t bytes[64];
    while (token.size() < count)
    {
        ssize_t got = getrandom(bytes, sizeof bytes, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // Rejected bytes add nothing, so the outer loop may draw again: 250 is dropped, while 247
        // gives 247 % 62 = 61, the character 9.
        for (ssize_t i = 0; i < got && token.size() < count; ++i)
        {
            // 248 = 4 * 62: bytes at or above it would favour the first letters.
            if (bytes[i] < 4 * alphabet_size)
                token.push_back(alphabet[bytes[i] % alphabet_size]);
        }
    }
    return token;
}

} // namespace relay
