// Peak memory of whole-list downloads from a shop whose pages hold far more records than asked for,
// or never end: the pages of minimal records that once took gigabytes.
//   bench_woo_pages [rounds]
// Starts a local test shop in a process of its own, then runs each case in a fresh child process
// and reports the child's peak resident set (VmHWM) as tab-separated lines:
//   case <TAB> outcome <TAB> pages asked <TAB> seconds <TAB> peak MiB <TAB> start MiB
// (bench/woo/pages.sh turns two such runs, before and after a change, into a table). The program
// uses only what the client library had before the change too (XQWoo::productPages, orderPages,
// XQWooPaging's budget), so the same source builds against either. Every child has an address-space
// limit (XQ_BENCH_LIMIT_GIB, 6 unless set), so a case that would take more fails there instead of
// taking the machine's memory.

#include "TestShop.h"
#include "XQWoo.h"
#include "XQWooPaging.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using xq::testshop::Fault;
using xq::testshop::Json;
using xq::testshop::Route;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kMinimalProducts = 240000; // {"id":N,"name":"","images":[]}: 8.9 MB a page
constexpr int64_t kMinimalOrders = 490000;   // {"id":N}: 6.9 MB a page
constexpr const char* kKey = "ck_0123456789abcdef0123456789abcdef01234567";
constexpr const char* kSecret = "cs_0123456789abcdef0123456789abcdef01234567";

long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The shop, in a child process of its own: products answer every page with minimal products;
// the orders of products 1 and 3 to 6 with pages of half a million minimal orders, those of
// products 2 and 7 to 9 with pages of exactly 100 that never end. Returns the shop's address.
std::string startShop(pid_t& shopPid) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    shopPid = fork();
    if (shopPid == 0) {
        close(fds[0]);
        xq::testshop::TestShop shop;
        if (!shop.start())
            _exit(1);
        shop.setCredentials(kKey, kSecret);
        shop.setRequestLogEnabled(false);
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products").withQuery("[?&]page="),
                      Fault::recordPage(Fault::minimalRecord("products"), kMinimalProducts), true);
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders").withQuery("[?&]product=[2789](&|$)"),
                      Fault::recordPage(Fault::minimalRecord("orders"), 100), true);
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders").withQuery("[?&]product=[13456](&|$)"),
                      Fault::recordPage(Fault::minimalRecord("orders"), kMinimalOrders), true);
        const std::string url = shop.baseUrl();
        [[maybe_unused]] auto written = write(fds[1], url.data(), url.size());
        close(fds[1]);
        pause(); // until the parent ends it
        _exit(0);
    }
    close(fds[1]);
    char buffer[256] = {};
    const ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    return got > 0 ? std::string(buffer, std::size_t(got)) : std::string();
}

struct Outcome {
    char text[200] = {};
    long pages = 0;
    double seconds = 0;
    long peakKb = 0;
    long startKb = 0;
};

// How one list download ended: its records, or why it gave none.
template <class Record> std::string outcomeOf(const XQWooPages<Record>& pages) {
    if (pages.records)
        return std::to_string(pages.records->size()) + " records";
    return pages.lastAnswer.reason.empty() ? std::string("failed") : pages.lastAnswer.reason;
}

