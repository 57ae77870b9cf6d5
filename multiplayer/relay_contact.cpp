#include "multiplayer/relay_contact.h"

#include <algorithm>

bool relay_contact::may_send(clock::time_point now, clock::duration interval)
{
    if (contact)
        return true;
    if (now < last_try + interval)
        return false;
    last_try = now;
    return true;
}

relay_contact::clock::duration relay_contact::wait_bound(clock::duration request_bound,
                                                         clock::duration probe_bound) const
{
    if (contact)
        return request_bound;
    return std::min(std::max(probe_bound, 4 * usual), request_bound);
}

void relay_contact::ran_out(clock::time_point now)
{
    // A probe that ran out counts its interval from its own start.
    if (contact)
        last_try = now;
    contact = false;
}

void relay_contact::answered(clock::duration took)
{
    // Smoothed as TCP smooths its round-trip time: one sample an eighth.
    usual = usual == clock::duration::zero() ? took : usual + (took - usual) / 8;
    contact = true;
}
