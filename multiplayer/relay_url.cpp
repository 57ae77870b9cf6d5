#include "multiplayer/relay_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

relay_url relay_url::parse(std::string_view text)
{
    relay_url url;
    const auto parsed = boost::urls::parse_uri(boost::urls::string_view(text.data(), text.size()));
    if (!parsed)
        return url;
    const boost::urls::url_view& view = *parsed;
    url.scheme = std::string(view.scheme());
    url.host = view.host();
    url.port = view.port_number();
    url.path = view.path();
    url.query = view.query();
    if (url.port == 0 && url.scheme == "http")
        url.port = 80;
    else if (url.port == 0 && url.scheme == "https")
        url.port = 443;
    return url;
}
