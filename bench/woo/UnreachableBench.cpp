// How long a shop that answers takes to show its products while other shops of the same process
// do not answer: a shop behind a dead VPN, a firewall that drops, a host in maintenance.
//
//   bench_woo_unreachable [counts=0,4,16,64] [runs=3] [cap seconds=30]
//
// The program starts the local test shop (100 products, four pages) and a listener on 127.0.0.1
// that accepts every connection, reads what comes and never answers. Each case runs in a fresh
// child process (this program again, with --case): it makes one `XQWooStore` per unreachable shop
// at the listener's address, as the window makes a shop's store, then the store of the test shop,
// selected as the window selects the shop it shows (its requests in the high line), and times from that
// store's making to its productsDownloadEnded() (the products shown), at most the cap ("> 30 s"). Meanwhile
// it reads /proc/self/status every 20 ms: the most threads and the most resident memory (VmRSS) the process
// held, and its peak at the end (VmHWM). Each count runs with every core the program may use and on one core
// only (its first), the cases taking turns within a run. The child ends with _exit once it has written its
// line, so that transfers still waiting on the listener never hold the run; the parent ends a child that has
// not written within the cap and ten seconds. Prints a Markdown table: the median of the runs for each case.

#include "TestShop.h"
#include "XQWoo.h"
#include "XQWooRequest.h"
#include "XQWooStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kProducts = 100;

