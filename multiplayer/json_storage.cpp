#include "multiplayer/json_storage.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/static_resource.hpp>
#include <boost/json/value.hpp>

#include <new>
#include <optional>

namespace
{
boost::json::parse_options relay_parse_options()
{
    boost::json::parse_options options;
    options.max_depth = 32;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    options.allow_invalid_utf8 = true;
    return options;
}
} // namespace

struct json_storage::state
{
    std::unique_ptr<unsigned char[]> area{new unsigned char[capacity]};
    // The parser's working stack holds the members of an object until it
    // closes; beyond this area it borrows from the heap.
    std::unique_ptr<unsigned char[]> scratch{new unsigned char[scratch_size]};
    boost::json::static_resource resource{area.get(), capacity};
    boost::json::parser parser{boost::json::storage_ptr(), relay_parse_options(), scratch.get(), scratch_size};
    // Emplaced, never assigned: assigning would copy the value out of the area.
    std::optional<boost::json::value> root;

    static constexpr std::size_t scratch_size = 32768;
};

json_storage::json_storage() : impl(std::make_unique<state>()) {}

json_storage::~json_storage() = default;

void json_storage::release()
{
    impl->root.reset();
    impl->parser.reset(boost::json::storage_ptr(&impl->resource));
    impl->resource.release();
}

const boost::json::value* json_storage::parse(std::string_view body)
{
    release();
    try
    {
        boost::system::error_code error;
        impl->parser.write(body.data(), body.size(), error);
        if (error)
            return nullptr;
        impl->root.emplace(impl->parser.release());
    }
    catch (const std::bad_alloc&)
    {
        // A full area throws even through the error-code form: the document
        // does not fit and is as unusable as one that does not parse.
        impl->parser.reset(boost::json::storage_ptr(&impl->resource));
        return nullptr;
    }
    return &*impl->root;
}
