#pragma once
#include "multiplayer/byte_view.h"
#include "multiplayer/chunk_slot.h"
#include "multiplayer/multiplayer.h"
#include "platform/Keyboard.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boost::system
{
class error_code;
}

class state_assembler;

// A guest's link to the relay: one UDP socket, a receiving thread that only
// stores the relay's datagrams into a double receive area, and exchange(),
// called once per step on the owner's thread, which reassembles the host's
// state from what arrived and sends the next poll.
class multiplayer_client : public multiplayer
{
public:
    /// Parses the invitation (its query is the session handle), binds the UDP
    /// socket, resolves the relay over IPv4 and starts the receiving thread.
    /// Throws relay_link_error (a boost::system::system_error) when the socket
    /// cannot be opened, set up or bound, when the invitation names no relay or
    /// its host does not resolve; std::system_error when the thread cannot start.
    multiplayer_client(const std::string& invite_url, const std::string& member_id);
    /// Closes the socket, stops and joins the receiving thread. Sends nothing.
    ~multiplayer_client() override;

    /// The game's step: walks what arrived since the previous call, fills
    /// result with the first state it completes (size > 0; 0 for none; < 0 when
    /// it did not decompress) and polls with the key state while a member id
    /// is held. The bytes stay valid until a later call completes a state.
    byte_view& exchange(byte_view& result, const DirectX::Keyboard::State& keys);
    /// The lobby's tick: as above, but its polls never carry key state.
    byte_view& exchange(byte_view& result);
    /// Asks the relay to make this guest a member under the nickname; the
    /// member id arrives later through exchange().
    void join(const std::string& nickname);
    /// Sends one datagram to the relay; on an error the socket is replaced by a
    /// fresh one (new local port) and 0 is returned; a fresh socket that cannot
    /// be opened or bound throws relay_link_error.
    std::size_t send_datagram(const std::uint8_t* data, std::size_t size);
    /// The open delivery for a poll number, taking a free or the oldest slot;
    /// nullptr when the number is older than every open delivery.
    chunk_slot* find_chunk_slot(std::uint64_t id);

    std::string scheme;     ///< scheme of the invitation URL
    std::string host;       ///< percent-decoded host: the Host line and the resolution
    std::uint64_t port = 0; ///< the URL's port; 80 for http and 443 for https when it names none
    std::string path;       ///< percent-decoded path; requests go to path + "client"

    std::uint64_t request_id = 0; ///< number of the last poll (MP-UDPID)
    /// The received state split into its records; the game fills it.
    std::vector<byte_view> state_records;
    /// Frame number of the last key frame the game's decoders took.
    std::uint16_t last_key_frame = 0;

    // Statistics; the overlay exchanges them (all but ping_ms) with 0.
    std::atomic<std::uint64_t> frames{0};               ///< calls of exchange
    std::atomic<std::uint64_t> frames_with_state{0};    ///< calls that completed a state
    std::atomic<std::uint64_t> frames_without_state{0}; ///< calls that completed none
    std::atomic<std::uint64_t> bytes_sent{0};           ///< bytes of polls sent
    std::atomic<std::uint64_t> bytes_received{0};       ///< payload bytes received
    std::atomic<std::uint64_t> packets{0};              ///< datagrams walked and passed over
    std::atomic<std::uint64_t> overflow{0};             ///< receive completions without bytes
    std::atomic<std::uint64_t> ping_ms{0};              ///< poll to completed state, stored

    std::string server_id; ///< session handle from the invitation, sent as MP-SERVERID
    std::string member_id; ///< empty while watching; sent as MP-MEMBERID

    /// Size of each receive area: 8 bytes short of 512 KiB.
    static constexpr std::uint64_t rx_capacity = 524280;

    /// Status of the last relay answer whose status could be read; 0 before
    /// any. While it is neither 0 nor 200 no poll goes out.
    std::uint64_t last_status() const;
    /// The relay has answered 404: it knows no session of this invitation
    /// (the session has ended, or the invitation is mistyped). The first call
    /// after that answer returns the line that says so, naming the relay and
    /// the session; every other call returns an empty string. A guest that
    /// sees nothing is told why once, however many steps it watches on.
    std::string unknown_session_notice();

private:
    struct link;

    /// Both exchanges; keys is null for the lobby, whose polls carry no body.
    byte_view& run_exchange(byte_view& result, const std::uint8_t* keys);
    /// Posts the one outstanding receive beyond the used part of rx_current.
    void arm_receive();
    /// Stores a completed receive as a record (length, payload, zero byte).
    void append_datagram(const boost::system::error_code& error, std::size_t n, std::uint8_t* area,
                         std::uint64_t offset);

    std::unique_ptr<link> net;
    std::mutex rx_lock;                 ///< guards the receive fields below and the socket
    std::uint8_t* rx_current = nullptr; ///< area being filled by the receiving thread
    std::uint64_t rx_used = 0;          ///< record bytes in rx_current
    std::uint64_t rx_bytes = 0;         ///< payload bytes since the last hand-over
    std::uint64_t rx_overflow = 0;      ///< empty completions since the last hand-over
    std::unique_ptr<std::uint8_t[]> buffer_a;
    std::unique_ptr<std::uint8_t[]> buffer_b;
    std::uint8_t* rx_other = nullptr; ///< area the consumer walks after a hand-over
    std::unique_ptr<state_assembler> assembler;
    std::unique_ptr<char[]> udp_request_buffer;  ///< where each poll is formatted
    std::unique_ptr<char[]> join_request_buffer; ///< the lobby's join request; made on first use
    bool told_unknown_session = false;           ///< unknown_session_notice gave its line
};
