#include "relay/relay_core.h"

#include "relay/answers.h"
#include "relay/chunk_plan.h"
#include "relay/random_token.h"
#include "relay/request.h"
#include "relay/wire_json.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace relay
{

namespace
{

constexpr std::size_t start_limit = 1024;    // a "start" request, header and body
constexpr std::size_t request_limit = 65535; // every other request
constexpr std::size_t handle_length = 16;    // what the links read of KVX-HANDLE
constexpr std::size_t auth_length = 32;
constexpr std::size_t member_id_length = 16;
constexpr std::size_t largest_block = 65536;
// The allowance of an address refills over this; its ledger is kept as long.
constexpr auto allowance_period = std::chrono::seconds(60);
// What a join datagram from the relay's own session opener carries when it
// joins a member for a player on another machine: that member's address is
// bound at its first poll instead of at the join. The session's authorisation
// comes with it as the proof that the session's own opener asks, since the
// join's source address proves nothing.
constexpr std::string_view deferred_binding_field = "MP-BIND";
constexpr std::string_view deferred_binding_value = "first-poll";
constexpr std::string_view opener_proof_field = "MP-AUTH";
// After this many guest endpoints and address ledgers are forgotten, the
// upkeep hands the heap's free pages back to the system: a crowd of watchers
// that came and went would otherwise leave the relay at its largest size.
constexpr std::size_t trim_after_forgetting = 16384;

// The longest join body read: at least what carries a nickname the relay
// keeps whole ({"nickname":"..."} with every byte of it a six-byte escape),
// and room for any name a player types, which the relay then cuts. A longer
// one is dropped unread, so a flood of large joins costs no parsing.
constexpr std::size_t typed_name_room = 4096;
std::size_t longest_join_body(std::size_t max_nickname)
{
    return std::max(std::string_view(R"({"nickname":""})").size() + 6 * max_nickname, typed_name_room);
}

// Equal texts of equal length, compared in time that does not depend on where
// they first differ, so the host's secret cannot be found byte by byte.
bool same_secret(std::string_view a, std::string_view b)
{
    // Leaving early here tells a caller no more than a length, and that is the constant
    // auth_length for every session.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Whether a join asks for the deferred binding with the session's own
// authorisation. Any other join, with the field or without, binds its member
// to the joining address: a stranger's forged joins would otherwise hold
// members hidden from the guests for the deferred grace.
bool opener_defers_binding(const request& r, std::string_view auth)
{
    return r.find(deferred_binding_field) == deferred_binding_value &&
           same_secret(r.find(opener_proof_field).value_or(std::string_view()), auth);
}

// The request target is the relay URL's path followed by "server" (host) or
// "client" (guest).
bool is_target(std::string_view target, std::string_view path, std::string_view word)
{
    // The length test makes path and word meet without gap or overlap: with path "/r/" the target
    // must have 3 + 6 = 9 characters, "/r/server".
    return target.size() == path.size() + word.size() && target.starts_with(path) && target.ends_with(word);
}

void write_log_line(const std::string& line)
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    // The line is put together first and written with one fwrite, so that stamp, text and line end
    // stay in one piece.
    std::string whole = fmt::format("{} relay: {}\n", stamp, line);
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

// Every counter, so that a copy can add up the shards.
constexpr std::uint64_t relay_counters::*every_counter[] = {
    &relay_counters::tcp_requests,     &relay_counters::datagrams,
    &relay_counters::malformed,        &relay_counters::refused,
    &relay_counters::sessions_opened,  &relay_counters::sessions_stopped,
    &relay_counters::sessions_expired, &relay_counters::sessions_reclaimed,
    &relay_counters::members_joined,   &relay_counters::members_expired,
    &relay_counters::joins_dropped,    &relay_counters::endpoints_dropped,
    &relay_counters::deliveries,       &relay_counters::chunks,
    &relay_counters::rate_limited,     &relay_counters::bytes_out,
    &relay_counters::tcp_connections,  &relay_counters::tcp_closed_at_once,
    &relay_counters::tcp_cut,
};
static_assert(sizeof(relay_counters) == sizeof every_counter / sizeof every_counter[0] * sizeof(std::uint64_t),
              "a counter is missing from every_counter");

// The counter shard of the calling thread: threads take shards in turn.
std::size_t own_shard(std::size_t shards)
{
    // A thread keeps the ticket it drew first: with 4 shards, ticket 6 means shard 2. Threads
    // beyond the number of shards share one, so the tallies still need atomic operations.
    static std::atomic<std::size_t> next{0};
    thread_local std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
    return mine % shards;
}

} // namespace

relay_core::relay_core(relay_options o) : options(std::move(o))
{
    if (!options.quiet)
        log = write_log_line;
    refusals = rate_budget(options.refusal_rate, options.refusal_rate, clock::now());
    shared_allowance = rate_budget(options.relay_allowance / 60, options.relay_allowance, clock::now());
    // A burst holds the largest delivery, so any state can go out at once;
    // every piece but the last leaves at most a header's room of its datagram.
    std::size_t fewest_piece_bytes =
        options.datagram_size > chunk_header_room ? options.datagram_size - chunk_header_room : 1;
    std::size_t largest = largest_block + (largest_block / fewest_piece_bytes + 1) * chunk_header_room;
    burst_bytes = std::max<std::uint64_t>(options.endpoint_rate / 4, largest);
    credit_cap = 2.0 * static_cast<double>(largest);
}

void relay_core::note(const std::string& line)
{
    std::lock_guard lock(log_lock);
    if (log)
        log(line);
}

void relay_core::add(std::uint64_t relay_counters::*counter, std::uint64_t amount)
{
    // The fields are plain integers, so each access that may meet another thread goes through
    // atomic_ref. Relaxed order is enough, since no other data is published through a counter.
    std::atomic_ref(tallies[own_shard(counter_shard_count)].values.*counter)
        .fetch_add(amount, std::memory_order_relaxed);
}

relay_counters relay_core::counters() const
{
    relay_counters sum;
    // The shards are read one after another while other threads go on counting, so the sum is not
    // a snapshot of one instant.
    for (auto counter : every_counter)
        for (counter_shard& shard : tallies)
            sum.*counter += std::atomic_ref(shard.values.*counter).load(std::memory_order_relaxed);
    return sum;
}

std::size_t relay_core::session_count() const
{
    std::lock_guard lock(sessions_lock);
    return sessions.size();
}

std::shared_ptr<relay_session> relay_core::find(std::string_view handle) const
{
    std::lock_guard lock(sessions_lock);
    auto it = sessions.find(handle);
    return it == sessions.end() ? nullptr : it->second;
}

// Returns a lock that is held only when the session exists and is still open; callers test the
// lock, not s, because s is also set for a closed session. The table's lock is released before the
// session's is taken. The caller must declare s before the lock that it receives, so that the
// mutex outlives the lock on it.
std::unique_lock<std::mutex> relay_core::lock_open(std::string_view handle, std::shared_ptr<relay_session>& s) const
{
    s = find(handle);
    if (!s)
        return {};
    std::unique_lock lock(s->lock);
    if (!s->open)
        lock.unlock();
    return lock;
}

// The plain pointer does not keep the session alive: it is good only while the table or another
// owner still holds it.
const relay_session* relay_core::find_session(std::string_view handle) const
{
    return find(handle).get();
}

// The caller holds s.lock. When host, expiry and reclaim compete to end a session, the first one
// gets true and the log line; later ones get false and an untouched line, so an ending is counted
// once. The table entry is left for forget.
bool relay_core::close(relay_session& s, std::string_view why, std::string& line)
{
    if (!s.open)
        return false;
    s.open = false;
    line = fmt::format("session {} {} ({} members, {} guest endpoints)", s.handle, why, s.members.size(),
                       s.endpoints.size());
    return true;
}

void relay_core::forget(const std::shared_ptr<relay_session>& s)
{
    std::lock_guard lock(sessions_lock);
    auto it = sessions.find(s->handle);
    // The entry may already be gone through reclaim_session; comparing the pointer also keeps
    // another session under the same handle in place. Without the test the owner's count could
    // drop twice.
    if (it != sessions.end() && it->second == s)
        forget_locked(it);
}

void relay_core::forget_locked(session_map::iterator it)
{
    // The caller holds sessions_lock. sessions_held must equal the number of table entries per
    // owner address, so both change together, and the count goes first because the owner is read
    // through it.
    auto held = sessions_held.find(it->second->owner.host());
    if (--held->second == 0)
        sessions_held.erase(held);
    sessions.erase(it);
}

// ---------------------------------------------------------------------------
// TCP: the host's requests
// ---------------------------------------------------------------------------

relay_core::tcp_plan relay_core::plan_tcp_request(std::string_view header)
{
    request r;
    return read_tcp_header(header, r);
}

relay_core::tcp_plan relay_core::read_tcp_header(std::string_view bytes, request& r)
{
    // Everything a request can be refused for is read from its header, so a
    // refused one costs no more: its body, up to 64 KiB, is never read.
    auto refuse = [&](std::uint64_t relay_counters::*why, unsigned code) {
        add(&relay_counters::tcp_requests);
        add(why);
        return tcp_plan{0, status_answer(code)};
    };
    if (read_request(bytes, r) != request_status::ok)
        return refuse(&relay_counters::malformed, 400);
    const std::size_t header = bytes.size() - r.body.size();
    std::uint64_t content_length = 0;
    if (auto field = r.find("Content-Length"))
    {
        auto value = read_decimal(*field);
        if (!value)
            return refuse(&relay_counters::malformed, 400);
        content_length = *value;
    }
    auto command = r.find("MP-COMMAND");
    std::size_t limit = command == "start" ? start_limit : request_limit;
    if (header > limit || content_length > limit - header)
        return refuse(&relay_counters::malformed, 413);
    if (command != "start" && command != "ping" && command != "stop")
        return refuse(&relay_counters::malformed, 400);
    if (!is_target(r.target, options.path, "server"))
        return refuse(&relay_counters::refused, 404);
    if (r.method != (*command == "start" ? "GET" : "POST"))
        return refuse(&relay_counters::refused, 405);
    if (*command != "start")
    {
        // The authorisation is fixed when the session opens, so it is compared
        // without the session's lock: a flood of wrong ones never waits for,
        // nor holds up, the session's host and guests.
        auto handle = r.find("KVX-HANDLE");
        std::shared_ptr<relay_session> s = handle ? find(*handle) : nullptr;
        if (!s)
            return refuse(&relay_counters::refused, 404);
        auto auth = r.find("MP-AUTH");
        if (!auth || !same_secret(*auth, s->auth))
            return refuse(&relay_counters::refused, 403);
    }
    r.body = r.body.substr(0, static_cast<std::size_t>(content_length));
    return {header + static_cast<std::size_t>(content_length), {}};
}

std::string relay_core::refuse_long_header()
{
    add(&relay_counters::tcp_requests);
    add(&relay_counters::malformed);
    return status_answer(431);
}

std::string relay_core::on_tcp_request(std::string_view bytes, const peer& from, clock::time_point now,
                                       datagram_sink& out)
{
    // The session's lock is released when this returns; deliver_news then takes it again for
    // itself, which would deadlock if it were still held.
    tcp_answer answer = answer_tcp_request(bytes, from, now);
    deliver_news(answer.news, now, out);
    return std::move(answer.text);
}

relay_core::tcp_answer relay_core::answer_tcp_request(std::string_view bytes, const peer& from, clock::time_point now)
{
    request r;
    tcp_plan plan = read_tcp_header(bytes, r);
    if (plan.total == 0)
        return {std::move(plan.refusal), {}};
    add(&relay_counters::tcp_requests);
    auto command = r.find("MP-COMMAND");
    if (*command == "start")
        return {on_start(from, now), {}};
    return on_host_request(r, *command, now);
}

std::string relay_core::on_start(const peer& from, clock::time_point now)
{
    // An address that holds its share is refused before any secret is drawn:
    // a flood of its starts costs no system call.
    {
        std::unique_lock lock(sessions_lock);
        auto held = sessions_held.find(from.host());
        if (held != sessions_held.end() && held->second >= options.max_sessions_per_address)
        {
            std::size_t open_count = sessions.size(), from_this_address = held->second;
            lock.unlock();
            return refuse_start(from, open_count, from_this_address, now);
        }
    }
    // The secrets come from the kernel before the table is taken, so that no
    // system call holds it.
    auto s = std::make_shared<relay_session>();
    s->auth = random_token(auth_length);
    s->owner = from;
    s->last_host = now;
    s->last_guest.store(now, std::memory_order_relaxed);
    std::string reclaimed; // the log line of a session closed to make room
    for (;;)
    {
        std::string handle = random_token(handle_length);
        std::unique_lock lock(sessions_lock);
        auto held = sessions_held.find(from.host());
        std::size_t from_this_address = held == sessions_held.end() ? 0 : held->second;
        if (from_this_address >= options.max_sessions_per_address ||
            (sessions.size() >= options.max_sessions && !reclaim_session(reclaimed)))
        {
            std::size_t open_count = sessions.size();
            lock.unlock();
            if (!reclaimed.empty())
                note(reclaimed);
            return refuse_start(from, open_count, from_this_address, now);
        }
        if (sessions.contains(handle))
        {
            lock.unlock();
            if (!reclaimed.empty())
                note(std::exchange(reclaimed, {}));
            continue;
        }
        s->handle = handle;
        sessions.emplace(handle, s);
        ++sessions_held[from.host()];
        break;
    }
    if (!reclaimed.empty())
        note(reclaimed);
    add(&relay_counters::sessions_opened);
    note(fmt::format("session {} opened by {}", s->handle, to_string(from)));
    return start_answer(s->handle, auth_json(s->auth));
}

std::string relay_core::refuse_start(const peer& from, std::size_t open_count, std::size_t from_there,
                                     clock::time_point now)
{
    add(&relay_counters::refused);
    // Refused starts come as fast as anyone sends them: one log line a second
    // at most tells of them all.
    std::lock_guard lock(log_lock);
    ++starts_refused_unlogged;
    if (log &&
        (now - last_start_refusal_line >= std::chrono::seconds(1) || last_start_refusal_line == clock::time_point{}))
    {
        std::string others = starts_refused_unlogged > 1 ? fmt::format(" (and {} more starts since the last such line)",
                                                                       starts_refused_unlogged - 1)
                                                         : "";
        log(fmt::format("start from {} refused: {} sessions open, {} of them from there{}", to_string(from), open_count,
                        from_there, others));
        last_start_refusal_line = now;
        starts_refused_unlogged = 0;
    }
    return status_answer(503);
}

bool relay_core::reclaim_session(std::string& line)
{
    auto reclaimed = sessions.end();
    clock::time_point reclaimed_guest{};
    auto rank = [&](session_map::iterator it, clock::time_point last_guest) {
        // More sessions at its address first, then longer without guests.
        return std::pair(sessions_held.at(it->second->owner.host()), -last_guest.time_since_epoch().count());
    };
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
    {
        if (it->second->watched.load(std::memory_order_relaxed))
            continue;
        clock::time_point last_guest = it->second->last_guest.load(std::memory_order_relaxed);
        if (reclaimed == sessions.end() || rank(it, last_guest) > rank(reclaimed, reclaimed_guest))
        {
            reclaimed = it;
            reclaimed_guest = last_guest;
        }
    }
    if (reclaimed == sessions.end())
        return false;
    std::shared_ptr<relay_session> s = reclaimed->second;
    forget_locked(reclaimed);
    {
        std::lock_guard lock(s->lock);
        if (!close(*s, "closed to make room: no guests", line))
            return true; // ended meanwhile by its host or its silence, which counted it
    }
    add(&relay_counters::sessions_reclaimed);
    return true;
}

relay_core::tcp_answer relay_core::on_host_request(const request& r, std::string_view command, clock::time_point now)
{
    auto handle = r.find("KVX-HANDLE");
    std::shared_ptr<relay_session> found;
    std::unique_lock lock = handle ? lock_open(*handle, found) : std::unique_lock<std::mutex>();
    if (!lock)
    {
        add(&relay_counters::refused);
        return {status_answer(404), {}};
    }
    relay_session& s = *found;
    auto auth = r.find("MP-AUTH");
    if (!auth || !same_secret(*auth, s.auth))
    {
        add(&relay_counters::refused);
        return {status_answer(403), {}};
    }
    s.last_host = now;
    if (command == "stop")
    {
        std::string line;
        close(s, "stopped by its host", line);
        lock.unlock();
        forget(found);
        add(&relay_counters::sessions_stopped);
        note(line);
        return {stop_answer(), {}};
    }
    // An empty ping (the lobby's, or a state that did not compress) keeps the
    // latest state: guests go on receiving what the host last showed.
    state_news news;
    if (!r.body.empty())
    {
        s.state.assign(r.body);
        news = {found, ++s.state_number};
    }
    // The answer is written from a copy, after the lock: a stranger's session
    // of 64 fat members takes far longer to write than to copy, and pings of
    // it from every TCP thread at once would otherwise queue there, holding
    // each thread and the hosts it serves.
    std::vector<relay_member> members = s.members;
    lock.unlock();
    return {ping_answer(ping_json(members)), std::move(news)};
}

void relay_core::deliver_news(const state_news& news, clock::time_point now, datagram_sink& out)
{
    if (!news.session)
        return;
    relay_session& s = *news.session;
    std::lock_guard lock(s.lock);
    // The lock was free since the ping, so a newer state may be in place: news 7 is skipped once
    // state_number is 8, as the ping that stored 8 brings its own news.
    if (!s.open || s.state_number != news.state_number)
        return;
    // A guest that polled since the last state need not wait for its next
    // poll, a whole step later: its waiting poll is answered now. Still one
    // delivery per poll at most.
    for (auto& [where, e] : s.endpoints)
        if (e.waiting)
            deliver_state(s, e, where, e.waiting_udpid, out, now);
}

// ---------------------------------------------------------------------------
// UDP: the guests' requests
// ---------------------------------------------------------------------------

void relay_core::on_datagram(std::string_view bytes, const peer& from, clock::time_point now, datagram_sink& out)
{
    // An unreadable datagram is treated like one without a command and gets silence. One with a
    // known command but the wrong target or method is answered through refuse_datagram.
    add(&relay_counters::datagrams);
    request r;
    auto command = read_request(bytes, r) == request_status::ok ? r.find("MP-COMMAND") : std::nullopt;
    if (command != "udp" && command != "join")
    {
        // Not ours: no answer, so a forged sender gains nothing.
        add(&relay_counters::malformed);
        return;
    }
    if (!is_target(r.target, options.path, "client"))
        return refuse_datagram(404, from, out, now);
    if (r.method != "POST")
        return refuse_datagram(405, from, out, now);
    if (*command == "udp")
        on_poll(r, bytes.size(), from, now, out);
    else
        on_join(r, bytes.size(), from, now, out);
}

void relay_core::on_poll(const request& r, std::size_t size, const peer& from, clock::time_point now,
                         datagram_sink& out)
{
    auto server_id = r.find("MP-SERVERID");
    auto member_id = r.find("MP-MEMBERID");
    auto udpid_text = r.find("MP-UDPID");
    auto udpid_value = udpid_text ? read_decimal(*udpid_text) : std::nullopt;
    // The udpid must be a number because deliver_state writes it into the chunk headers; an input
    // over max_input drops the whole poll, not just the input.
    if (!server_id || !member_id || !udpid_value || r.body.size() > options.max_input)
    {
        add(&relay_counters::malformed);
        return;
    }
    const std::uint64_t udpid = *udpid_value;
    std::shared_ptr<relay_session> s;
    std::unique_lock lock = lock_open(*server_id, s);
    if (!lock)
        return refuse_datagram(404, from, out, now);
    // This comes before any answer, since it credits the sender's address with the bytes that help
    // to pay for it. Null means that a new endpoint found no place, and the poll is dropped.
    guest_endpoint* e = touch_endpoint(*s, from, size, now);
    if (!e)
        return;

    // The id "guest" stands for a poll without a member: it receives states but stores no input.
    if (*member_id != "guest")
    {
        auto m = std::find_if(s->members.begin(), s->members.end(),
                              [&](const relay_member& candidate) { return candidate.id == *member_id; });
        // A member id is shown to every guest in the roster, so only the
        // address that joined may steer that member's tank.
        if (m == s->members.end() || (m->bound && !m->address.same_address(from)))
        {
            // The endpoint stays, as a watcher: the next roster datagram (status
            // 200) lets the refused guest poll again without a member id.
            add(&relay_counters::refused);
            send_to_endpoint(*e, from, status_answer(403), out, now);
            return;
        }
        // A member from a deferred join belongs to the first address that polls with its id; from
        // then on the test above holds other addresses off.
        if (!m->bound)
        {
            m->bound = true;
            m->address = from.host();
        }
        // From now on expire_guests leaves this member in place, however long its polls pause.
        m->polled = true;
        m->input.assign(r.body);
    }
    // With state_number 5 and delivered 5 the poll waits, and the ping that stores state 6 answers
    // it. A poll that the budgets turn down waits in the same way. A later poll replaces
    // waiting_udpid, so one answer goes out for the latest of them.
    if (s->state.empty() || s->state_number <= e->delivered || !deliver_state(*s, *e, from, udpid, out, now))
    {
        e->waiting = true;
        e->waiting_udpid = udpid;
    }
}

// The caller holds the session's lock, as the pieces handed to out are views into s.state. False
// means that nothing was sent and e is unchanged, so the poll can still wait.
bool relay_core::deliver_state(const relay_session& s, guest_endpoint& e, const peer& to, std::uint64_t udpid,
                               datagram_sink& out, clock::time_point now)
{
    std::string_view block = s.state;
    const chunk_plan plan(udpid, block.size(), options.datagram_size);
    // Whole deliveries or none: a part of a state is of no use to the guest.
    if (!allow(e, to, block.size() + plan.pieces() * chunk_header_room, now))
        return false;
    char header[chunk_header_room];
    std::size_t bytes = 0;
    for (std::size_t pos = 0, length = 0; pos < block.size(); pos += length)
    {
        // piece_at accepts only offsets where a piece starts; beginning at 0 and advancing by each
        // length keeps to that.
        length = plan.piece_at(pos);
        std::size_t n = format_chunk_header(header, udpid, block.size(), pos, length);
        out.send(to, std::string_view(header, n), block.substr(pos, length));
        bytes += n + length;
    }
    // Set on sending, not on arrival: a state that loses a chunk on the way is not repeated, and
    // the guest's next poll waits for a newer one.
    e.delivered = s.state_number;
    e.waiting = false;
    add(&relay_counters::chunks, plan.pieces());
    add(&relay_counters::bytes_out, bytes);
    add(&relay_counters::deliveries);
    return true;
}

void relay_core::on_join(const request& r, std::size_t size, const peer& from, clock::time_point now,
                         datagram_sink& out)
{
    auto server_id = r.find("MP-SERVERID");
    // The length and the session before the body: what a flood of joins
    // costs is then a look at their headers.
    if (!server_id || r.body.size() > longest_join_body(options.max_nickname))
    {
        add(&relay_counters::malformed);
        return;
    }
    if (!find(*server_id))
        return refuse_datagram(404, from, out, now);
    auto nickname = read_join_nickname(r.body, options.max_nickname);
    if (!nickname)
    {
        add(&relay_counters::malformed);
        return;
    }
    std::shared_ptr<relay_session> s;
    std::unique_lock lock = lock_open(*server_id, s);
    if (!lock)
        return refuse_datagram(404, from, out, now);
    // A full session, or an address with its share of members, drops the join
    // unanswered: the guest then watches, which a refusal would stop until the
    // next roster datagram.
    const peer key = from.host();
    std::size_t from_this_address =
        std::count_if(s->members.begin(), s->members.end(), [&](const relay_member& m) { return m.address == key; });
    bool room = s->members.size() < options.max_members && from_this_address < options.max_members_per_address;
    guest_endpoint* e = room ? touch_endpoint(*s, from, size, now) : nullptr;
    if (!e)
    {
        // Counted, not logged: joins come at whatever rate a stranger sends them.
        add(&relay_counters::joins_dropped);
        return;
    }
    std::string id;
    do
        id = random_token(member_id_length);
    while (std::any_of(s->members.begin(), s->members.end(), [&](const relay_member& m) { return m.id == id; }));

    relay_member& m = s->members.emplace_back();
    m.id = id;
    m.nickname = std::move(*nickname);
    m.number = s->next_number++;
    m.address = key;
    m.bound = !opener_defers_binding(r, s->auth);
    m.joined = now;
    add(&relay_counters::members_joined);
    note(fmt::format("session {}: member {} joined as {:?} (#{}) from {}", s->handle, m.id, m.nickname, m.number,
                     to_string(from)));
    send_to_endpoint(*e, from, join_answer(member_id_json(m.id)), out, now);
}

guest_endpoint* relay_core::touch_endpoint(relay_session& s, const peer& from, std::size_t bytes, clock::time_point now)
{
    auto it = s.endpoints.find(from);
    if (it == s.endpoints.end())
    {
        auto at_this_address = s.endpoints_at.find(from.host());
        // The limits stop new endpoints only; a known one goes on being served when the session is
        // full.
        if (s.endpoints.size() >= options.max_endpoints ||
            (at_this_address != s.endpoints_at.end() && at_this_address->second >= options.max_endpoints_per_address))
        {
            add(&relay_counters::endpoints_dropped);
            return nullptr;
        }
        // A rate_budget starts full, so the endpoint's own budget allows a first state at once.
        it = s.endpoints.emplace(from, guest_endpoint{now, 0, rate_budget(options.endpoint_rate, burst_bytes, now)})
                 .first;
        // Counts the endpoints per address; expire_guests takes each one off again, and the two
        // must stay in step or the address limit drifts.
        ++s.endpoints_at[from.host()];
        s.watched.store(true, std::memory_order_relaxed);
    }
    it->second.last_seen = now;
    s.last_guest.store(now, std::memory_order_relaxed);
    credit(from, bytes, now);
    return &it->second;
}

void relay_core::send_to_endpoint(guest_endpoint& e, const peer& to, std::string_view datagram, datagram_sink& out,
                                  clock::time_point now)
{
    if (!allow(e, to, datagram.size(), now))
        return;
    out.send(to, datagram, {});
    add(&relay_counters::bytes_out, datagram.size());
}

relay_core::ledger_stripe& relay_core::stripe_of(const peer& key)
{
    // The key must come from host(), without a port, or the guests of one address would be spread
    // over several ledgers.
    return stripes[peer_hash{}(key) % ledger_stripes];
}

// The caller holds stripe.lock for as long as it uses the reference, because tick erases old
// ledgers under that lock.
relay_core::address_ledger& relay_core::ledger(ledger_stripe& stripe, const peer& key, clock::time_point now)
{
    auto [it, made] = stripe.ledgers.try_emplace(key);
    address_ledger& a = it->second;
    if (made)
    {
        // An address_allowance of 6000000 refills at 100000 bytes a second. The burst of the
        // address is never below burst_bytes, or the largest state could not pass.
        a.rate = rate_budget(options.address_rate, std::max<std::uint64_t>(options.address_rate / 4, burst_bytes), now);
        // A new address can take a first state at once, from the allowance.
        a.allowance = rate_budget(options.address_allowance / 60, options.address_allowance, now);
    }
    a.last_used = now;
    return a;
}

void relay_core::credit(const peer& from, std::size_t bytes, clock::time_point now)
{
    const peer key = from.host();
    ledger_stripe& stripe = stripe_of(key);
    std::lock_guard lock(stripe.lock);
    address_ledger& a = ledger(stripe, key, now);
    // With an amplification of 3, a poll of 200 bytes earns 600 bytes of answers. The cap, two of
    // the largest deliveries, limits what an address can save up.
    a.credit = std::min(credit_cap, a.credit + static_cast<double>(options.amplification) * static_cast<double>(bytes));
}

bool relay_core::allow(guest_endpoint& e, const peer& to, std::uint64_t bytes, clock::time_point now)
{
    const peer key = to.host();
    ledger_stripe& stripe = stripe_of(key);
    std::unique_lock lock(stripe.lock);
    address_ledger& a = ledger(stripe, key, now);
    double from_credit = std::min(a.credit, static_cast<double>(bytes));
    auto beyond_credit = static_cast<std::uint64_t>(std::ceil(static_cast<double>(bytes) - from_credit));
    bool fits = e.budget.fits(bytes, now) && a.rate.fits(bytes, now) && a.allowance.fits(beyond_credit, now);
    if (fits && beyond_credit > 0)
    {
        std::lock_guard shared(shared_allowance_lock);
        fits = shared_allowance.take(beyond_credit, now);
    }
    if (!fits)
    {
        lock.unlock();
        add(&relay_counters::rate_limited);
        return false;
    }
    e.budget.spend(bytes);
    a.rate.spend(bytes);
    a.credit -= from_credit;
    a.allowance.spend(beyond_credit);
    return true;
}

// A refused sender may have no endpoint and no ledger, so one budget shared by all senders limits
// these answers; when it is spent, the refusal is only counted.
void relay_core::refuse_datagram(unsigned code, const peer& to, datagram_sink& out, clock::time_point now)
{
    add(&relay_counters::refused);
    std::string answer = status_answer(code);
    bool fits = false;
    {
        std::lock_guard lock(refusal_lock);
        fits = refusals.take(answer.size(), now);
    }
    if (!fits)
    {
        add(&relay_counters::rate_limited);
        return;
    }
    out.send(to, answer, {});
    add(&relay_counters::bytes_out, answer.size());
}

// ---------------------------------------------------------------------------
// Upkeep
// ---------------------------------------------------------------------------

std::size_t relay_core::expire_guests(relay_session& s, clock::time_point now)
{
    std::size_t silent = std::erase_if(s.endpoints, [&](const auto& entry) {
        if (now - entry.second.last_seen <= options.endpoint_idle)
            return false;
        auto at = s.endpoints_at.find(entry.first.host());
        if (--at->second == 0)
            s.endpoints_at.erase(at);
        return true;
    });
    s.watched.store(!s.endpoints.empty(), std::memory_order_relaxed);
    // A member that never polls holds a place that a player could have: joins
    // that nobody follows up go.
    std::erase_if(s.members, [&](const relay_member& m) {
        bool gone = !m.polled && now - m.joined > (m.bound ? options.join_grace : options.deferred_join_grace);
        if (gone)
        {
            add(&relay_counters::members_expired);
            note(fmt::format("session {}: member {} ({:?}) left: no poll since its join", s.handle, m.id, m.nickname));
        }
        return gone;
    });
    return silent;
}

void relay_core::tick(clock::time_point now, datagram_sink& out)
{
    std::lock_guard upkeep(tick_lock);
    const bool roster_due = now - last_roster >= options.roster_period;
    if (roster_due)
        last_roster = now;

    // The table is held only while it is copied: each session is then looked
    // after under its own lock, while its guests and host go on with the rest.
    std::vector<std::shared_ptr<relay_session>> listed;
    std::size_t forgotten_now = 0;
    {
        std::lock_guard lock(sessions_lock);
        listed.reserve(sessions.size());
        for (const auto& entry : sessions)
            listed.push_back(entry.second);
    }
    for (const std::shared_ptr<relay_session>& s : listed)
    {
        std::unique_lock lock(s->lock);
        if (!s->open)
            continue;
        if (now - s->last_host > options.session_idle)
        {
            std::string line;
            close(*s, "expired: no host requests", line);
            lock.unlock();
            forget(s);
            add(&relay_counters::sessions_expired);
            note(line);
            continue;
        }
        forgotten_now += expire_guests(*s, now);
        if (!roster_due || s->endpoints.empty())
            continue;
        std::string datagram = members_answer(roster_json(s->members));
        for (auto& [where, e] : s->endpoints)
            send_to_endpoint(e, where, datagram, out, now);
    }
    for (ledger_stripe& stripe : stripes)
    {
        std::lock_guard lock(stripe.lock);
        forgotten_now += std::erase_if(
            stripe.ledgers, [&](const auto& entry) { return now - entry.second.last_used > allowance_period; });
    }
    // Once, when a crowd has gone, rather than at every upkeep while it goes.
    forgotten += forgotten_now;
    if (forgotten >= trim_after_forgetting && forgotten_now == 0)
    {
        malloc_trim(0);
        forgotten = 0;
    }
}

} // namespace relay
