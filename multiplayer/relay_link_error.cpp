/*
 * Pairs an error code, held by the Boost base class for callers that test it, with a finished line
 * of text; unresolved builds its line through failed.
 */
#include "multiplayer/relay_link_error.h"

#include <boost/system/errc.hpp>

relay_link_error relay_link_error::failed(const boost::system::error_code& code, std::string_view what_failed)
{
    return relay_link_error(code, std::string(what_failed) + ": " + code.message());
}

relay_link_error relay_link_error::unresolved(const boost::system::error_code& code, std::string_view host)
{
    return failed(code, "cannot resolve the relay host \"" + std::string(host) + "\"");
}

relay_link_error relay_link_error::invalid(std::string_view line)
{
    return relay_link_error(boost::system::errc::make_error_code(boost::system::errc::invalid_argument),
                            std::string(line));
}

// Takes the bare line and the same code, so contexts can be stacked: "b" added to "a: x" gives "b:
// a: x".
relay_link_error::relay_link_error(const relay_link_error& error, std::string_view context)
    : boost::system::system_error(error.code()), line(std::string(context) + ": " + error.line)
{
}

relay_link_error::relay_link_error(const boost::system::error_code& code, std::string line)
    : boost::system::system_error(code), line(std::move(line))
{
}
