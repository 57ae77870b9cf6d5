// The host's readers of relay answers: one input is read both as a "ping"
// answer (roster and inputs) and as a "start" answer (handle, auth and the
// invitation URL).
#include "multiplayer/multiplayer_server.h"

#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto server = std::make_unique<multiplayer_server>("http://127.0.0.1:8088/mp/");
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    server->read_ping_answer(answer);
    server->take_members();
    server->read_start_answer(answer);
    return 0;
}
