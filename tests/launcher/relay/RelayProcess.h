/*
 * Ties a child process to the lifetime of an object, so that a test can talk to a real server over
 * loopback. The constructor blocks until the child has logged its port, has gone or has used up
 * ten seconds, and url() builds on the port found there. A failed start is reported as a test
 * failure, not thrown, and -1 in pid or log tells the destructor that there is nothing to end or
 * close.
 */
#pragma once
#include "tests/fixtures/Eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

extern char** environ;

// Our relay program on 127.0.0.1 and a port of its own choosing, read from its
// "listening on" log line. Ended with SIGTERM (SIGKILL if it lingers) and reaped.
class RelayProcess
{
public:
    RelayProcess()
    {
        int fds[2];
        // O_CLOEXEC closes both pipe ends in the child when the program starts. The copy that dup2
        // puts on standard error does not inherit the flag and stays open.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        std::string program = RELAY_PROGRAM;
        std::string port = "--port=0";
        char* argv[] = {program.data(), port.data(), nullptr};
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        // The parent also closes its write end here. Otherwise read would never report the end of
        // the pipe after the child has gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        log = fds[0];

        const std::regex listening("listening on [0-9.]+:([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::smatch found;
        // The text accumulates, so a log line split across two reads still matches. The match
        // refers into text, which is not changed again once the search has succeeded.
        while (pid > 0 && !std::regex_search(text, found, listening) && std::chrono::steady_clock::now() < deadline)
        {
            pollfd readable{log, POLLIN, 0};
            // Waiting in slices of 100 ms lets the loop look at the deadline again even when the
            // child logs nothing.
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            char area[1024];
            const ssize_t n = ::read(log, area, sizeof area);
            if (n <= 0)
                break;
            text.append(area, static_cast<std::size_t>(n));
        }
        if (found.size() > 1)
            port_number = std::stoi(found[1].str());
        EXPECT_NE(port_number, 0) << "relay did not start: " << text;
    }
    ~RelayProcess()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGTERM);
            int status = 0;
            // With WNOHANG, waitpid gives 0 while the child still runs. The pid or an error both
            // end the wait.
            const auto reaped = [&] { return ::waitpid(pid, &status, WNOHANG) != 0; };
            if (!Eventually(reaped, std::chrono::seconds(2), std::chrono::milliseconds(10)))
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
        if (log >= 0)
            ::close(log);
    }
    // A copy would signal the same child and close the same descriptor a second time.
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_number) + "/mp/"; }

private:
    pid_t pid = -1;
    int log = -1;
    int port_number = 0;
    std::string text;
};
