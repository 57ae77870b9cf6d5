/*
 * Plays one worker's share of the guests in a single thread, polling over UDP on a fixed schedule
 * and putting the answers' chunks together. The constructor opens a socket per guest and draws its
 * phase; the loop then alternates between sending the polls that are due and draining the sockets
 * with data. A poll's number and send time stay with its guest, so that the chunks bearing the
 * number can be matched and timed. The hosts' shared state numbers, read at both edges of the
 * measured window, settle which states a guest should have completed.
 */
#include "load_guests.h"

#include "process_usage.h"

#include <fmt/format.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace relay_load
{

namespace
{

// A datagram may lie in its socket about this long before it is read and timed, so the measured
// latencies include that wait.
constexpr auto look_period = std::chrono::microseconds(500);

// One delivery being put together, as the game's guest keeps several open:
// pieces of two deliveries may arrive interleaved.
struct delivery
{
    // A udpid of 0 marks an unused slot: polls are numbered from 1, so such a slot counts as the
    // oldest and is taken first.
    std::uint64_t udpid = 0, size = 0, got = 0, number = 0;
    bool complete = false;
};

struct guest
{
    int fd = -1;
    std::size_t session = 0;
    std::uint64_t udpid = 0;
    std::array<clock_type::time_point, 32> sent{}; ///< by udpid modulo 32
    std::array<delivery, 4> open{};
    // top stays 0 until the window ends, which take() reads as "no upper limit yet".
    std::uint64_t base = 0, top = 0;    ///< the window's states are base+1 .. top
    std::vector<std::uint8_t> received; ///< by state number - base - 1
};

// "NAME: digits\r\n" at the front of text; moves past it.
bool read_field(std::string_view& text, std::string_view name, std::uint64_t& value)
{
    // The length check covers the two characters after the name, so the removal below cannot run
    // past the end. With the name MP-POS, "MP-POS: 1400\r\n" loses 8 characters and yields 1400.
    if (!text.starts_with(name) || text.size() < name.size() + 2)
        return false;
    text.remove_prefix(name.size() + 2);
    value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // By now text has lost the name, so after a failure the caller has to drop the whole datagram.
    if (i == 0 || text.substr(i, 2) != "\r\n")
        return false;
    text.remove_prefix(i + 2);
    return true;
}

class worker_loop
{
public:
    worker_loop(const load_plan& plan, std::size_t worker, posted_states posted) : plan(plan), posted(posted)
    {
        poller = epoll_create1(0);
        // Seeded by worker number: phases differ between workers but repeat from run to run.
        std::mt19937_64 random(worker + 1000);
        const std::size_t total = plan.sessions * plan.guests;
        // Half as many states again as the rate predicts, plus 64. At 60 a second over 30 s and
        // 0.3 s of grace that is 1818 * 1.5 + 64, about 2791 flags per guest.
        const auto window_states = static_cast<std::size_t>(
            plan.rate * std::chrono::duration<double>(plan.measured + plan.grace).count() * 1.5 + 64);
        // Workers deal the guests out in turn: of 8 workers, number 2 gets guests 2, 10, 18 and so
        // on. With 250 guests a session, guest 510 belongs to session 2.
        for (std::size_t k = worker; k < total; k += plan.workers)
        {
            guest& g = guests.emplace_back();
            g.session = k / plan.guests;
            g.received.assign(window_states, 0);
            g.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            // Connecting a UDP socket fixes its peer, so polls need no address and datagrams from
            // elsewhere are not delivered.
            sockaddr_in local = ipv4(guest_address(k), 0), relay = ipv4(INADDR_LOOPBACK, plan.port);
            if (g.fd < 0 || ::bind(g.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                ::connect(g.fd, reinterpret_cast<sockaddr*>(&relay), sizeof relay) != 0)
                throw std::runtime_error("relay_load: cannot open a guest socket");
        }
        for (std::size_t i = 0; i < guests.size(); ++i)
        {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            epoll_ctl(poller, EPOLL_CTL_ADD, guests[i].fd, &event);
            // Independent guests poll at phases of their own.
            turns.push_back({std::uniform_int_distribution<long>(0, plan.period().count() - 1)(random), i});
        }
        // next_turn() looks at the current entry alone, so the entries must be in order of phase.
        std::sort(turns.begin(), turns.end());
    }
    ~worker_loop()
    {
        for (guest& g : guests)
            ::close(g.fd);
        ::close(poller);
    }

    guest_result run()
    {
        bool stopped = false;
        double cpu_begin = 0;
        std::array<epoll_event, 256> events;
        while (true)
        {
            auto now = clock_type::now();
            if (now >= plan.end)
                break;
            // The edges are handled before any poll is sent, so a poll that falls in the window
            // always finds base set.
            if (!started && now >= plan.measure_begin)
            {
                started = true;
                cpu_begin = own_cpu_seconds();
                for (guest& g : guests)
                    g.base = posted.numbers[g.session].load();
            }
            if (!stopped && now >= plan.measure_end)
            {
                stopped = true;
                result.cpu_seconds = own_cpu_seconds() - cpu_begin;
                for (guest& g : guests)
                    g.top = posted.numbers[g.session].load();
            }
            // After a delay every overdue poll is still sent, in a burst that shares one send
            // time; none is skipped.
            while (next_turn() <= now)
                poll_once(turns[turn].second, now);
            // The worker looks at its sockets every look_period rather than
            // sleeping in the kernel until a datagram comes: on loopback the
            // kernel charges the waking of a sleeping receiver to the sender,
            // the relay, which on a network would not pay for it.
            auto until = std::min({next_turn(), started ? plan.end : plan.measure_begin,
                                   stopped ? plan.end : plan.measure_end, now + look_period});
            std::this_thread::sleep_until(until);
            int n;
            // A full batch of events may mean that more sockets are ready, so it asks again before
            // going back to the polls.
            do
            {
                n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 0);
                for (int i = 0; i < n; ++i)
                    drain(guests[events[static_cast<std::size_t>(i)].data.u64]);
            } while (n == static_cast<int>(events.size()));
        }
        for (guest& g : guests)
        {
            std::uint64_t expected = g.top - g.base, got = 0;
            for (std::uint64_t n = 0; n < expected && n < g.received.size(); ++n)
                got += g.received[n];
            result.expected += expected;
            result.received += got;
            result.guests_missing += got < expected ? 1 : 0;
        }
        return result;
    }

private:
    clock_type::time_point next_turn() const
    {
        // Reckoned from plan.begin and not from the previous poll, so delays do not add up. With a
        // period of 16.67 ms, round 3 and a phase of 5 ms fall due 55 ms after the start.
        return plan.begin + plan.period() * round + clock_type::duration(turns[turn].first);
    }

    void poll_once(std::size_t i, clock_type::time_point now)
    {
        guest& g = guests[i];
        ++g.udpid;
        auto text =
            fmt::format_to_n(area.data(), area.size(),
                             "POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nMP-UDPID: {}\r\nMP-SERVERID: {}\r\n"
                             "MP-MEMBERID: guest\r\nMP-COMMAND: udp\r\nContent-Length: 0\r\n\r\n",
                             plan.port, g.udpid, plan.opened[g.session].handle);
        // Poll 33 overwrites the time of poll 1; take() checks for this before it uses an entry.
        g.sent[g.udpid % g.sent.size()] = now;
        ::send(g.fd, area.data(), text.size, 0);
        if (plan.measuring(now))
            ++result.polls;
        if (++turn == turns.size())
        {
            turn = 0;
            ++round;
        }
    }

    void drain(guest& g)
    {
        constexpr std::size_t batch = 16;
        std::array<mmsghdr, batch> messages{};
        std::array<iovec, batch> parts{};
        for (std::size_t i = 0; i < batch; ++i)
        {
            parts[i] = {receive_areas[i].data(), receive_areas[i].size()};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        while (true)
        {
            int n = recvmmsg(g.fd, messages.data(), batch, MSG_DONTWAIT, nullptr);
            if (n <= 0)
                return;
            // Datagrams fetched by one call share one arrival time, taken before any of them is
            // parsed.
            auto now = clock_type::now();
            for (int i = 0; i < n; ++i)
                take(g,
                     std::string_view(receive_areas[static_cast<std::size_t>(i)].data(),
                                      messages[static_cast<std::size_t>(i)].msg_len),
                     now);
            // A short batch means the socket was emptied, which saves a call that would find
            // nothing.
            if (n < static_cast<int>(batch))
                return;
        }
    }

    void take(guest& g, std::string_view d, clock_type::time_point now)
    {
        constexpr std::string_view chunk = "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\n";
        if (!d.starts_with("HTTP/1.1 200"))
        {
            ++result.refusals;
            return;
        }
        if (!d.starts_with(chunk))
            return; // the roster
        d.remove_prefix(chunk.size());
        std::uint64_t udpid = 0, size = 0, pos = 0, length = 0;
        // The fields must come in exactly this order, and the payload must be as long as
        // announced. The blank line is checked before 2 is subtracted from the size, so that
        // cannot wrap around.
        if (!read_field(d, "MP-UDPID", udpid) || !read_field(d, "MP-SIZE", size) || !read_field(d, "MP-POS", pos) ||
            !read_field(d, "MP-CHUNK", length) || !d.starts_with("\r\n") || d.size() - 2 != length)
        {
            ++result.refusals;
            return;
        }
        d.remove_prefix(2);
        // Finds the slot with this udpid, or else the one with the lowest. With 7, 8, 9 and 10
        // open, a piece of 11 replaces 7, and a later piece of 6 is dropped.
        delivery* slot = &g.open[0];
        for (delivery& candidate : g.open)
        {
            if (candidate.udpid == udpid)
            {
                slot = &candidate;
                break;
            }
            if (candidate.udpid < slot->udpid)
                slot = &candidate;
        }
        if (slot->udpid != udpid)
        {
            if (udpid < slot->udpid)
                return; // older than every open one
            *slot = delivery{udpid};
        }
        slot->size = size;
        // Completion goes by the number of bytes alone, so the pieces may arrive in any order.
        slot->got += length;
        if (pos == 0 && length >= 8)
            slot->number = state_number_of(d.data());
        // A finished delivery keeps its slot, and the flag stops further pieces from recording it
        // twice.
        if (slot->complete || slot->got != size || size == 0)
            return;
        slot->complete = true;
        auto sent = g.sent[udpid % g.sent.size()];
        // The send time is still there only if fewer than 32 polls followed. At poll 40, number 9
        // passes (41 > 40) but 8 does not, as poll 40 took its entry. The window is judged by the
        // send time, so an answer arriving in the grace period still counts.
        if (udpid + g.sent.size() > g.udpid && plan.measuring(sent))
            poll_to_state(now - sent);
        // Flags rather than a count: one state delivered to two polls is received once. State base
        // + 1 goes to index 0.
        if (started && slot->number > g.base && slot->number - g.base - 1 < g.received.size() &&
            (g.top == 0 || slot->number <= g.top))
            g.received[slot->number - g.base - 1] = 1;
    }

    void poll_to_state(clock_type::duration d)
    {
        result.poll_to_state.record(
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
    }

    const load_plan& plan;
    posted_states posted;
    int poller = -1;
    std::vector<guest> guests;
    std::vector<std::pair<long, std::size_t>> turns; ///< (phase, guest) by phase
    // turn and round together name the next poll to send; round goes up when turn wraps.
    std::size_t turn = 0;
    long round = 0;
    guest_result result;
    bool started = false; ///< the window has begun: completed states count
    std::array<char, 1024> area{};
    // One buffer for each message of drain()'s batch, which must not outgrow this array. A longer
    // datagram is cut off and then fails take()'s length check.
    std::array<std::array<char, 2048>, 16> receive_areas{};
};

} // namespace

guest_result run_guests(const load_plan& plan, std::size_t worker, posted_states posted)
{
    worker_loop loop(plan, worker, posted);
    return loop.run();
}

} // namespace relay_load
