/*
 * Splits URL text into owned, decoded parts through Boost.URL. Both entry points share the parsing
 * and the copying; parse reports bad text as an empty result, while read adds checks and throws
 * with a line that quotes the text.
 */
#include "multiplayer/relay_url.h"

#include "multiplayer/relay_link_error.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace
{
constexpr std::string_view example = "such as http://127.0.0.1:8088/mp/";

// The resulting view points into text, so its parts have to be copied out while the caller's
// characters still exist.
boost::urls::result<boost::urls::url_view> parse_text(std::string_view text)
{
    return boost::urls::parse_uri(boost::urls::string_view(text.data(), text.size()));
}

relay_url from_view(const boost::urls::url_view& view)
{
    relay_url url;
    url.scheme = std::string(view.scheme());
    url.host = view.host();
    url.port = view.port_number();
    url.path = view.path();
    url.query = view.query();
    // A port of 0 covers both no port and an explicit 0; schemes other than these two keep it.
    if (url.port == 0 && url.scheme == "http")
        url.port = 80;
    else if (url.port == 0 && url.scheme == "https")
        url.port = 443;
    return url;
}
} // namespace

relay_url relay_url::parse(std::string_view text)
{
    const auto parsed = parse_text(text);
    return parsed ? from_view(*parsed) : relay_url{};
}

relay_url relay_url::read(std::string_view text)
{
    const auto parsed = parse_text(text);
    if (!parsed)
        throw relay_link_error::invalid(fmt::format("\"{}\" is not a URL {}", text, example));
    // The URL library wraps a port beyond 65535 around to a smaller number (or
    // to 0, the scheme's default), which would send the requests elsewhere.
    const std::string_view port(parsed->port().data(), parsed->port().size());
    // Leading zeros don't count towards the length: "008088" becomes "8088". For an empty or
    // all-zero port the search finds nothing, and min turns that into an empty substring where
    // substr would throw.
    const std::string_view digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    // With five digits on both sides, text order equals numeric order: "65536" is refused, "65535"
    // passes.
    if (digits.size() > 5 || (digits.size() == 5 && digits > "65535"))
        throw relay_link_error::invalid(fmt::format("\"{}\" names port {}, beyond 65535", text, port));
    relay_url url = from_view(*parsed);
    if (url.host.empty())
        throw relay_link_error::invalid(fmt::format("\"{}\" names no host, as a URL {} does", text, example));
    return url;
}
