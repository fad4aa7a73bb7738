/*
 * Gives the tests their ways to reach a shop on the loopback address: HTTP clients with or without
 * the consumer pair, and an exchange of raw bytes. The authenticated client builds on the plain
 * one and adds a Basic header made from the pair the shop holds at that moment, so credentials
 * must be set before it is created.
 */
#include "ShopClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xq::testshop::test {

std::string basicAuth(const std::string& user, const std::string& password) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    size_t i = 0;
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "a:b" gives 24, 19,
    // 41, 34, which is "YTpi".
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One or two bytes left over are padded with zero bits, and = fills the group up to four
    // characters.
    if (i + 1 == in.size()) {
        const uint32_t v = uint8_t(in[i]) << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return "Basic " + out;
}

httplib::Client plainClient(const TestShop& shop) {
    httplib::Client c("127.0.0.1", shop.port());
    // Ten seconds without data end a read, so a shop that hangs fails the test instead of blocking
    // it.
    c.set_read_timeout(10, 0);
    return c;
}

httplib::Client authedClient(const TestShop& shop) {
    httplib::Client c = plainClient(shop);
    c.set_default_headers({{"Authorization", basicAuth(shop.consumerKey(), shop.consumerSecret())}});
    return c;
}

std::string rawExchange(uint16_t port, const std::string& request, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // A marker text, since "" already stands for a connection closed without an answer.
        return "<connect failed>";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time-out starts anew for each chunk, so it limits the silence between bytes and not
        // the whole exchange.
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

} // namespace xq::testshop::test
