#pragma once
#include "multiplayer/byte_view.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/relay_contact.h"
#include "multiplayer/state_compressor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class json_storage;

namespace boost::system
{
class error_code;
}

// The host's link to the relay. Every request is one synchronous TCP exchange
// on the calling thread (connect, write, read until the relay closes, shut
// down, close); the class has no thread of its own. A relay that is down or
// silent costs the caller a bounded wait: each connect attempt, and then the
// write of the request with the read of its answer, take at most
// request_timeout while the relay is in contact. Once a wait has run out, the
// relay is out of contact and probed instead (see relay_contact): at most one
// request every probe_interval, each wait bounded by probe_timeout or four
// times the usual request, whichever is longer, and never over request_timeout,
// until one is answered; the requests in between fail at once, as against a
// relay that refuses.
class multiplayer_server : public multiplayer
{
public:
    /// Parses the relay URL and resolves its host for TCP. Throws
    /// relay_link_error (a boost::system::system_error) when the URL names no
    /// relay or its host does not resolve.
    explicit multiplayer_server(const std::string& url);
    ~multiplayer_server() override;

    /// Opens this request's connection: before the first success every resolved
    /// endpoint in turn, afterwards the cached one only. Throws relay_link_error
    /// only when no socket can be opened before the first success.
    bool ensure_connected();
    /// Posts the state (size 0 for none) as one LZ4 block and, from a usable
    /// answer, replaces the roster and the inputs. Fails quietly, except that a socket
    /// that cannot be opened before the first connection throws relay_link_error.
    void ping(byte_view state);
    /// Sends the game's last request; only the first attempt that connects does
    /// anything.
    void stop();
    /// Whether a "stop" has gone out: the relay ends the session on it, so a
    /// guest link of this game then finds the session unknown.
    bool stopped() const { return stop_sent; }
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
    /// Bound on each wait of a request while the relay is in contact: one
    /// connect attempt, then the write and the whole read of the answer
    /// together. A wait that runs out ends the request as a failed connection,
    /// write or read does, and puts the relay out of contact.
    std::chrono::milliseconds request_timeout{800};
    /// Bound on each wait of a probe, while the relay is out of contact (longer
    /// for a relay whose answers usually take longer; never over request_timeout).
    std::chrono::milliseconds probe_timeout{30};
    /// Out of contact, at most one request goes out in this time.
    std::chrono::milliseconds probe_interval{1000};
    /// False from a wait that ran out until a request is answered whole.
    bool in_contact() const { return contact.in_contact(); }
    /// Whether the last request (start, ping or stop) was answered: the relay
    /// took it and closed its side after writing its answer, whatever the
    /// answer said. False when no connection opened, a wait ran out or the
    /// request did not go out at all.
    bool answered() const { return last_answered; }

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

    /// The bound of the next wait of the request under way.
    std::chrono::steady_clock::duration wait_bound() const;
    /// A wait of the request under way ended with error; a time-out puts the
    /// relay out of contact.
    void note_wait(const boost::system::error_code& error);

    std::unique_ptr<link> net;
    relay_contact contact;
    std::chrono::steady_clock::time_point request_began; ///< when ensure_connected let the request out
    std::unique_ptr<char[]> ping_buffer;                 ///< the "ping" request, then its answer
    std::unique_ptr<char[]> stop_buffer;                 ///< the "stop" request, then its answer
    std::unique_ptr<json_storage> ping_json;             ///< every "ping" answer body
    std::unique_ptr<json_storage> start_json;            ///< "start" answer bodies; made on first use
    state_compressor compressor;                         ///< every state's LZ4 block
    bool stop_sent = false;                              ///< set by the first "stop" that connected
    bool last_answered = false;                          ///< see answered()
};
