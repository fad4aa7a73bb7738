#pragma once

// A small HTTP/1.1 server for the test shop. It keeps what a general-purpose server throws away
// (the request target byte for byte, the header order) and can misbehave on purpose: close the
// connection without an answer, reset it, send the head of an answer and stall before the body, or
// trickle the body one byte at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xq::testshop {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target;  // exactly as sent on the request line
    std::string version; // "HTTP/1.1"
    HeaderList headers;  // in the order received, names as sent
    std::string body;

    // First header of that name (case-insensitive), or nullptr.
    const std::string* header(std::string_view name) const;
};

struct HttpReply {
    enum class Action { Send, Close, Reset };
    Action action = Action::Send;
    int status = 200;
    HeaderList headers; // Content-Length and Connection are added by the server
    std::string body;
    // Time between the head and the body of the answer.
    std::chrono::milliseconds stallAfterHead{0};
    // When set, the body goes one byte at a time, one each interval after the head, until it is
    // whole, the client has gone or the server stops.
    std::chrono::milliseconds trickleEvery{0};
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Waits up to the given time unless the server stops first; true when it stopped.
    using Waiter = std::function<bool(std::chrono::milliseconds)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and starts serving; false when it cannot bind.
    bool start(uint16_t port);
    void stop();
    uint16_t port() const { return port_; }
    bool stopping() const { return stopping_.load(); }
    // Sleeps up to d; returns early (true) when the server stops.
    bool waitOrStop(std::chrono::milliseconds d);

private:
    struct Connection {
        std::thread thread;
        int fd = -1;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection* conn);

    Handler handler_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex connMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
};

} // namespace xq::testshop
