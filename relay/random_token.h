#pragma once
#include <cstddef>
#include <string>

namespace relay
{

/// count characters of [A-Za-z0-9] from the kernel's cryptographic random
/// source, each of the 62 equally likely. 16 characters carry 95 bits: a
/// session handle or member id cannot be guessed. Throws std::system_error
/// when the source fails.
std::string random_token(std::size_t count);

} // namespace relay
