#pragma once
#include <boost/system/system_error.hpp>

#include <string>
#include <string_view>

// A relay link that cannot be set up. what() is one line for the person who
// typed the URL: what failed, for which value, and why, without the category
// and source location that boost::system::system_error puts into its own text.
class relay_link_error : public boost::system::system_error
{
public:
    /// "what_failed: " followed by the code's message.
    static relay_link_error failed(const boost::system::error_code& code, std::string_view what_failed);
    /// The relay's host name did not resolve.
    static relay_link_error unresolved(const boost::system::error_code& code, std::string_view host);
    /// A value that cannot name a relay; the line says why.
    static relay_link_error invalid(std::string_view line);
    /// The same error, its line led by context (such as the option that gave the URL).
    relay_link_error(const relay_link_error& error, std::string_view context);

    const char* what() const noexcept override { return line.c_str(); }

private:
    relay_link_error(const boost::system::error_code& code, std::string line);

    std::string line;
};
