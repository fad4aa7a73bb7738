// Download and decode costs of the client library against a running shop (xq-testshop):
//   bench_woo <serverUrl> <consumerKey> <consumerSecret> [rounds]
// Prints a Markdown section. Each download is measured in a child process of its own, so that its
// peak memory is not hidden by what an earlier measurement left in the heap.

#include "XQDecode.h"
#include "XQWoo.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"
#include "XQWooRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace xq;
using Clock = std::chrono::steady_clock;

namespace {

// Resident set of this process in kB: now ("VmRSS") or at its peak ("VmHWM").
long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

struct Measure {
    double seconds = 0;
    long baseKb = 0;
    long peakKb = 0;
    long records = 0;
    bool ok = false;
};

// Runs fn in a forked child and reports its time and the growth of its peak resident set.
template <class Fn> Measure inChild(Fn fn) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measure m;
        m.baseKb = statusKb("VmRSS");
        auto start = Clock::now();
        auto count = fn();
        m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        m.peakKb = statusKb("VmHWM");
        m.records = count.value_or(-1);
        m.ok = count.has_value();
        [[maybe_unused]] auto written = write(fds[1], &m, sizeof m);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    if (read(fds[0], &m, sizeof m) != sizeof m)
        m = {};
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

template <class Fn> double secondsFor(int rounds, Fn fn) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        fn();
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: bench_woo <serverUrl> <consumerKey> <consumerSecret> [rounds]\n";
        return 2;
    }
    const XQWoo woo("bench", "bench", argv[1], argv[2], argv[3], std::nullopt, std::nullopt);
    const int rounds = argc > 4 ? std::stoi(argv[4]) : 3;

    // The product with the most orders, from every order of the shop. The list is freed and its
    // memory handed back before the measurements, so that no child can reuse it unseen.
    size_t shopOrders = 0;
    std::map<int64_t, long> ordersPerProduct;
    {
        auto all = woo.orderList(std::nullopt);
        if (!all) {
            std::cerr << "bench_woo: the shop's orders could not be read\n";
            return 1;
        }
        shopOrders = all->size();
        for (const auto& order : *all) {
            std::map<int64_t, bool> named;
            if (order.line_items)
                for (const auto& item : *order.line_items)
                    if (item.product_id)
                        named[*item.product_id] = true;
            for (const auto& [id, _] : named)
                ++ordersPerProduct[id];
        }
    }
    malloc_trim(0);
    int64_t busiest = 0;
    long busiestOrders = -1;
    for (const auto& [id, count] : ordersPerProduct)
        if (count > busiestOrders) {
            busiest = id;
            busiestOrders = count;
        }

    Measure products, orders;
    for (int i = 0; i < rounds; ++i) {
        auto p = inChild([&]() -> std::optional<long> {
            auto list = woo.productList();
            return list ? std::optional<long>(long(list->size())) : std::nullopt;
        });
        auto o = inChild([&]() -> std::optional<long> {
            auto list = woo.orderList(busiest);
            return list ? std::optional<long>(long(list->size())) : std::nullopt;
        });
        if (i == 0 || p.seconds < products.seconds)
            products = p;
        if (i == 0 || o.seconds < orders.seconds)
            orders = o;
    }

    // One full orders page (the largest the API gives), decoded into records and only parsed.
    XQWooRequest pageRequest =
        XQWooRequest::get("/wp-json/wc/v3/orders", {{"", std::nullopt}, {"page", "1"}, {"per_page", "100"}});
    pageRequest.timeoutSeconds = 180;
    XQWooAnswer pageAnswer = pageRequest.send(woo);
    std::optional<std::string> page;
    if (pageAnswer.isDecoded())
        page = std::move(pageAnswer.body);
    if (!page) {
        std::cerr << "bench_woo: no orders page\n";
        return 1;
    }
    // The two steps take turns, each round starting with the other one, so that a change of the
    // machine's load hits both alike; their ratio is taken round by round.
    const int decodeRounds = 200;
    size_t decoded = 0;
    size_t parsed = 0;
    const auto decodeOnce = [&] {
        auto list = xq::decode<std::vector<XQWooOrder>>(*page);
        decoded += list ? list->size() : 0;
    };
    const auto parseOnce = [&] { parsed += nlohmann::json::parse(*page).size(); };
    decodeOnce();
    parseOnce();
    decoded = 0;
    std::vector<double> decodeTimes, parseTimes;
    for (int i = 0; i < decodeRounds; ++i) {
        if (i % 2 == 0) {
            decodeTimes.push_back(secondsFor(1, decodeOnce));
            parseTimes.push_back(secondsFor(1, parseOnce));
        } else {
            parseTimes.push_back(secondsFor(1, parseOnce));
            decodeTimes.push_back(secondsFor(1, decodeOnce));
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> ratios;
    for (int i = 0; i < decodeRounds; ++i)
        ratios.push_back(decodeTimes[size_t(i)] / parseTimes[size_t(i)]);
    const double decodeSeconds = median(decodeTimes);
    const double parseSeconds = median(parseTimes);
    const auto [lowRatio, highRatio] = std::minmax_element(ratios.begin(), ratios.end());
    const double mb = double(page->size()) / 1e6;

    // Pages of 25 products and of the server's default 10 orders, plus the empty last page.
    auto row = [](const char* what, const Measure& m, long pageSize) {
        const long requests = m.records / pageSize + 1;
        std::ostringstream out;
        out.setf(std::ios::fixed);
        out.precision(3);
        out << "| " << what << " | " << (m.ok ? std::to_string(m.records) : std::string("failed")) << " | "
            << requests << " | " << m.seconds << " s | " << m.seconds / requests * 1e3 << " ms | "
            << (m.peakKb - m.baseKb) / 1024.0 << " MB | " << m.peakKb / 1024.0 << " MB |\n";
        return out.str();
    };
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << "Shop: " << shopOrders << " orders over " << ordersPerProduct.size()
        << " products; busiest product " << busiest << " with " << busiestOrders
        << " orders. Machine: " << std::thread::hardware_concurrency() << " cores. Best of " << rounds
        << " runs, each in a fresh process.\n\n";
    out << "| operation | records | requests | time | per request | peak memory growth | process peak |\n"
        << "|---|---|---|---|---|---|---|\n";
    out << row("`productList()`", products, 25);
    out << row("`orderList(forProduct:)`, busiest product", orders, 10);
    out << "\nDecoding one orders page of " << (page->size() / 1024) << " KiB (" << (decoded / decodeRounds)
        << " orders), median of " << decodeRounds
        << " runs after one warm-up, the two steps taking turns (each run starting with the other):\n\n";
    out << "| step | time per page | throughput |\n|---|---|---|\n";
    out.precision(3);
    out << "| `nlohmann::json::parse` only | " << parseSeconds * 1e3 << " ms | " << mb / parseSeconds
        << " MB/s |\n";
    out << "| parse and decode into `XQWooOrder` | " << decodeSeconds * 1e3 << " ms | " << mb / decodeSeconds
        << " MB/s |\n";
    out.precision(2);
    out << "\nParse and decode over parse alone, run by run: median " << median(ratios) << "×, from "
        << *lowRatio << "× to " << *highRatio << "×.\n";
    std::cout << out.str();
    return (products.ok && orders.ok && parsed > 0) ? 0 : 1;
}
