/*
 * Gives the network tests two kinds of server on 127.0.0.1. LocalHttpServer speaks proper HTTP
 * through httplib, with fixed routes for statuses, redirects, echoes and broken bodies, and keeps
 * a list of the requests for the test to inspect. ScriptedServer works on raw sockets and sends
 * whatever bytes it is given, at the given pace. Both run on threads of their own, and their
 * destructors wake those threads before joining them, so a stalled answer cannot hang the end of a
 * test.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A real HTTP server on 127.0.0.1 (ephemeral port) for the network tests. It records the target
// and the Authorization header of every request it reads, before any route runs.
class LocalHttpServer {
public:
    struct Seen {
        std::string method;
        // The target as sent, including any query string.
        std::string target;
        std::string authorization;
        std::string body;
    };

    LocalHttpServer() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.target, req.get_header_value("Authorization"), req.body});
            // Unhandled passes the request on to the routes; Handled would end it here.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        addRoutes();
    }

    // Binding comes first, so the port is known before the thread starts. The call returns once
    // the server is running, so a test can connect right away.
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // released is set first, because a /stall answer may still be looping on a server thread and
    // the join would wait for it. Without a call to start() there is no thread to join.
    ~LocalHttpServer() {
        released = true;
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Returns a copy made under the lock, so the caller can walk through it while more requests
    // arrive.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    httplib::Server server;
    int port = 0;
    // Set when a stalling answer should end (the test is over).
    std::atomic<bool> released{false};
    // Set once a stalling answer has sent its first bytes.
    std::atomic<bool> stalling{false};

private:
    void addRoutes() {
        server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // The pattern lets only digits through to stoi: /status/503 answers 503 with the body
            // "status 503".
            res.status = std::stoi(req.matches[1]);
            res.set_content("status " + std::string(req.matches[1]), "text/plain");
        });
        // Sends a first chunk, then nothing until the test ends.
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // httplib calls the provider again while it returns true, with the number of bytes
            // sent so far: first 0, then 5.
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("begin", 5);
                    stalling = true;
                    return true;
                }
                // Looks every 10 ms whether the test is over or the client has gone.
                while (!released && sink.is_writable())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
        });
        // Promises 100 bytes, sends 10 and closes the connection.
        server.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
            // The 100 goes out as Content-Length. The second call comes with offset 10 and returns
            // false, which ends the answer 90 bytes short.
            res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("0123456789", 10);
                    return true;
                }
                return false;
            });
        });
        server.Get("/redirect-ftp", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1:" + std::to_string(port) + "/ok");
        });
        server.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        server.Get("/redirect-same-host",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        // The other name leads back to this same server, so seen() shows whether the client sent
        // its Authorization header along to a different host.
        server.Get("/redirect-other-host", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(port) + "/ok");
        });
        // "/moved/<status>": that redirect to /echo for a write, to /ok for a read.
        const auto moved = [](const char* to) {
            return [to](const httplib::Request& req, httplib::Response& res) {
                // The redirect carries the status from the path: a POST to /moved/307 is answered
                // with 307 and the location /echo.
                res.set_redirect(to, std::stoi(req.matches[1]));
            };
        };
        server.Get(R"(/moved/(\d+))", moved("/ok"));
        server.Post(R"(/moved/(\d+))", moved("/echo"));
        server.Put(R"(/moved/(\d+))", moved("/echo"));
        server.Patch(R"(/moved/(\d+))", moved("/echo"));
        server.Delete(R"(/moved/(\d+))", moved("/echo"));
        // Redirects to itself without end, so only a limit in the client stops it.
        server.Get("/loop",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            // Returns the length the client declared, which a test can compare with the body it
            // gets back.
            res.set_header("X-Length", req.get_header_value("Content-Length"));
            res.set_content(req.body, "application/octet-stream");
        });
        server.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Length", req.get_header_value("Content-Length"));
            // Puts the method before the body, so "abc" comes back as "PUT:abc".
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(R"({"code":"woocommerce_rest_invalid_id","message":"Invalid ID."})",
                            "application/json");
        });
    }

    // Guards seen_, which server threads fill while the test reads it; mutable because seen() is
    // const.
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

// A socket listening on 127.0.0.1 at a port of the system's choice, which goes into `port`.
inline int loopbackListener(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname
    // then tells which it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A server on 127.0.0.1 that behaves as a broken or hostile shop: on every connection it reads the
// request, sends the script's pieces, each after its pause, and then holds the connection open
// without a word until it is destroyed (or closes it, when told to). Each connection has a thread
// of its own; the destructor ends them all.
class ScriptedServer {
public:
    struct Piece {
        // Counted from the end of the piece before, or from the end of the request headers for the
        // first one.
        std::chrono::milliseconds after{0};
        std::string bytes;
    };

    explicit ScriptedServer(std::vector<Piece> script, bool closeAtEnd = false)
        : script_(std::move(script)), closeAtEnd_(closeAtEnd) {
        listener_ = loopbackListener(128, port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // accept4 fails once the destructor shuts the listener down, and that ends this
                // thread.
                if (client < 0)
                    return;
                // Checking stopped_ and storing the client happen under one lock, so a connection
                // that arrives during shutdown is either in clients_ for the destructor to shut
                // down or closed here.
                std::lock_guard lock(mutex_);
                if (stopped_) {
                    ::close(client);
                    return;
                }
                clients_.push_back(client);
                threads_.emplace_back([this, client] { serve(client); });
            }
        });
    }

    // The order matters. Connections are shut down and waiting threads woken first, then the
    // listener, so that the acceptor returns. Only after the acceptor is joined can threads_ no
    // longer grow and be walked without the lock. The descriptors are closed last, so that their
    // numbers cannot be reused while a thread still works with them.
    ~ScriptedServer() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            for (int client : clients_)
                ::shutdown(client, SHUT_RDWR); // a send blocked on a paused reader returns
        }
        stop_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& thread : threads_)
            thread.join();
        for (int client : clients_)
            ::close(client);
    }

    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    int port = 0;
    // Connections whose whole script was sent.
    std::atomic<int> sentWhole{0};

private:
    void serve(int client) {
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the headers; a request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, std::size_t(got));
        }
        for (const Piece& piece : script_) {
            std::unique_lock lock(mutex_);
            // Returns true when the server is stopping, false when the pause has run out.
            if (stop_.wait_for(lock, piece.after, [this] { return stopped_; }))
                return;
            // send can block on a client that does not read, and the destructor needs this mutex
            // to shut that socket down.
            lock.unlock();
            for (std::size_t sent = 0; sent < piece.bytes.size();) {
                // send may take only part of the piece, hence the loop. MSG_NOSIGNAL turns a
                // closed connection into an error return instead of a SIGPIPE that would kill the
                // test program.
                const ssize_t n =
                    ::send(client, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += std::size_t(n);
            }
        }
        ++sentWhole;
        // Ending the sending side tells the client that no more will come; the descriptor itself
        // stays open until the destructor closes it.
        if (closeAtEnd_) {
            ::shutdown(client, SHUT_WR);
            return;
        }
        std::unique_lock lock(mutex_);
        stop_.wait(lock, [this] { return stopped_; });
    }

    // Never changes after construction, so the connection threads read it without the lock.
    const std::vector<Piece> script_;
    const bool closeAtEnd_;
    int listener_ = -1;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
};
