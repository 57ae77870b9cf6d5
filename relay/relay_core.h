#pragma once
#include "relay/peer.h"
#include "relay/relay_options.h"
#include "relay/relay_session.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay
{

struct request;

// Where the relay's datagrams go. A datagram is head followed by tail (a chunk
// header and its piece of the state block), sent at once: the bytes are not
// kept after the call returns.
class datagram_sink
{
public:
    virtual ~datagram_sink() = default;
    virtual void send(const peer& to, std::string_view head, std::string_view tail) = 0;
};

// What the relay has done since it started; read by tests, benchmarks and the
// log line at shutdown.
struct relay_counters
{
    std::uint64_t tcp_requests = 0; ///< TCP requests answered
    std::uint64_t datagrams = 0;    ///< datagrams received
    std::uint64_t malformed = 0;    ///< requests dropped or refused as not of the protocol
    std::uint64_t refused = 0;      ///< answered 403, 404, 405 or 503
    std::uint64_t sessions_opened = 0;
    std::uint64_t sessions_stopped = 0;
    std::uint64_t sessions_expired = 0;
    std::uint64_t sessions_reclaimed = 0; ///< sessions without guests closed to make room for a start
    std::uint64_t members_joined = 0;
    std::uint64_t members_expired = 0;   ///< members that never polled within their grace
    std::uint64_t joins_dropped = 0;     ///< joins of a full session, or from an address with its share
    std::uint64_t endpoints_dropped = 0; ///< polls from a new endpoint of a full session or address
    std::uint64_t deliveries = 0;        ///< host states sent to an endpoint
    std::uint64_t chunks = 0;            ///< chunk datagrams sent
    std::uint64_t rate_limited = 0;      ///< datagrams held back by a rate budget or the amplification bound
    std::uint64_t bytes_out = 0;         ///< datagram bytes sent
    std::uint64_t tcp_connections = 0;   ///< TCP connections let in
    /// TCP connections closed at their accept: the address's share or rate
    /// was spent, the limit was reached with none to cut, or nothing came
    std::uint64_t tcp_closed_at_once = 0;
    std::uint64_t tcp_cut = 0; ///< TCP connections closed to make room for a newcomer
};

// The relay without its sockets: sessions, members, endpoints and the protocol
// on top of them. Time comes in from the caller, so tests run it at any pace.
//
// Thread-safe: the server's TCP, UDP and upkeep threads call into it at once.
// A request holds the lock of its own session only (and, for a moment, the
// table of sessions to find it, and the ledger of one address), so sessions do
// not wait for each other. Locks are taken in this order and never the other
// way round: the upkeep's, the table of sessions, a session, an address
// ledger's stripe, the shared allowance, the refusal budget or the log; the
// sink may take its own locks inside all of them.
class relay_core
{
public:
    using clock = std::chrono::steady_clock;

    explicit relay_core(relay_options options);

    /// How many bytes a TCP request whose header (up to and including the
    /// empty line) is header takes in all, or the answer that refuses it.
    struct tcp_plan
    {
        std::size_t total = 0; ///< header plus Content-Length; 0 when refused
        std::string refusal;   ///< the whole answer when refused
    };
    tcp_plan plan_tcp_request(std::string_view header);
    /// The answer to a TCP request whose header did not end within the limit.
    std::string refuse_long_header();

    /// What a host's new state leaves to do once the host has its answer: the
    /// guests whose last poll found no state get this one, in answer to that poll.
    struct state_news
    {
        std::shared_ptr<relay_session> session; ///< null: nothing to do
        std::uint64_t state_number = 0;
    };
    struct tcp_answer
    {
        std::string text; ///< the whole answer
        state_news news;
    };
    /// Answers one whole TCP request ("start", "ping", "stop") from a host,
    /// leaving the guests of a new state to deliver_news(), so that the host's
    /// answer need not wait for them.
    tcp_answer answer_tcp_request(std::string_view bytes, const peer& from, clock::time_point now);
    /// Sends the state of news to the guests still waiting for a state, unless
    /// a newer one has come meanwhile (its own news answers them).
    void deliver_news(const state_news& news, clock::time_point now, datagram_sink& out);
    /// Both at once: the answer, with the waiting guests' states sent through out.
    std::string on_tcp_request(std::string_view bytes, const peer& from, clock::time_point now, datagram_sink& out);

    /// Handles one datagram ("udp" poll, "join") from a guest; answers go to out.
    void on_datagram(std::string_view bytes, const peer& from, clock::time_point now, datagram_sink& out);

    /// Ends idle sessions and endpoints, and sends the roster to every guest
    /// endpoint when a roster period has passed. The server calls it every
    /// 250 ms, so a roster goes out at most that long after its period.
    void tick(clock::time_point now, datagram_sink& out);

    /// A copy of the counters; each one is exact, though taken while others may count.
    relay_counters counters() const;
    std::size_t session_count() const;
    /// The session with this handle, or nullptr; for tests, read while no other
    /// thread calls in.
    const relay_session* find_session(std::string_view handle) const;
    const relay_options& settings() const { return options; }

    /// Where log lines go; stderr unless the options say quiet.
    std::function<void(const std::string&)> log;
    /// Writes one line to log, if set, one line at a time across the threads:
    /// the server's own lines go through here too.
    void note(const std::string& line);

    /// Adds to one counter of the calling thread's shard (the server counts
    /// its connections here too).
    void add(std::uint64_t relay_counters::*counter, std::uint64_t amount = 1);

private:
    struct handle_hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using session_map = std::unordered_map<std::string, std::shared_ptr<relay_session>, handle_hash, std::equal_to<>>;

    /// Reads the request in bytes (its header, or its header and body) into r
    /// and checks its header as plan_tcp_request() does; on success r's body
    /// is cut to its Content-Length.
    tcp_plan read_tcp_header(std::string_view bytes, request& r);
    std::string on_start(const peer& from, clock::time_point now);
    /// The 503 to a start, logged at most once a second. Under no lock.
    std::string refuse_start(const peer& from, std::size_t open_count, std::size_t from_there, clock::time_point now);
    /// At the session limit, under sessions_lock: closes the session that has
    /// gone longest without guests, of the address holding the most sessions;
    /// false when every session has guests. line: its log line, for the caller
    /// to write once the table is let go.
    bool reclaim_session(std::string& line);
    tcp_answer on_host_request(const request& r, std::string_view command, clock::time_point now);
    /// size: the whole datagram's, which earns its sender credit.
    void on_poll(const request& r, std::size_t size, const peer& from, clock::time_point now, datagram_sink& out);
    void on_join(const request& r, std::size_t size, const peer& from, clock::time_point now, datagram_sink& out);

    std::shared_ptr<relay_session> find(std::string_view handle) const;
    /// Finds the session with this handle into s and takes its lock; the lock
    /// owns nothing when there is no such session or it has ended.
    std::unique_lock<std::mutex> lock_open(std::string_view handle, std::shared_ptr<relay_session>& s) const;
    /// Under s.lock: marks the session ended, so that requests still holding it
    /// are refused; false when it had ended already. line: its log line.
    static bool close(relay_session& s, std::string_view why, std::string& line);
    /// Takes a closed session off the table, when it is still there.
    void forget(const std::shared_ptr<relay_session>& s);
    /// Under sessions_lock.
    void forget_locked(session_map::iterator it);
    /// The endpoint record of from in s, made when there is room; nullptr when full.
    /// bytes: the size of the datagram that came from there.
    guest_endpoint* touch_endpoint(relay_session& s, const peer& from, std::size_t bytes, clock::time_point now);
    /// Forgets silent endpoints and members that never polled; the number of
    /// endpoints forgotten.
    std::size_t expire_guests(relay_session& s, clock::time_point now);
    /// Bytes that arrived from an address for one of its session's endpoints:
    /// what the amplification bound lets the relay send back.
    void credit(const peer& from, std::size_t bytes, clock::time_point now);
    struct address_ledger;
    struct ledger_stripe;
    ledger_stripe& stripe_of(const peer& key);
    /// Under the stripe's lock.
    address_ledger& ledger(ledger_stripe& stripe, const peer& key, clock::time_point now);
    /// Whether bytes may go to an endpoint now: its own budget, its address's
    /// rate and its address's amplification bound must all allow them; they are
    /// spent from each when so. Under the endpoint's session's lock.
    bool allow(guest_endpoint& e, const peer& to, std::uint64_t bytes, clock::time_point now);
    /// Sends one datagram to an endpoint of a session when its budget allows.
    void send_to_endpoint(guest_endpoint& e, const peer& to, std::string_view datagram, datagram_sink& out,
                          clock::time_point now);
    /// Sends a refusal to a sender that is no endpoint, within the global budget.
    void refuse_datagram(unsigned code, const peer& to, datagram_sink& out, clock::time_point now);
    /// Sends the session's state to an endpoint in answer to poll udpid;
    /// false when the budgets held it back.
    bool deliver_state(const relay_session& s, guest_endpoint& e, const peer& to, std::uint64_t udpid,
                       datagram_sink& out, clock::time_point now);

    relay_options options;

    mutable std::mutex sessions_lock; ///< guards sessions and sessions_held
    session_map sessions;
    /// Open sessions by their owner's address key. Kept as sessions come and
    /// go, since a "start" reads it and counting them all at every start would
    /// let a stream of refused starts hold the table.
    std::unordered_map<peer, std::size_t, peer_hash> sessions_held;

    // The counters, in shards that threads add to apart, since one shared
    // line of counters would pass between the cores at every datagram.
    struct alignas(64) counter_shard
    {
        relay_counters values; ///< touched only through std::atomic_ref
    };
    static constexpr std::size_t counter_shard_count = 16;
    mutable std::array<counter_shard, counter_shard_count> tallies; ///< mutable: read through atomic_ref

    std::mutex refusal_lock; ///< guards refusals
    rate_budget refusals;

    /// What all addresses together may receive beyond their credit: each new
    /// address starts with an allowance of its own, so without this a spray
    /// over many addresses would get each one's allowance.
    std::mutex shared_allowance_lock; ///< guards shared_allowance
    rate_budget shared_allowance;

    // What one address may still receive: its byte rate, and the amplification
    // bound (credit earned by the bytes it sent, then the allowance a minute).
    struct address_ledger
    {
        rate_budget rate;
        rate_budget allowance;
        double credit = 0;
        clock::time_point last_used{};
    };
    /// By address key (peer::host()): one address behind many ports, forged or
    /// a household's, shares one ledger. An entry goes after a minute unused,
    /// when its allowance has refilled, so forgetting it gives nothing away.
    /// Spread over stripes, each with its own lock, so that guests of
    /// different sessions rarely wait for each other's address.
    struct ledger_stripe
    {
        std::mutex lock;
        std::unordered_map<peer, address_ledger, peer_hash> ledgers;
    };
    static constexpr std::size_t ledger_stripes = 64;
    std::array<ledger_stripe, ledger_stripes> stripes;

    std::uint64_t burst_bytes; ///< at least the largest delivery
    double credit_cap;         ///< most credit one address can save up

    std::mutex tick_lock; ///< one upkeep at a time; guards last_roster and forgotten
    clock::time_point last_roster{};
    /// Endpoints and ledgers forgotten since the heap was last trimmed.
    std::size_t forgotten = 0;
    std::mutex log_lock; ///< one log line at a time; guards the two below
    clock::time_point last_start_refusal_line{};
    std::uint64_t starts_refused_unlogged = 0; ///< refused starts since that line
};

} // namespace relay
