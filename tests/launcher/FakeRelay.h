#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A relay stand-in for the lobby's host requests: listens on 127.0.0.1 on an
// ephemeral TCP port, reads each request's header and answers it with the
// text that answer() gives for it, then closes the connection. Requests are
// kept for the test to look at.
class FakeRelay
{
public:
    explicit FakeRelay(std::function<std::string(const std::string& request)> answer);
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::uint16_t port() const { return bound_port; }
    std::string url() const;
    std::vector<std::string> requests();

    /// The answer to "start" that opens session handle with authorisation auth
    /// (written into the JSON body as it stands, so escape it).
    static std::string StartAnswer(const std::string& handle, const std::string& auth_json);
    /// The answer to "ping" with this JSON body.
    static std::string PingAnswer(const std::string& body);

private:
    void serve();

    std::function<std::string(const std::string&)> answer;
    int listener = -1;
    std::uint16_t bound_port = 0;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<std::string> received;
    std::thread worker;
};
