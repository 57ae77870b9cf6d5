#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A relay URL or an invitation URL, split the way both links need it. Host,
// path and query are percent-decoded (a plus sign stays a plus sign).
struct relay_url
{
    std::string scheme;
    std::string host;
    std::uint64_t port = 0; ///< the URL's port; 80 for http and 443 for https when it names none
    std::string path;
    std::string query; ///< an invitation's query: the session handle

    /// Reads text as a URI. Text that is not one leaves every part empty and
    /// the port 0.
    static relay_url parse(std::string_view text);
    /// Reads text as a URI that can name a relay. Throws relay_link_error,
    /// saying what is wrong with the text, when it is not a URI, names no host,
    /// or names a port beyond 65535 (which would otherwise stand for the
    /// scheme's default port).
    static relay_url read(std::string_view text);
};