// Runs the case in a fresh child process under the address-space limit.
Outcome inChild(const std::function<std::pair<std::string, long>()>& run) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const char* gib = std::getenv("XQ_BENCH_LIMIT_GIB");
        const rlim_t limit = rlim_t(gib ? std::atol(gib) : 6) << 30;
        const rlimit as{limit, limit};
        setrlimit(RLIMIT_AS, &as);
        Outcome outcome;
        outcome.startKb = statusKb("VmRSS");
        const auto start = Clock::now();
        std::string text;
        try {
            auto [what, pages] = run();
            text = what;
            outcome.pages = pages;
        } catch (const std::bad_alloc&) {
            text = "out of memory at the address-space limit";
        }
        outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        outcome.peakKb = statusKb("VmHWM");
        std::strncpy(outcome.text, text.c_str(), sizeof outcome.text - 1);
        [[maybe_unused]] auto written = write(fds[1], &outcome, sizeof outcome);
        _exit(0);
    }
    close(fds[1]);
    Outcome outcome;
    const ssize_t got = read(fds[0], &outcome, sizeof outcome);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof outcome)) {
        outcome = {};
        std::snprintf(outcome.text, sizeof outcome.text, "ended by %s",
                      WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "an error");
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    pid_t shopPid = 0;
    const std::string url = startShop(shopPid);
    if (url.empty()) {
        std::cerr << "bench_woo_pages: the shop did not start\n";
        return 1;
    }
    const XQWoo woo("bench", "bench", url, kKey, kSecret, std::nullopt, std::nullopt);
    const auto withBudget = [](std::size_t bytes) {
        XQWooPaging::setBudgetBytes(bytes);
        return XQWooPaging{};
    };
    const auto orders = [&](int64_t product, std::size_t budget) {
        return [&woo, withBudget, product, budget]() -> std::pair<std::string, long> {
            auto pages = woo.orderPages(product, {}, withBudget(budget));
            return {outcomeOf(pages), long(pages.failedPage ? pages.failedPage : 0)};
        };
    };
    // Four products' orders at once, as the products screen and the e-mail collection can ask for
    // them, each on its own thread; the outcome says how many lists ended how.
    const auto atOnce = [&](std::vector<int64_t> products) {
        return [&woo, products]() -> std::pair<std::string, long> {
            XQWooPaging::setBudgetBytes(XQWooPaging::defaultBudgetBytes);
            std::vector<std::string> outcomes(products.size());
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < products.size(); ++i)
                threads.emplace_back([&, i] {
                    try {
                        outcomes[i] = outcomeOf(woo.orderPages(products[i], {}, XQWooPaging{}));
                    } catch (const std::bad_alloc&) {
                        outcomes[i] = "out of memory at the address-space limit";
                    }
                });
            for (auto& thread : threads)
                thread.join();
            std::map<std::string, int> counts;
            for (const auto& outcome : outcomes)
                ++counts[outcome];
            std::string summary;
            for (const auto& [outcome, count] : counts)
                summary += (summary.empty() ? "" : "; ") + std::to_string(count) + " × " + outcome;
            return {summary, 0};
        };
    };
    constexpr std::size_t mib = std::size_t(1) << 20;
    const std::size_t defaultBudget = XQWooPaging::defaultBudgetBytes;
    const std::vector<std::pair<std::string, std::function<std::pair<std::string, long>()>>> cases = {
        {"products-minimal-default",
         [&]() -> std::pair<std::string, long> {
             auto pages = woo.productPages({}, withBudget(defaultBudget));
             return {outcomeOf(pages), long(pages.failedPage)};
         }},
        {"orders-minimal-4", orders(1, 4 * mib)},
        {"orders-minimal-8", orders(1, 8 * mib)},
        {"orders-minimal-16", orders(1, 16 * mib)},
        {"orders-minimal-default", orders(1, defaultBudget)},
        {"orders-minimal-4-at-once", atOnce({3, 4, 5, 6})},
        {"orders-100-endless-default", orders(2, defaultBudget)},
        {"orders-100-endless-4-at-once", atOnce({2, 7, 8, 9})},
    };
    for (int round = 0; round < rounds; ++round)
        for (const auto& [name, run] : cases) {
            const Outcome o = inChild(run);
            std::printf("%s\t%s\t%ld\t%.2f\t%.1f\t%.1f\n", name.c_str(), o.text, o.pages, o.seconds,
                        double(o.peakKb) / 1024.0, double(o.startKb) / 1024.0);
            std::fflush(stdout);
        }
    kill(shopPid, SIGTERM);
    waitpid(shopPid, nullptr, 0);
    return 0;
}
