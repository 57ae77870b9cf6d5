#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

namespace boost::json
{
class value;
}

// Parses relay answer bodies into one fixed 65,535-byte area that is emptied
// before every parse, so reading an answer allocates nothing of its own. The
// options are the relay protocol's: 32 levels of nesting, comments and trailing
// commas accepted, invalid UTF-8 inside strings accepted.
class json_storage
{
public:
    static constexpr std::size_t capacity = 65535;

    json_storage();
    ~json_storage();
    json_storage(const json_storage&) = delete;
    json_storage& operator=(const json_storage&) = delete;

    /// The parsed root, valid until the next parse or release; nullptr when the
    /// body is not one complete JSON text or does not fit the area.
    const boost::json::value* parse(std::string_view body);
    /// Drops the last parsed value and empties the area.
    void release();

private:
    struct state;
    std::unique_ptr<state> impl;
};
