/*
 * Answers HTTP/1.x requests on a loopback socket, with one thread that accepts and a further
 * thread for each connection. start() binds, opens a wake pipe and launches acceptLoop(), which
 * hands accepted sockets to serve(); that parses requests out of a buffer, calls the handler and
 * sends the reply or acts out the failure it asks for. The threads share stopping_, which ends
 * their loops, and the connection list, guarded by connMutex_. stop() sets the flag, joins the
 * accept thread before the connection threads and closes the listening socket last, after which
 * start() may be called again.
 */
#include "HttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xq::testshop {

namespace {

// Tested before each further read, so the buffer can pass this by up to one 16 KiB read before the
// connection is dropped.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 256 * 1024 * 1024;
// An idle keep-alive connection is dropped after this long, as a real front server would.
constexpr int kIdleTimeoutMs = 30000;

// The size test comes first because std::equal with three iterators would otherwise read past the
// end of b. The casts matter too: tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

// A status without a case still needs some phrase to keep the status line well formed, hence the
// default.
const char* reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// send() may take just part of the data, so this loops until the rest is gone. MSG_NOSIGNAL turns
// a write to a closed peer into an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// The pointer refers into headers, so it lasts as long as the request and its list stay unchanged.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name))
            return &v;
    return nullptr;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
    stop();
}

