/*
 * Serves scripted HTTP answers on a loopback socket from one worker thread, one connection at a
 * time. The constructor binds, listens and only then starts serve(), which stores each request
 * under the lock, calls answer() for the reply and closes the connection. The destructor raises a
 * flag that serve() checks between connections, waits for the thread and closes the listener.
 */
#include "FakeRelay.h"
#include "tests/fixtures/LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

FakeRelay::FakeRelay(std::function<std::string(const std::string& request)> answer) : answer(std::move(answer))
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("fake relay: no listening socket");
    bound_port = ntohs(address.sin_port);
    worker = std::thread([this] { serve(); });
}

FakeRelay::~FakeRelay()
{
    // The listener is closed only after the join, since serve() may still be polling it; an
    // answer() in progress delays the join.
    stopping = true;
    worker.join();
    ::close(listener);
}

std::string FakeRelay::url() const
{
    return "http://127.0.0.1:" + std::to_string(bound_port) + "/mp/";
}

std::vector<std::string> FakeRelay::requests()
{
    std::lock_guard guard(lock);
    return received;
}

std::string FakeRelay::StartAnswer(const std::string& handle, const std::string& auth_json)
{
    const std::string body = "{\"auth\":\"" + auth_json + "\"}";
    return "HTTP/1.1 200 OK\r\nKVX-HANDLE: " + handle +
           "\r\nMP-CONTENT: auth\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string FakeRelay::PingAnswer(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nMP-CONTENT: ping\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void FakeRelay::serve()
{
    while (!stopping)
    {
        pollfd waiting{listener, POLLIN, 0};
        // The 20 ms limit lets an idle loop notice stopping.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::string request;
        char piece[2048];
        // The lobby's requests carry no body: the header's end is the request's.
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            pollfd readable{connection, POLLIN, 0};
            // After two silent seconds, what has come so far is recorded and answered.
            if (::poll(&readable, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(connection, piece, sizeof piece, 0);
            if (n <= 0)
                break;
            request.append(piece, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard guard(lock);
            // Stored before the reply goes out, so a client that has its answer finds its request
            // in requests().
            received.push_back(request);
        }
        const std::string reply = answer(request);
        for (std::size_t sent = 0; sent < reply.size();)
        {
            // send() may take only a part; MSG_NOSIGNAL turns a client that hung up into an error
            // instead of a SIGPIPE.
            const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}
