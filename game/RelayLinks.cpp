/*
 * Creates the server and client links independently from the options, so an instance may hold
 * either, both or neither.
 */
#include "game/RelayLinks.h"

#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

RelayLinks::RelayLinks(const ProgramOptions& options)
{
    if (!options.server_url.empty() && !options.server_id.empty() && !options.server_auth.empty())
    {
        server = std::make_unique<multiplayer_server>(options.server_url);
        server->handle = options.server_id;
        server->auth = options.server_auth;
    }
    if (!options.invite_url.empty())
        client = std::make_unique<multiplayer_client>(options.invite_url, options.member_id);
}

RelayLinks::~RelayLinks()
{
    // Explicit resets end the client before the server, whatever the members' declaration order.
    client.reset();
    server.reset();
}
