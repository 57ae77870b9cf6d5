#pragma once
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <optional>

/// Runs the one asynchronous operation that start begins on io (start is given
/// its completion handler) until it completes or the deadline passes, so that
/// a relay that never answers costs a bounded wait. A late operation is
/// cancelled by cancel (closing its socket) and counts as timed out.
/// transferred receives the byte count of reads, writes and receives.
template <typename Start, typename Cancel>
boost::system::error_code run_bounded(boost::asio::io_context& io, std::chrono::steady_clock::time_point deadline,
                                      Start start, Cancel cancel, std::size_t* transferred = nullptr)
{
    std::optional<boost::system::error_code> outcome;
    start([&](const boost::system::error_code& error, auto... count) {
        outcome = error;
        if (transferred != nullptr)
            ((*transferred = count), ...);
    });
    io.restart();
    io.run_until(deadline);
    if (outcome)
        return *outcome;
    cancel();
    io.restart();
    io.run(); // lets the cancelled operation finish before its buffers go
    return boost::asio::error::timed_out;
}
