#include "game/program/RelayLinks.h"

#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "multiplayer/relay_link_error.h"

#include <cstdio>

namespace
{
// A link that cannot be set up ends the start-up; its line names the option
// whose value it could not use.
template <typename Link, typename... Arguments>
std::unique_ptr<Link> OpenLink(std::string_view option, const Arguments&... arguments)
{
    try
    {
        return std::make_unique<Link>(arguments...);
    }
    catch (const relay_link_error& error)
    {
        throw relay_link_error(error, option);
    }
}
} // namespace

RelayLinks::RelayLinks(const ProgramOptions& options)
{
    if (!options.server_url.empty() && !options.server_id.empty() && !options.server_auth.empty())
    {
        server = OpenLink<multiplayer_server>("--serverUrl", options.server_url);
        server->handle = options.server_id;
        server->auth = options.server_auth;
    }
    if (!options.invite_url.empty())
        client = OpenLink<multiplayer_client>("--inviteUrl", options.invite_url, options.member_id);
}

RelayLinks::~RelayLinks()
{
    client.reset();
    server.reset();
}

void RelayLinks::ReportUnknownSession()
{
    // A host that joined its own session ends it with its "stop" once the game
    // is over; that the relay no longer knows it then is no news.
    if (!client || (server && server->stopped()))
        return;
    if (const std::string notice = client->unknown_session_notice(); !notice.empty())
        std::fprintf(stderr, "orvandel: %s\n", notice.c_str());
}
