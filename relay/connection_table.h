#pragma once
#include "relay/peer.h"
#include "relay/rate_budget.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

namespace relay
{

// The TCP connections the relay holds, counted against its limits: how many
// at once in all and from one address, and how many new ones an address may
// make a second. Free of sockets, so that the rules are tested by hand; the
// caller guards it with its own lock.
//
// A connection is either reading its request or answering it. When the table
// is full, a newcomer is let in and the connection that has waited longest in
// its step is cut: a request that has not arrived whole since its accept, or
// an answer that has not drained since it began. A host's request arrives
// whole at once and its answer drains at once, so neither slow senders nor
// readers that never take their answer can keep it out.
template <typename Connection> class connection_table
{
public:
    using clock = std::chrono::steady_clock;

    enum class step
    {
        reading,
        answering,
        leaving, ///< cut: no longer counted, still closing
    };
    struct entry
    {
        Connection connection;
        peer host;               ///< address key
        clock::time_point since; ///< its accept while reading, then the start of its answer
        step at = step::reading;
    };
    using list = std::list<entry>;
    /// Where an admitted connection is kept: valid until forget().
    using place = typename list::iterator;

    struct limits
    {
        std::size_t total = 0;
        std::size_t per_address = 0;
        std::uint64_t rate = 0; ///< new connections a second from one address, and as many at once
    };

    enum class verdict
    {
        admitted,
        address_full, ///< the address holds its share
        too_fast,     ///< the address has made its share of new connections lately
    };

    explicit connection_table(limits l) : bounds(l) {}

    /// Counts a new connection from host (an address key) when the limits let
    /// it in; where then says where it is kept. At the limit in all, the
    /// stalest connection is taken off the count and handed back in cut, for
    /// the caller to close.
    verdict admit(const peer& host, Connection connection, clock::time_point now, place& where,
                  std::optional<Connection>& cut)
    {
        auto [it, made] = addresses.try_emplace(host);
        address_entry& a = it->second;
        if (made)
            a.arrivals = rate_budget(bounds.rate, bounds.rate, now);
        if (a.open >= bounds.per_address)
            return verdict::address_full;
        if (!a.arrivals.take(1, now))
            return verdict::too_fast;
        if (counted() >= bounds.total && counted() > 0)
        {
            list* stalest = oldest_step();
            entry& gone = stalest->front();
            cut = gone.connection;
            uncount(gone);
            // Room taken and not used costs its address an eighth of a second
            // of its rate: one that reconnects whenever cut, a slow sender's
            // or a reader's that never reads, is soon closed at its accept.
            addresses.find(gone.host)->second.arrivals.spend(std::max<std::uint64_t>(1, bounds.rate / 8));
            gone.at = step::leaving;
            leaving.splice(leaving.end(), *stalest, stalest->begin());
        }
        ++a.open;
        where = reading.insert(reading.end(), entry{std::move(connection), host, now});
        return verdict::admitted;
    }

    /// The request of a counted connection has arrived whole: from now its
    /// answer is on its way. Nothing for one that was cut.
    void answering(place where, clock::time_point now)
    {
        if (where->at != step::reading)
            return;
        where->since = now;
        where->at = step::answering;
        answers.splice(answers.end(), reading, where);
    }

    /// The connection has closed: takes it off the table for good.
    void forget(place where, clock::time_point now)
    {
        if (where->at == step::leaving)
        {
            leaving.erase(where);
            return;
        }
        list& in = where->at == step::reading ? reading : answers;
        uncount(*where);
        forget_address(addresses.find(where->host), now);
        in.erase(where);
    }

    /// Forgets the addresses that hold no connection and whose share of new
    /// connections has come back whole.
    void prune(clock::time_point now)
    {
        for (auto it = addresses.begin(); it != addresses.end();)
            if (it->second.open == 0 && it->second.arrivals.fits(bounds.rate, now))
                it = addresses.erase(it);
            else
                ++it;
    }

    /// Connections still counted.
    std::size_t counted() const { return reading.size() + answers.size(); }
    /// Every connection on the table, cut ones included (they are still closing).
    template <typename Visit> void each(Visit visit)
    {
        for (list* l : {&reading, &answers, &leaving})
            for (entry& e : *l)
                visit(e.connection);
    }
    /// Addresses remembered, for tests of what is kept.
    std::size_t remembered() const { return addresses.size(); }

private:
    struct address_entry
    {
        std::size_t open = 0;
        rate_budget arrivals;
    };
    using address_map = std::unordered_map<peer, address_entry, peer_hash>;

    /// The step whose first connection has waited longest; one is counted at least.
    list* oldest_step()
    {
        if (reading.empty() || answers.empty())
            return reading.empty() ? &answers : &reading;
        return answers.front().since < reading.front().since ? &answers : &reading;
    }

    void uncount(const entry& e) { --addresses.find(e.host)->second.open; }

    /// An address whose last connection went, and whose share of new ones is
    /// whole again, need not be remembered (a host's, pinging every step).
    void forget_address(typename address_map::iterator it, clock::time_point now)
    {
        if (it->second.open == 0 && it->second.arrivals.fits(bounds.rate, now))
            addresses.erase(it);
    }

    limits bounds;
    list reading, answers, leaving;
    address_map addresses;
};

} // namespace relay
