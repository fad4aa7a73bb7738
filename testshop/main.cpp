// xq-testshop: serves a generated WooCommerce shop on 127.0.0.1 until SIGINT or SIGTERM.

#include "TestShop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Returns 2 so that main can end with "return usage(argv[0])"; the help option drops that value
// and returns 0 instead.
int usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s [--port P] [--products N] [--orders M] [--seed S] [--latency-ms L]\n"
                 "          [--record-pages RESOURCE:COUNT]...\n"
                 "Serves a generated shop on 127.0.0.1 (port 0 picks a free one) until interrupted.\n"
                 "--record-pages answers every page of products, orders or coupons with COUNT minimal\n"
                 "records, whatever page size was asked for, and never ends the list (Fault::recordPage).\n",
                 argv0);
    return 2;
}

// Takes the whole text as one decimal number within min..max, both included. On failure out keeps
// its old value.
bool readNumber(const char* text, long long min, long long max, long long& out) {
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it, so a leftover value would look
    // like a failure.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // end == text means that no digits were found, and *end catches a tail: "80x" stops at the x
    // and is refused.
    if (errno || end == text || *end || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Held as long long so that the range checks come before the narrowing casts below; the upper
    // limits fit the types they are cast to.
    long long port = 0, products = 50, orders = 500, seed = 1, latency = 0;
    std::vector<std::pair<std::string, long long>> recordPages;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(argv[0]), 0;
        if (i + 1 >= argc)
            return usage(argv[0]);
        const char* value = argv[++i];
        // Stays false for an unknown option, which then ends in the same message as a bad value.
        bool ok = false;
        if (arg == "--port")
            ok = readNumber(value, 0, 65535, port);
        else if (arg == "--products")
            ok = readNumber(value, 0, 10000000, products);
        else if (arg == "--orders")
            ok = readNumber(value, 0, 100000000, orders);
        else if (arg == "--seed")
            ok = readNumber(value, 0, 0x7FFFFFFFFFFFFFFFll, seed);
        else if (arg == "--latency-ms")
            ok = readNumber(value, 0, 600000, latency);
        else if (arg == "--record-pages") {
            const std::string pages = value;
            const auto colon = pages.find(':');
            const std::string resource = pages.substr(0, colon);
            long long count = 0;
            // "orders:25" splits into "orders" and 25. Without a colon the first test fails, so
            // the pointer past npos is never formed.
            ok = colon != std::string::npos &&
                 (resource == "products" || resource == "orders" || resource == "coupons") &&
                 readNumber(pages.c_str() + colon + 1, 0, 10000000, count);
            if (ok)
                recordPages.emplace_back(resource, count);
        }
        if (!ok) {
            std::fprintf(stderr, "%s: bad option or value: %s %s\n", argv[0], arg.c_str(), value);
            return usage(argv[0]);
        }
    }

    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    xq::testshop::TestShop shop;
    if (!shop.start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%lld\n", argv[0], port);
        return 1;
    }
    // Links in the records name the port, so the shop is filled once it listens.
    shop.generate(static_cast<int>(products), static_cast<int>(orders), static_cast<uint64_t>(seed));
    const auto [ck, cs] = xq::testshop::TestShop::credentialsForSeed(static_cast<uint64_t>(seed));
    shop.setCredentials(ck, cs);
    shop.setLatency(std::chrono::milliseconds(latency));
    using xq::testshop::Fault;
    using xq::testshop::Route;
    // The pattern needs ? or & right before page=, so "?per_page=100" alone does not match. The
    // final true keeps the answer in force for later pages too.
    for (const auto& [resource, count] : recordPages)
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/" + resource).withQuery("[?&]page="),
                      Fault::recordPage(Fault::minimalRecord(resource), count), true);
    // Nobody reads the log of a long-running shop; keep memory flat.
    shop.setRequestLogEnabled(false);

    std::printf("listening on %s\n", shop.baseUrl().c_str());
    std::printf("consumer key: %s\n", ck.c_str());
    std::printf("consumer secret: %s\n", cs.c_str());
    // Stdout to a pipe is buffered in full; without the flush a reader would wait for these lines
    // while the process sleeps in sigwait.
    std::fflush(stdout);

    int sig = 0;
    // A stop signal that came after the mask was set is still pending and ends the wait at once.
    sigwait(&stopSignals, &sig);
    shop.stop();
    return 0;
}