long statusValue(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// ---- the child: one case ----

int runCase(int argc, char** argv) {
    // --case <shop url> <key> <secret> <listener url> <unreachable shops> <cap seconds>
    if (argc < 8)
        return 2;
    const std::string shopUrl = argv[2], key = argv[3], secret = argv[4], deadUrl = argv[5];
    const int unreachable = std::atoi(argv[6]);
    const int capSeconds = std::atoi(argv[7]);
    QCoreApplication app(argc, argv);

    long mostThreads = 0, mostRssKb = 0;
    const auto sample = [&] {
        mostThreads = std::max(mostThreads, statusValue("Threads"));
        mostRssKb = std::max(mostRssKb, statusValue("VmRSS"));
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(20);

    std::vector<std::shared_ptr<XQWooStore>> stores;
    for (int i = 0; i < unreachable; ++i)
        stores.push_back(
            XQWooStore::create(XQWoo("unreachable-" + std::to_string(i), "Unreachable " + std::to_string(i),
                                     deadUrl, key, secret, std::nullopt, std::nullopt)));
    xq::woo::setSelectedShop("answering");
    QElapsedTimer clock;
    clock.start();
    double arrivedMs = -1;
    std::string outcome = "capped";
    auto shop =
        XQWooStore::create(XQWoo("answering", "Answering", shopUrl, key, secret, std::nullopt, std::nullopt));
    QObject::connect(shop.get(), &XQWooStore::productsDownloadEnded, &app, [&] {
        arrivedMs = double(clock.nsecsElapsed()) / 1e6;
        outcome = std::to_string(shop->productList().size()) + " products";
        app.quit();
    });
    QObject::connect(shop.get(), &XQWooStore::productsDownloadFailed, &app, [&](const QString& reason) {
        outcome = "failed: " + reason.toStdString();
        app.quit();
    });
    QTimer::singleShot(capSeconds * 1000, &app, [&] { app.quit(); });
    app.exec();
    sample();
    for (char& c : outcome)
        if (c == '\t' || c == '\n')
            c = ' ';
    std::printf("%.1f\t%ld\t%ld\t%ld\t%ld\t%s\n", arrivedMs, mostThreads, statusValue("Threads"), mostRssKb,
                statusValue("VmHWM"), outcome.c_str());
    std::fflush(stdout);
    _exit(0);
}

// ---- the parent ----

// Accepts every connection on 127.0.0.1 and never answers: reads and drops what comes, closes a
// connection the other side closed.
class SilentListener {
public:
    bool start() {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_socket < 0 || pipe2(m_stop, O_CLOEXEC) != 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_socket, 1024) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    ~SilentListener() {
        if (m_thread.joinable()) {
            [[maybe_unused]] auto written = write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_socket, m_stop[0], m_stop[1]})
            if (fd >= 0)
                close(fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    long accepted() const { return m_accepted; }

private:
    void serve() {
        std::vector<int> open;
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
            for (int fd : open)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int fd = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    open.push_back(fd);
                    ++m_accepted;
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buffer[4096];
                if (read(fds[i].fd, buffer, sizeof buffer) <= 0) {
                    close(fds[i].fd);
                    open.erase(std::find(open.begin(), open.end(), fds[i].fd));
                }
            }
        }
        for (int fd : open)
            close(fd);
    }

    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<long> m_accepted{0};
};

struct Result {
    std::optional<double> ms; // nothing: not within the cap
    long mostThreads = 0;
    long threadsAtEnd = 0;
    long mostRssKb = 0;
    long peakKb = 0;
    std::string outcome;
};

Result runChild(const std::vector<std::string>& arguments, std::optional<int> cpu, int capSeconds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {std::nullopt, 0, 0, 0, 0, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (cpu) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(*cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(capSeconds + 10);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd in{fds[0], POLLIN, 0};
        if (poll(&in, 1, int(left.count())) <= 0)
            break;
        char buffer[512];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    Result result;
    std::istringstream line(text);
    double ms = -1;
    if (!(line >> ms >> result.mostThreads >> result.threadsAtEnd >> result.mostRssKb >> result.peakKb)) {
        result.outcome = "no answer from the case";
        return result;
    }
    std::getline(line >> std::ws, result.outcome);
    if (ms >= 0)
        result.ms = ms;
    return result;
}

template <class T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverages() {
    std::ifstream load("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    load >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", one, five, fifteen);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--case") == 0)
        return runCase(argc, argv);

    std::vector<int> counts;
    {
        std::istringstream list(argc > 1 ? argv[1] : "0,4,16,64");
        std::string item;
        while (std::getline(list, item, ','))
            counts.push_back(std::clamp(std::atoi(item.c_str()), 0, 1000));
    }
    const int runs = std::clamp(argc > 2 ? std::atoi(argv[2]) : 3, 1, 50);
    const int capSeconds = std::clamp(argc > 3 ? std::atoi(argv[3]) : 30, 1, 600);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int cores = CPU_COUNT(&allowed);
    int firstCpu = 0;
    while (firstCpu < CPU_SETSIZE && !CPU_ISSET(firstCpu, &allowed))
        ++firstCpu;

    xq::testshop::TestShop shop;
    if (!shop.start()) {
        std::fprintf(stderr, "bench_woo_unreachable: the test shop did not start\n");
        return 1;
    }
    shop.setRequestLogEnabled(false);
    shop.generate(kProducts, 200, 1);
    const auto [key, secret] = xq::testshop::TestShop::credentialsForSeed(7);
    shop.setCredentials(key, secret);
    SilentListener listener;
    if (!listener.start()) {
        std::fprintf(stderr, "bench_woo_unreachable: the listener did not start\n");
        return 1;
    }

    struct Case {
        int count;
        std::optional<int> cpu;
        std::vector<Result> results;
    };
    std::vector<Case> cases;
    for (std::optional<int> cpu : {std::optional<int>(), std::optional<int>(firstCpu)})
        for (int count : counts)
            cases.push_back({count, cpu, {}});

    const std::string startLoad = loadAverages();
    for (int run = 0; run < runs; ++run)
        for (Case& c : cases) {
            c.results.push_back(runChild({argv[0], "--case", shop.baseUrl(), key, secret, listener.url(),
                                          std::to_string(c.count), std::to_string(capSeconds)},
                                         c.cpu, capSeconds));
            const Result& r = c.results.back();
            std::fprintf(stderr, "run %d, %d unreachable, %s: %.1f ms (-1: not within the cap), %s\n",
                         run + 1, c.count, c.cpu ? "one core" : "all cores", r.ms.value_or(-1),
                         r.outcome.c_str());
        }

    std::printf("Machine: %d cores for the program; the one-core cases on CPU %d. Load averages (1, 5, 15 "
                "minutes) %s at the start and %s at the end. %d product(s) at the test shop; each case the "
                "median of %d run(s), cap %d s.\n\n",
                cores, firstCpu, startLoad.c_str(), loadAverages().c_str(), kProducts, runs, capSeconds);
    std::printf("| unreachable shops | cores | products shown after | × none | runs (ms) | most threads | "
                "most VmRSS MiB | VmHWM MiB | outcome |\n|---:|---|---:|---:|---|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        std::vector<double> times;
        std::string byRun;
        bool capped = false;
        for (const Result& r : c.results) {
            times.push_back(r.ms.value_or(1e12));
            capped = capped || !r.ms;
            char one[32];
            if (r.ms)
                std::snprintf(one, sizeof one, "%.0f", *r.ms);
            else
                std::snprintf(one, sizeof one, ">%d000", capSeconds);
            byRun += (byRun.empty() ? "" : " ") + std::string(one);
        }
        const double time = median(times);
        // The same core setting without unreachable shops.
        std::optional<double> none;
        for (const Case& other : cases)
            if (other.count == 0 && other.cpu == c.cpu) {
                std::vector<double> base;
                for (const Result& r : other.results)
                    base.push_back(r.ms.value_or(1e12));
                if (median(base) < 1e12)
                    none = median(base);
            }
        char shown[32], ratio[32];
        if (time < 1e12)
            std::snprintf(shown, sizeof shown, "%.1f ms", time);
        else
            std::snprintf(shown, sizeof shown, "> %d s", capSeconds);
        if (time < 1e12 && none)
            std::snprintf(ratio, sizeof ratio, "%.2f", time / *none);
        else if (none)
            std::snprintf(ratio, sizeof ratio, "> %.0f", capSeconds * 1000.0 / *none);
        else
            std::snprintf(ratio, sizeof ratio, "—");
        std::vector<long> threads, rss, peak;
        for (const Result& r : c.results) {
            threads.push_back(r.mostThreads);
            rss.push_back(r.mostRssKb);
            peak.push_back(r.peakKb);
        }
        const Result& last = c.results.back();
        std::printf("| %d | %s | %s | %s | %s | %ld | %.1f | %.1f | %s |\n", c.count, c.cpu ? "one" : "all",
                    shown, ratio, byRun.c_str(), median(threads), median(rss) / 1024.0, median(peak) / 1024.0,
                    capped && last.ms ? "some runs capped" : last.outcome.c_str());
    }
    std::printf("\nThe listener took %ld connection(s) in all.\n", listener.accepted());
    return 0;
}
