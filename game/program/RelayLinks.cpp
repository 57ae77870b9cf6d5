#include "game/program/RelayLinks.h"

#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "multiplayer/relay_link_error.h"

RelayLinks::RelayLinks(const ProgramOptions& options)
{
    // A link that cannot be set up ends the start-up; its line names the
    // option whose value it could not use.
    if (!options.server_url.empty() && !options.server_id.empty() && !options.server_auth.empty())
    {
        try
        {
            server = std::make_unique<multiplayer_server>(options.server_url);
        }
        catch (const relay_link_error& error)
        {
            throw relay_link_error(error, "--serverUrl");
        }
        server->handle = options.server_id;
        server->auth = options.server_auth;
    }
    if (!options.invite_url.empty())
    {
        try
        {
            client = std::make_unique<multiplayer_client>(options.invite_url, options.member_id);
        }
        catch (const relay_link_error& error)
        {
            throw relay_link_error(error, "--inviteUrl");
        }
    }
}

RelayLinks::~RelayLinks()
{
    client.reset();
    server.reset();
}
