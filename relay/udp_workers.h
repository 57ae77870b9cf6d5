#pragma once
#include "relay/datagram_batch.h"
#include "relay/relay_core.h"

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace relay
{

struct inbound_datagram
{
    std::string_view bytes;
    peer from;
};

// The relay's UDP side: several threads, each with its own socket on the one
// address and port (SO_REUSEPORT, so the kernel spreads the guests over them
// by their address and port). A thread wakes when datagrams are waiting,
// takes all of them in batches (recvmmsg), hands each batch to the handler,
// and sends the handler's answers in one sendmmsg after it returns, so the
// kernel's sends happen outside whatever lock the handler takes.
//
// The workers are also the sink for datagrams that start elsewhere (the
// states that a host's ping sends to waiting guests, the roster): send()
// queues each in the outbox of one thread, chosen by the guest's address, and
// wakes that thread to send it.
class udp_workers : public datagram_sink
{
public:
    /// Handles one batch; answers go to replies. Called on a worker thread.
    using handler = std::function<void(std::span<const inbound_datagram> batch, datagram_sink& replies)>;

    udp_workers();
    ~udp_workers() override;
    udp_workers(const udp_workers&) = delete;
    udp_workers& operator=(const udp_workers&) = delete;

    /// Opens count sockets bound to address (16 bytes, IPv4-mapped for IPv4)
    /// and port; false with ec set when the port cannot be had, nothing open.
    bool open(const peer& address, std::size_t count, std::error_code& ec);
    /// Starts the threads.
    void start(handler handle);
    /// Stops and joins the threads and closes the sockets; idempotent.
    void stop();

    /// Queues a datagram for a worker thread to send.
    void send(const peer& to, std::string_view head, std::string_view tail) override;

    /// Datagrams the kernel would not take (send buffer full).
    std::uint64_t send_drops() const { return drops.load(std::memory_order_relaxed); }

private:
    struct worker;
    void run(worker& w);
    void send_outbox(worker& w);

    std::vector<std::unique_ptr<worker>> workers;
    handler handle;
    bool v4 = true;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> drops{0};
};

} // namespace relay
