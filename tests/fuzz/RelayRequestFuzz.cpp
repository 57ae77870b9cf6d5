// The relay's readers of outside bytes: arbitrary requests over TCP and
// datagrams over UDP, into one relay core that keeps its sessions between
// inputs. "@H", "@A" and "@M" in an input stand for the open session's handle,
// its authorisation and a member id, so that inputs reach past the 404.
#include "relay/relay_core.h"
#include "relay/request.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace relay;

namespace
{

// Stands in for the socket: it sends nothing and only checks the sizes the core asks for, aborting
// so that the fuzzer records the input.
struct checking_sink : datagram_sink
{
    std::size_t datagram_size = 0;
    void send(const peer&, std::string_view head, std::string_view tail) override
    {
        // A chunk must fit the datagram size; nothing may exceed one UDP datagram.
        if (!tail.empty() && head.size() + tail.size() > datagram_size)
            std::abort();
        // 65507 is the 65535-byte IPv4 limit less 20 bytes of IP header and 8 of UDP header.
        if (head.size() + tail.size() > 65507)
            std::abort();
    }
};

struct fixture
{
    fixture()
    {
        relay_options o;
        o.quiet = true;
        o.max_sessions = 8;
        core = std::make_unique<relay_core>(o);
        // Must come before open(): with the limit still 0, a send with a non-empty tail would
        // abort.
        sink.datagram_size = o.datagram_size;
        open();
    }

    void open()
    {
        std::string answer = core->on_tcp_request(
            "GET /mp/server HTTP/1.1\r\nMP-COMMAND: start\r\nContent-Length: 0\r\n\r\n", host, now, sink);
        // The offsets 12 here and 9 below are the lengths of the searched prefixes, so each substr
        // starts at the value itself.
        std::size_t at = answer.find("KVX-HANDLE: ") + 12;
        handle = answer.substr(at, 16);
        auth = answer.substr(answer.find("{\"auth\":\"") + 9, 32);
        // Exactly 16 bytes, matching the Content-Length below; change both together.
        std::string body = "{\"nickname\":\"F\"}";
        core->on_datagram("POST /mp/client HTTP/1.1\r\nMP-SERVERID: " + handle +
                              "\r\nMP-COMMAND: join\r\nContent-Length: 16\r\n\r\n" + body,
                          guest, now, sink);
        const relay_session* s = core->find_session(handle);
        member = s && !s->members.empty() ? s->members.back().id : "none";
    }

    std::string expand(std::string input) const
    {
        for (auto [mark, value] :
             {std::pair<const char*, const std::string*>{"@H", &handle}, {"@A", &auth}, {"@M", &member}})
            for (std::size_t at = input.find(mark); at != std::string::npos; at = input.find(mark, at + value->size()))
                input.replace(at, 2, *value);
        return input;
    }

    std::unique_ptr<relay_core> core;
    checking_sink sink;
    // Moves only by what the inputs add, so timing does not depend on how fast the fuzzer runs.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    peer host = peer::v4(0x7F000001, 1000);
    peer guest = peer::v4(0x7F000002, 2000);
    std::string handle, auth, member;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fixture f;
    if (size == 0 || size > 70000)
        return 0;
    std::string input = f.expand(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // The first byte steers the run: 0x2B advances the clock by 10 ms (upper six bits) and picks
    // case 3 (lower two).
    f.now += std::chrono::milliseconds(data[0] >> 2);
    switch (data[0] & 3)
    {
    case 0:
    {
        request r;
        if (read_request(input, r) == request_status::ok)
            for (std::size_t i = 0; i < r.field_count; ++i)
                (void)read_decimal(r.fields[i].value);
        break;
    }
    case 1:
    {
        std::size_t end = find_header_end(input);
        if (end == 0)
            break;
        auto plan = f.core->plan_tcp_request(std::string_view(input).substr(0, end));
        // Only a request that is wholly present goes to the core, cut to its planned length; bytes
        // after it are ignored.
        if (plan.total != 0 && plan.total <= input.size())
            f.core->on_tcp_request(std::string_view(input).substr(0, plan.total), f.host, f.now, f.sink);
        break;
    }
    case 2:
        // Parity is taken after expansion: odd lengths come from the joined guest, even ones from
        // a peer whose address varies with the raw size.
        f.core->on_datagram(input,
                            input.size() % 2 ? f.guest : peer::v4(0x0A000000u + static_cast<std::uint32_t>(size), 3000),
                            f.now, f.sink);
        break;
    case 3: f.core->tick(f.now, f.sink); break;
    }
    // An input may have ended the session; a new one gives later marks live values again.
    if (!f.core->find_session(f.handle))
        f.open();
    return 0;
}
