#pragma once
#include "relay/relay_session.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace relay
{

// The JSON bodies the relay writes and the one it reads.

/// {"members":{id:{"#":n,"nickname":...},...}} in joining order, as guests get
/// it: without members whose address is not yet bound, since anyone who saw
/// such an id could poll with it first and take the member.
std::string roster_json(std::span<const relay_member> members);
/// The roster as above plus "input": member id to its latest input bytes. The
/// bytes go into the string as they are: control bytes, quote and backslash
/// escaped, bytes above 0x7F raw, which the link reads back byte for byte.
std::string ping_json(std::span<const relay_member> members);
/// {"auth":...}
std::string auth_json(std::string_view auth);
/// {"memberId":...}
std::string member_id_json(std::string_view member_id);

/// The nickname of a "join" body: an object with the string "nickname", valid
/// UTF-8, at most 32 levels deep. Cut to max_bytes at a character boundary.
/// nullopt when the body is not such an object.
std::optional<std::string> read_join_nickname(std::string_view body, std::size_t max_bytes);

} // namespace relay
