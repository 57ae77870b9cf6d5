/*
 * Builds small JSON bodies as Boost.JSON objects and extracts a nickname from a received one. The
 * functions keep no state between calls, and both member listings go through roster_object, so
 * their entries have the same shape. Bad input to the reader gives nullopt rather than an
 * exception.
 */
#include "relay/wire_json.h"

#include <boost/json.hpp>

namespace relay
{

namespace json = boost::json;

namespace
{

// bound_only leaves out members whose address is not yet fixed.
json::object roster_object(std::span<const relay_member> members, bool bound_only)
{
    json::object roster;
    roster.reserve(members.size());
    for (const relay_member& m : members)
    {
        if (bound_only && !m.bound)
            continue;
        json::object entry;
        entry["#"] = static_cast<std::int64_t>(m.number);
        entry["nickname"] = m.nickname;
        // The object keeps insertion order, so the output follows the span. A repeated id would
        // overwrite the earlier entry.
        roster[m.id] = std::move(entry);
    }
    return roster;
}

// Cuts at most max_bytes of valid UTF-8 without splitting a character.
std::string cut_utf8(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return std::string(text);
    // text[end] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. For the bytes 61 C3 A9 and a limit of 2, end moves from 2 to 1 and only 61 is
    // kept.
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

} // namespace

std::string roster_json(std::span<const relay_member> members)
{
    json::object root;
    root["members"] = roster_object(members, true);
    return json::serialize(root);
}

std::string ping_json(std::span<const relay_member> members)
{
    json::object input;
    input.reserve(members.size());
    for (const relay_member& m : members)
        input[m.id] = json::string(m.input);
    json::object root;
    // Unbound members are listed too, so the roster and input have the same ids.
    root["members"] = roster_object(members, false);
    root["input"] = std::move(input);
    return json::serialize(root);
}

std::string auth_json(std::string_view auth)
{
    return json::serialize(json::object{{"auth", auth}});
}

std::string member_id_json(std::string_view member_id)
{
    return json::serialize(json::object{{"memberId", member_id}});
}

std::optional<std::string> read_join_nickname(std::string_view body, std::size_t max_bytes)
{
    // Comments and trailing commas are accepted beyond strict JSON, while the depth limit bounds
    // nesting in received bodies.
    json::parse_options options;
    options.max_depth = 32;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    json::error_code error;
    json::value root = json::parse(body, error, {}, options);
    if (error || !root.is_object())
        return std::nullopt;
    const json::value* nickname = root.get_object().if_contains("nickname");
    if (!nickname || !nickname->is_string())
        return std::nullopt;
    const json::string& text = nickname->get_string();
    return cut_utf8(std::string_view(text.data(), text.size()), max_bytes);
}

} // namespace relay
