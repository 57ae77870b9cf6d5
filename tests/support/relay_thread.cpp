#include "tests/support/relay_thread.h"

#include "relay/relay_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <future>

namespace relay
{

struct relay_thread::impl
{
    explicit impl(relay_options options) : server(io, std::move(options)) {}
    // Declared before server, which uses it and must be destroyed first.
    boost::asio::io_context io;
    relay_server server;
};

relay_thread::relay_thread(relay_options options) : self(std::make_unique<impl>(std::move(options)))
{
    bound_port = self->server.port();
    self->server.start();
    runner = std::thread([this] { self->io.run(); });
}

relay_thread::~relay_thread()
{
    // join returns only once stop has left io.run() without work.
    boost::asio::post(self->io, [this] { self->server.stop(); });
    runner.join();
}

relay_counters relay_thread::counters()
{
    std::promise<relay_counters> copy;
    // Capturing by reference works because get() blocks until this has run; calling from the
    // relay's own thread would deadlock.
    boost::asio::post(self->io, [&] { copy.set_value(self->server.counters()); });
    return copy.get_future().get();
}

relay_server::connection_counts relay_thread::connections()
{
    return self->server.connections();
}

std::uint64_t relay_thread::send_drops()
{
    std::promise<std::uint64_t> copy;
    boost::asio::post(self->io, [&] { copy.set_value(self->server.send_drops()); });
    return copy.get_future().get();
}

std::string relay_thread::url() const
{
    const relay_options& o = self->server.settings();
    return fmt::format("http://{}:{}{}", o.address, bound_port, o.path);
}

} // namespace relay
