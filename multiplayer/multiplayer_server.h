#pragma once
#include "multiplayer/byte_view.h"
#include "multiplayer/multiplayer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class json_storage;

// The host's link to the relay. Every request is one synchronous TCP exchange
// on the calling thread (connect, write, read until the relay closes, shut
// down, close); the class has no thread of its own. A relay that is down or
// silent costs the caller a bounded wait: each connect attempt, and then the
// write of the request with the read of its answer, take at most
// request_timeout.
class multiplayer_server : public multiplayer
{
public:
    /// Parses the relay URL (an unparsable one leaves the parts empty) and
    /// resolves its host for TCP. Throws boost::system::system_error for
    /// "resolve" when the name does not resolve.
    explicit multiplayer_server(const std::string& url);
    ~multiplayer_server() override;

    /// Opens this request's connection: before the first success every resolved
    /// endpoint in turn, afterwards the cached one only. Throws for "open" only
    /// when no socket can be opened before the first success.
    bool ensure_connected();
    /// Posts the state (size 0 for none) LZ4-compressed and, from a usable
    /// answer, replaces the roster and the inputs. Fails quietly.
    void ping(byte_view state);
    /// Sends the game's last request; only the first attempt that connects does
    /// anything.
    void stop();
    /// Opens a session: sets handle and auth and returns the invitation URL, or
    /// returns an empty string when the session was not opened.
    std::string start();

    /// Applies one "ping" answer as read from the relay: from a usable one the
    /// roster and then the inputs; anything else is dropped without a report.
    void read_ping_answer(std::string_view answer);
    /// Reads one "start" answer: stores handle and auth and returns the
    /// invitation URL, or returns an empty string for an unusable answer.
    std::string read_start_answer(std::string_view answer);

    /// Writes the "ping" request header with the given Content-Length at the
    /// start of area, cut at capacity; returns its length.
    std::size_t format_ping_request(char* area, std::size_t capacity, std::uint64_t content_length) const;

    std::string scheme;     ///< scheme of the relay URL
    std::string host;       ///< percent-decoded host: the Host line and the resolution
    std::uint64_t port = 0; ///< the URL's port; 80 for http and 443 for https when it names none
    std::string path;       ///< percent-decoded path; requests go to path + "server"
    std::string handle;     ///< session handle, sent as KVX-HANDLE
    std::string auth;       ///< session authorisation, sent as MP-AUTH
    /// Bound on each wait of a request: one connect attempt, then the write
    /// and the whole read of the answer together. A wait that runs out ends
    /// the request as a failed connection, write or read does.
    std::chrono::milliseconds request_timeout{1000};

    /// Size of the "ping" and "stop" areas: requests and answers of one less
    /// than 64 KiB.
    static constexpr std::size_t area_size = 65535;

private:
    struct link;
    /// Writes the request whole, then reads the answer into area until the
    /// relay closes; the answer's length, or -1 (socket closed) after an error,
    /// a time-out or an answer that fills the area. request may lie in area.
    std::ptrdiff_t round_trip(const char* request, std::size_t size, char* answer, std::size_t capacity);
    /// Shuts the connection down in both directions and closes it.
    void finish_connection();

    std::unique_ptr<link> net;
    std::unique_ptr<char[]> ping_buffer;           ///< the "ping" request, then its answer
    std::unique_ptr<char[]> stop_buffer;           ///< the "stop" request, then its answer
    std::unique_ptr<json_storage> ping_json;       ///< every "ping" answer body
    std::unique_ptr<json_storage> start_json;      ///< "start" answer bodies; made on first use
    bool stop_sent = false;                        ///< set by the first "stop" that connected
};
