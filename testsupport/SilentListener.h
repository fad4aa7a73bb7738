/*
 * Accepts loopback connections on a background thread and holds them open without reading or
 * writing. The constructor sets up the socket and a stop pipe, then starts the thread, which adds
 * each accepted descriptor to a list shared under a mutex and wakes waiting tests. The destructor
 * ends the thread through the pipe before it closes anything.
 */
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xq::test {

// A listener on 127.0.0.1 that takes every connection and never answers: a shop behind a
// firewall that drops, or in maintenance. Its end closes every connection it took.
class SilentListener {
public:
    SilentListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the kernel picks a free one at bind and getsockname reads it
        // back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 64) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        // Started last, when the members declared after m_thread, which run() uses, are already
        // constructed.
        m_thread = std::thread([this] { run(); });
    }

    ~SilentListener() {
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
        // After the join no other thread touches the list, so no lock is needed.
        for (int fd : m_accepted)
            ::close(fd);
        for (int fd : {m_socket, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // How many connections it took so far.
    std::size_t connections() {
        std::lock_guard lock(m_mutex);
        return m_accepted.size();
    }

    // Waits until `count` connections were taken (at most 15 s).
    bool waitForConnections(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // Returns the predicate's value: false on time-out, true at once for a count of 0.
        return m_changed.wait_for(lock, std::chrono::seconds(15), [&] { return m_accepted.size() >= count; });
    }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            // The poll has no time-out; a stop byte wins over a connection pending at the same
            // moment.
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_accepted.push_back(fd);
            m_changed.notify_all();
        }
    }

    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_accepted;
};

} // namespace xq::test
