// relay: our relay server. Serves the game's hosts over TCP and its guests over
// UDP on one address and port; with --open-session it is instead a small client
// that opens a session on a running relay and prints the game's command lines.
#include "relay/relay_options.h"
#include "relay/relay_server.h"
#include "relay/opener/session_opener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>

namespace
{

using namespace relay;

// The first map in the run folder's "maps", so that the printed host line works as it stands.
std::string first_map()
{
    std::error_code ec;
    for (const std::filesystem::path& folder :
         {std::filesystem::path("maps"), std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "maps"})
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec))
                names.insert(entry.path().filename().string());
        if (!names.empty())
            return *names.begin();
    }
    return "MAP";
}

int serve(const relay_options& options)
{
    boost::asio::io_context io;
    relay_server server(io, options);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (!ec)
            server.stop();
    });
    server.start();
    io.run();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace relay;
    std::signal(SIGPIPE, SIG_IGN);
    try
    {
        relay_command command = read_relay_command({argv + 1, argv + argc});
        switch (command.what)
        {
        case relay_command::action::help: std::cout << relay_usage(); return 0;
        case relay_command::action::open_session:
        {
            const relay_options& o = command.options;
            std::string url =
                command.url.empty() ? fmt::format("http://{}:{}{}", o.address, o.port, o.path) : command.url;
            opened_session session = open_session(url, command.members);
            print_command_lines(session, command.map.empty() ? first_map() : command.map, std::cout);
            return 0;
        }
        case relay_command::action::serve: return serve(command.options);
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