// On a server that is already running this returns true without looking at the port argument.
bool HttpServer::start(uint16_t port) {
    if (listenFd_ >= 0)
        return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 512) != 0) {
        ::close(fd);
        return false;
    }
    // Port 0 lets the kernel choose, so the real number has to be read back from the bound socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    // listenFd_ doubles as the mark of a running server, so it is set once nothing before the
    // thread can fail, and before the thread that polls it begins.
    listenFd_ = fd;
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpServer::stop() {
    if (listenFd_ < 0)
        return;
    {
        // Setting the flag under the mutex keeps a waiter that has just tested it, but is not yet
        // asleep, from missing the notification.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    // One byte makes the pipe readable, so the accept thread leaves poll() at once instead of
    // after up to a second.
    char c = 1;
    [[maybe_unused]] auto w = ::write(wakePipe_[1], &c, 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    // The list is swapped out under the lock and joined outside it, because serve() takes
    // connMutex_ on its way out and would deadlock with a join made while holding it. The accept
    // thread is gone by now, so no connection can be added after the swap.
    std::list<std::unique_ptr<Connection>> conns;
    {
        std::lock_guard lock(connMutex_);
        for (auto& conn : connections_)
            if (conn->fd >= 0)
                ::shutdown(conn->fd, SHUT_RDWR);
        conns.swap(connections_);
    }
    for (auto& conn : conns)
        if (conn->thread.joinable())
            conn->thread.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    listenFd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
}

// The result is the predicate's value, so a stop that came before the call returns true without
// sleeping, and spurious wake-ups just go on waiting.
bool HttpServer::waitOrStop(std::chrono::milliseconds d) {
    std::unique_lock lock(stopMutex_);
    return stopCv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void HttpServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The one-second limit lets finished connections be reaped even when no client arrives.
        int r = ::poll(fds, 2, 1000);
        if (r < 0 && errno != EINTR)
            break;
        // Reap finished connections so a long-running shop does not pile up threads.
        {
            std::lock_guard lock(connMutex_);
            for (auto it = connections_.begin(); it != connections_.end();) {
                if ((*it)->done) {
                    (*it)->thread.join();
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (r <= 0 || stopping_ || !(fds[0].revents & POLLIN))
            continue;
        int cfd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0)
            continue;
        int one = 1;
        ::setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The Connection sits on the heap behind its unique_ptr, so raw stays valid when the
        // pointer moves into the list.
        std::lock_guard lock(connMutex_);
        auto conn = std::make_unique<Connection>();
        conn->fd = cfd;
        Connection* raw = conn.get();
        connections_.push_back(std::move(conn));
        raw->thread = std::thread([this, raw] { serve(raw); });
    }
}

// Runs one connection until it ends. Bytes read beyond the current request stay in buf, so
// pipelined requests are answered in order.
void HttpServer::serve(Connection* conn) {
    const int fd = conn->fd;
    std::string buf;
    bool keepAlive = true;

    // Reads more bytes into buf; false on end of stream, error, idle time-out or stop.
    auto readMore = [&]() -> bool {
        char chunk[16384];
        // Counts quiet time in 200 ms steps, so 150 empty polls reach the 30 s limit. It restarts
        // with each call, so the limit also applies to a client that pauses in the middle of a
        // request.
        int waited = 0;
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 200);
            if (r < 0 && errno != EINTR)
                return false;
            if (r <= 0) {
                waited += 200;
                if (waited >= kIdleTimeoutMs)
                    return false;
                continue;
            }
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            buf.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };

    while (keepAlive && !stopping_) {
        size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            if (buf.size() > kMaxHead || !readMore())
                goto done;
        }
        {
            HttpRequest req;
            // A view into buf: the parts are copied into req before the erase below makes it
            // invalid.
            std::string_view head(buf.data(), headEnd);
            size_t lineEnd = head.find("\r\n");
            std::string_view requestLine = head.substr(0, lineEnd);
            // The first and the last space bound the target, so inner spaces survive: "GET /a b
            // HTTP/1.1" has them at 3 and 8 and yields "/a b". A line with fewer than two spaces
            // ends the connection.
            size_t sp1 = requestLine.find(' ');
            size_t sp2 = requestLine.rfind(' ');
            if (sp1 == std::string_view::npos || sp2 == sp1)
                goto done;
            req.method = std::string(requestLine.substr(0, sp1));
            req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
            req.version = std::string(requestLine.substr(sp2 + 1));
            if (lineEnd != std::string_view::npos) {
                size_t pos = lineEnd + 2;
                while (pos < head.size()) {
                    size_t e = head.find("\r\n", pos);
                    // The last header line has no line break inside head, so it runs to the end.
                    if (e == std::string_view::npos)
                        e = head.size();
                    std::string_view line = head.substr(pos, e - pos);
                    size_t colon = line.find(':');
                    if (colon != std::string_view::npos)
                        req.headers.emplace_back(std::string(line.substr(0, colon)),
                                                 trim(line.substr(colon + 1)));
                    pos = e + 2;
                }
            }
            buf.erase(0, headEnd + 4);

            const std::string* connHeader = req.header("Connection");
            if (req.version == "HTTP/1.0")
                keepAlive = connHeader && iequals(*connHeader, "keep-alive");
            else
                keepAlive = !(connHeader && iequals(*connHeader, "close"));

            // The interim answer must go out before the body is read, since the client may hold
            // the body back until it sees it.
            if (const std::string* expect = req.header("Expect");
                expect && iequals(*expect, "100-continue")) {
                static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
                if (!sendAll(fd, cont, sizeof cont - 1))
                    goto done;
            }

            const std::string* te = req.header("Transfer-Encoding");
            if (te && te->find("chunked") != std::string::npos) {
                for (;;) {
                    size_t le;
                    while ((le = buf.find("\r\n")) == std::string::npos)
                        if (!readMore())
                            goto done;
                    // Parsing stops at the first character that is not a hex digit, so an
                    // extension after a semicolon is ignored: "1a;x" gives 26.
                    size_t size = std::strtoull(buf.substr(0, le).c_str(), nullptr, 16);
                    if (req.body.size() + size > kMaxBody)
                        goto done;
                    // A chunk takes its size line, a line break, the data and another line break:
                    // "5", break, "hello", break is 1 + 2 + 5 + 2 = 10 bytes.
                    while (buf.size() < le + 2 + size + 2)
                        if (!readMore())
                            goto done;
                    req.body.append(buf, le + 2, size);
                    buf.erase(0, le + 2 + size + 2);
                    if (size == 0)
                        break; // trailers are not supported; the last chunk ends it
                }
            } else if (const std::string* cl = req.header("Content-Length")) {
                size_t size = std::strtoull(cl->c_str(), nullptr, 10);
                if (size > kMaxBody)
                    goto done;
                while (buf.size() < size)
                    if (!readMore())
                        goto done;
                req.body = buf.substr(0, size);
                buf.erase(0, size);
            }

            // Runs on the connection's own thread, so the handler must cope with concurrent calls.
            HttpReply reply = handler_(req);
            if (reply.action == HttpReply::Action::Reset) {
                // Lingering with a zero time-out makes close() send a reset and discard unsent
                // data, instead of an orderly end.
                linger lg{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                goto done;
            }
            if (reply.action == HttpReply::Action::Close) {
                ::shutdown(fd, SHUT_RDWR);
                goto done;
            }
            std::string out =
                "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
            for (const auto& [k, v] : reply.headers)
                out += k + ": " + v + "\r\n";
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
            out += "\r\n";
            // Trickling takes precedence: this branch skips stallAfterHead. The wait comes before
            // each byte, the first included, so five bytes at 100 ms take about half a second.
            if (reply.trickleEvery.count() > 0 && req.method != "HEAD") {
                if (!sendAll(fd, out.data(), out.size()))
                    goto done;
                for (char byte : reply.body)
                    if (waitOrStop(reply.trickleEvery) || !sendAll(fd, &byte, 1))
                        goto done;
                continue;
            }
            if (reply.stallAfterHead.count() > 0) {
                if (!sendAll(fd, out.data(), out.size()))
                    goto done;
                if (waitOrStop(reply.stallAfterHead))
                    goto done;
                // The head is already sent; clearing it leaves just the body for the last send, or
                // nothing at all for HEAD.
                out.clear();
            }
            if (req.method != "HEAD")
                out += reply.body;
            if (!sendAll(fd, out.data(), out.size()))
                goto done;
        }
    }
// Closing and marking the descriptor under the lock keeps stop() from shutting down a number the
// system has already given to another socket.
done : {
    std::lock_guard lock(connMutex_);
    ::close(fd);
    conn->fd = -1;
}
    // Must stay after the block above: acceptLoop() joins done threads while holding connMutex_,
    // so setting it earlier could leave both waiting for each other.
    conn->done = true;
}

} // namespace xq::testshop
