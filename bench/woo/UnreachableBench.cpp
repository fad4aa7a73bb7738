// How long a shop that answers takes to show its products while other shops of the same process
// do not answer, or answer as broken or hostile shops do: a shop behind a dead VPN, a firewall
// that drops, a host in maintenance, one that trickles, one whose page claims 1 GiB and stops, a
// gzip bomb.
//
//   bench_woo_unreachable [--busy N] [counts=0,4,16,64,256] [runs=3] [cap seconds=30] [kinds=silent]
//
// --busy N runs every case beside N busy loops on each core the program may use (a process of its
// own, each loop held to its core, as a build keeps a laptop busy): the rows say "quiet" without it
// and "N busy a core" with it.
//
// kinds, a comma list: silent (takes the connection, never answers), trickle (answers 200 and then
// one byte a second), fill (a page that claims 1 GiB, 17 MiB of it, then silence), gzip (a 2 MiB
// gzip body that inflates to 2 GiB, then silence).
//
// The program starts the local test shop (100 products, four pages) and a listener on 127.0.0.1
// that plays the other shops. Each case runs in a fresh child process (this program again, with
// --case): it makes one `XQWooStore` per other shop at the listener's address, as the window makes
// a shop's store, waits until the listener holds every one of their connections (for fill and gzip
// then one more second, for their bytes to come), then makes the store of the test shop, selected
// as the window selects the shop it shows (its requests in the high line), and times from that
// store's making to its productsDownloadEnded() (the products shown), at most the cap ("> 30 s").
// Meanwhile it reads /proc/self/status every 20 ms: the most threads and the most resident memory
// (VmRSS) the process held, and its peak at the end (VmHWM), beside the most the answers' budget
// counted at once (XQNet::answerBytes().mostHeld); the CPU time the process took while it waited
// with every connection open (one second, before the test shop's store); and where the CPU time of
// the timed part went: the case's network thread (XQNet's), the rest of the case (its pool, its
// main thread), and this program, which plays the test shop and the other shops (the servers). Each
// count runs with every core the program may use and on one core only (its first): then every
// process of the case is on that core, the case, the test shop and the listener (this program's
// threads are moved there for the case and back after it), the cases taking turns within a run.
// "× none" is a case's time over that of the case without other shops run among the same kind's
// cases, on the same cores. The child ends with _exit once it has written its line, so that
// transfers still waiting on the listener never hold the run; the parent ends a child that has
// not written within the cap and ten seconds. Prints a Markdown table: the median of the runs for
// each case.

#include "GzipOfZeros.h"
#include "TestShop.h"
#include "XQNet.h"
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
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using xq::test::gzipOfZeros;

namespace {

constexpr int kProducts = 100;

// What the listener tells the cases, in memory both processes map: how many connections it holds now.
struct ListenerCounts {
    std::atomic<long> open{0};
    std::atomic<long> accepted{0};
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time (ns) each thread of the process took so far, by thread id, and whether it is the
// network's thread (named "XQNet").
struct ThreadTimes {
    std::vector<std::pair<long, long long>> byThread;
    long networkThread = -1;
};

ThreadTimes threadTimes(long pid) {
    ThreadTimes times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return times;
    while (const dirent* task = readdir(folder)) {
        const long tid = std::atol(task->d_name);
        if (tid <= 0)
            continue;
        std::ifstream schedstat(tasks + "/" + task->d_name + "/schedstat");
        long long ns = 0;
        if (!(schedstat >> ns))
            continue;
        times.byThread.emplace_back(tid, ns);
        std::ifstream comm(tasks + "/" + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "XQNet")
            times.networkThread = tid;
    }
    closedir(folder);
    return times;
}

// What the threads took between two readings, in ms: all of them and the network thread's.
std::pair<double, double> cpuBetween(const ThreadTimes& before, const ThreadTimes& after) {
    double all = 0, network = 0;
    for (const auto& [tid, ns] : after.byThread) {
        long long was = 0;
        for (const auto& [oldTid, oldNs] : before.byThread)
            if (oldTid == tid)
                was = oldNs;
        const double ms = double(ns - was) / 1e6;
        all += ms;
        if (tid == after.networkThread)
            network += ms;
    }
    return {all, network};
}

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
    // --case <shop url> <key> <secret> <listener url> <other shops> <cap seconds> <counts fd> <settle ms>
    //        <servers' pid>
    if (argc < 11)
        return 2;
    const long serversPid = std::atol(argv[10]);
    const std::string shopUrl = argv[2], key = argv[3], secret = argv[4], deadUrl = argv[5];
    const int unreachable = std::atoi(argv[6]);
    const int capSeconds = std::atoi(argv[7]);
    const int countsFd = std::atoi(argv[8]);
    const int settleMs = std::atoi(argv[9]);
    auto* counts = static_cast<ListenerCounts*>(
        mmap(nullptr, sizeof(ListenerCounts), PROT_READ | PROT_WRITE, MAP_SHARED, countsFd, 0));
    if (counts == MAP_FAILED)
        return 2;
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
    // Every other shop's connection open (and, for those that send, their bytes come) first.
    const auto openBy = std::chrono::steady_clock::now() + std::chrono::seconds(capSeconds);
    while (counts->open.load() < unreachable && std::chrono::steady_clock::now() < openBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long openNow = counts->open.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    // What the open connections cost while nothing else runs.
    const double idleCpuBefore = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleCpu = cpuSeconds() - idleCpuBefore;
    const ThreadTimes caseBefore = threadTimes(getpid()), serversBefore = threadTimes(serversPid);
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
    const auto [caseCpu, networkCpu] = cpuBetween(caseBefore, threadTimes(getpid()));
    const double serversCpu = cpuBetween(serversBefore, threadTimes(serversPid)).first;
    sample();
    for (char& c : outcome)
        if (c == '\t' || c == '\n')
            c = ' ';
    std::printf("%.1f\t%ld\t%ld\t%ld\t%ld\t%ld\t%.4f\t%ld\t%.1f\t%.1f\t%.1f\t%s\n", arrivedMs, mostThreads,
                statusValue("Threads"), mostRssKb, statusValue("VmHWM"), openNow, idleCpu,
                long(xq::XQNet::answerBytes().mostHeld / 1024), networkCpu, caseCpu - networkCpu, serversCpu,
                outcome.c_str());
    std::fflush(stdout);
    _exit(0);
}

// ---- the parent ----

// Accepts every connection on 127.0.0.1 and plays a shop of one kind on it: reads the request,
// then sends nothing (silent), a header and a byte a second (trickle), or a header and bytes then
// nothing (fill, gzip); closes a connection the other side closed. Tells how many it holds through
// counts, in memory shared with the cases.
class OtherShops {
public:
    enum class Kind { silent, trickle, fill, gzip };

    bool start() {
        m_countsFd = memfd_create("listener-counts", 0); // inherited by the cases
        if (m_countsFd < 0 || ftruncate(m_countsFd, sizeof(ListenerCounts)) != 0)
            return false;
        void* shared =
            mmap(nullptr, sizeof(ListenerCounts), PROT_READ | PROT_WRITE, MAP_SHARED, m_countsFd, 0);
        if (shared == MAP_FAILED)
            return false;
        m_counts = new (shared) ListenerCounts;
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
    ~OtherShops() {
        if (m_thread.joinable()) {
            [[maybe_unused]] auto written = write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_socket, m_stop[0], m_stop[1], m_countsFd})
            if (fd >= 0)
                close(fd);
    }
    // What the next connections get (between cases, once the last case's connections are closed).
    void play(Kind kind) {
        std::lock_guard lock(m_mutex);
        m_kind = kind;
        if (kind == Kind::fill && m_fillPage.empty())
            m_fillPage = header(std::size_t(1) << 30, "") + std::string(std::size_t(17) << 20, ' ');
        if (kind == Kind::gzip && m_bomb.empty()) {
            const std::string body = gzipOfZeros(std::size_t(2) << 30);
            m_bomb = header(body.size(), "Content-Encoding: gzip\r\n") + body;
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    long accepted() const { return m_counts->accepted; }
    long open() const { return m_counts->open; }
    int countsFd() const { return m_countsFd; }

private:
    static std::string header(std::size_t length, const std::string& more) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + more +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    struct Connection {
        int fd = -1;
        std::string request;
        bool answering = false;
        const std::string* answer = nullptr; // what it sends at once, from `sent` on
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point nextTrickle{};
    };

    void serve() {
        std::vector<Connection> open;
        const std::string trickleHeader = header(1'000'000, "");
        for (;;) {
            Kind kind;
            {
                std::lock_guard lock(m_mutex);
                kind = m_kind;
            }
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
            for (const Connection& c : open) {
                const bool pending = c.answer && c.sent < c.answer->size();
                fds.push_back({c.fd, short(POLLIN | (pending ? POLLOUT : 0)), 0});
            }
            if (poll(fds.data(), fds.size(), kind == Kind::trickle ? 100 : 1000) < 0 && errno != EINTR)
                break;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int fd = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    open.emplace_back().fd = fd;
                    ++m_counts->accepted;
                    ++m_counts->open;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            std::vector<int> closed;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                Connection& c = open[i - 2];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buffer[4096];
                    const ssize_t got = read(c.fd, buffer, sizeof buffer);
                    if (got <= 0 && !(got < 0 && errno == EAGAIN)) {
                        closed.push_back(c.fd);
                        continue;
                    }
                    if (got > 0 && !c.answering) {
                        c.request.append(buffer, size_t(got));
                        if (c.request.find("\r\n\r\n") != std::string::npos) {
                            c.answering = true;
                            if (kind == Kind::trickle)
                                c.answer = &trickleHeader;
                            else if (kind == Kind::fill)
                                c.answer = &m_fillPage;
                            else if (kind == Kind::gzip)
                                c.answer = &m_bomb;
                            c.nextTrickle = now + std::chrono::seconds(1);
                        }
                    }
                }
                if (c.answer && c.sent < c.answer->size()) {
                    const ssize_t n =
                        send(c.fd, c.answer->data() + c.sent, c.answer->size() - c.sent, MSG_NOSIGNAL);
                    if (n > 0)
                        c.sent += size_t(n);
                } else if (kind == Kind::trickle && c.answering && now >= c.nextTrickle) {
                    [[maybe_unused]] auto n = send(c.fd, " ", 1, MSG_NOSIGNAL);
                    c.nextTrickle = now + std::chrono::seconds(1);
                }
            }
            for (int fd : closed) {
                close(fd);
                open.erase(
                    std::find_if(open.begin(), open.end(), [fd](const Connection& c) { return c.fd == fd; }));
                --m_counts->open;
            }
        }
        for (const Connection& c : open)
            close(c.fd);
    }

    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    int m_countsFd = -1;
    ListenerCounts* m_counts = nullptr;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    Kind m_kind = Kind::silent;
    std::string m_fillPage, m_bomb;
};

struct Result {
    std::optional<double> ms; // nothing: not within the cap
    long mostThreads = 0;
    long threadsAtEnd = 0;
    long mostRssKb = 0;
    long peakKb = 0;
    long openBefore = 0; // the other shops' connections open when the test shop's store was made
    double idleCpu = 0;  // CPU seconds in the second before, every connection open
    long answersKb = 0;  // the most the answers' budget counted at once (XQNet::answerBytes)
    // CPU ms while timed: the case's network thread, the rest of the case, the servers.
    double networkCpuMs = 0, restCpuMs = 0, serversCpuMs = 0;
    std::string outcome;
};

Result runChild(const std::vector<std::string>& arguments, std::optional<int> cpu, int capSeconds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {std::nullopt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "no pipe"};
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
        // XQ_BENCH_CHILD_WRAPPER runs each case under a tool (heaptrack, say), which takes the
        // program's path and its arguments.
        const char* wrapper = std::getenv("XQ_BENCH_CHILD_WRAPPER");
        const bool wrapped = wrapper && *wrapper;
        char self[4096] = {};
        if (wrapped) {
            if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
                _exit(127);
            argv.push_back(const_cast<char*>(wrapper));
            argv.push_back(self); // in place of the program's own name, arguments[0]
        }
        for (std::size_t i = wrapped ? 1 : 0; i < arguments.size(); ++i)
            argv.push_back(const_cast<char*>(arguments[i].c_str()));
        argv.push_back(nullptr);
        if (wrapped)
            execvp(wrapper, argv.data());
        else
            execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2 * capSeconds + 15);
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
    if (!(line >> ms >> result.mostThreads >> result.threadsAtEnd >> result.mostRssKb >> result.peakKb >>
          result.openBefore >> result.idleCpu >> result.answersKb >> result.networkCpuMs >>
          result.restCpuMs >> result.serversCpuMs)) {
        result.outcome = "no answer from the case";
        return result;
    }
    std::getline(line >> std::ws, result.outcome);
    if (ms >= 0)
        result.ms = ms;
    return result;
}

// Moves every thread of this program (the test shop's, the listener's, this one) to the cores of
// `cpus`; threads they start later inherit them.
void pinProgram(const cpu_set_t& cpus) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* task = readdir(tasks))
        if (const pid_t tid = std::atoi(task->d_name); tid > 0)
            sched_setaffinity(tid, sizeof cpus, &cpus);
    closedir(tasks);
}

template <class T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// N busy loops on each core of `cpus`, each held to its core, in a process of its own (so that
// this program's CPU time stays the servers'); ended by stopBusy or with this program.
pid_t startBusy(int perCore, const cpu_set_t& cpus) {
    if (perCore <= 0)
        return -1;
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::thread> loops;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cpus))
            for (int n = 0; n < perCore; ++n)
                loops.emplace_back([cpu] {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    sched_setaffinity(0, sizeof one, &one);
                    volatile unsigned long spin = 0;
                    for (;;)
                        spin = spin + 1;
                });
    for (;;)
        pause();
}

void stopBusy(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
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

    // The arguments in their places, --busy N taken out wherever it stands.
    int busyPerCore = 0;
    std::vector<const char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            busyPerCore = std::clamp(std::atoi(argv[++i]), 0, 64);
        else
            args.push_back(argv[i]);
    }
    argc = int(args.size());
    std::vector<int> counts;
    {
        std::istringstream list(argc > 1 ? args[1] : "0,4,16,64,256");
        std::string item;
        while (std::getline(list, item, ','))
            counts.push_back(std::clamp(std::atoi(item.c_str()), 0, 1000));
    }
    const int runs = std::clamp(argc > 2 ? std::atoi(args[2]) : 3, 1, 50);
    const int capSeconds = std::clamp(argc > 3 ? std::atoi(args[3]) : 30, 1, 600);
    using Kind = OtherShops::Kind;
    const std::pair<const char*, Kind> kindNames[] = {
        {"silent", Kind::silent}, {"trickle", Kind::trickle}, {"fill", Kind::fill}, {"gzip", Kind::gzip}};
    std::vector<std::pair<std::string, Kind>> kinds;
    {
        std::istringstream list(argc > 4 ? args[4] : "silent");
        std::string item;
        while (std::getline(list, item, ','))
            for (const auto& [name, kind] : kindNames)
                if (item == name)
                    kinds.emplace_back(name, kind);
        if (kinds.empty()) {
            std::fprintf(stderr, "bench_woo_unreachable: kinds are silent, trickle, fill, gzip\n");
            return 2;
        }
    }

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int cores = CPU_COUNT(&allowed);
    int firstCpu = 0;
    while (firstCpu < CPU_SETSIZE && !CPU_ISSET(firstCpu, &allowed))
        ++firstCpu;
    // Before any thread of this program starts: the load's process is forked alone.
    const pid_t busy = startBusy(busyPerCore, allowed);
    struct BusyStop {
        pid_t pid;
        ~BusyStop() { stopBusy(pid); }
    } busyStop{busy};
    const std::string beside = busyPerCore ? std::to_string(busyPerCore) + " busy a core" : "quiet";

    xq::testshop::TestShop shop;
    if (!shop.start()) {
        std::fprintf(stderr, "bench_woo_unreachable: the test shop did not start\n");
        return 1;
    }
    shop.setRequestLogEnabled(false);
    shop.generate(kProducts, 200, 1);
    const auto [key, secret] = xq::testshop::TestShop::credentialsForSeed(7);
    shop.setCredentials(key, secret);
    OtherShops listener;
    if (!listener.start()) {
        std::fprintf(stderr, "bench_woo_unreachable: the listener did not start\n");
        return 1;
    }
    // Case processes live longer than the program's open file limit allows for many shops otherwise.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    struct Case {
        std::string kindName;
        Kind kind;
        int count;
        std::optional<int> cpu;
        std::vector<Result> results;
    };
    std::vector<Case> cases;
    for (const auto& [name, kind] : kinds)
        for (std::optional<int> cpu : {std::optional<int>(), std::optional<int>(firstCpu)})
            for (int count : counts)
                cases.push_back({name, kind, count, cpu, {}});

    const std::string startLoad = loadAverages();
    for (int run = 0; run < runs; ++run)
        for (Case& c : cases) {
            // The last case's connections closed, then this case's kind.
            const auto closedBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (listener.open() > 0 && std::chrono::steady_clock::now() < closedBy)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            listener.play(c.kind);
            // The one-core case's every process on its core: the child is pinned as it starts.
            if (c.cpu) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(*c.cpu, &one);
                pinProgram(one);
            } else {
                pinProgram(allowed);
            }
            const bool sends = c.kind == Kind::fill || c.kind == Kind::gzip;
            c.results.push_back(runChild({argv[0], "--case", shop.baseUrl(), key, secret, listener.url(),
                                          std::to_string(c.count), std::to_string(capSeconds),
                                          std::to_string(listener.countsFd()),
                                          sends && c.count ? "1000" : "0", std::to_string(getpid())},
                                         c.cpu, capSeconds));
            const Result& r = c.results.back();
            std::fprintf(stderr,
                         "run %d, %d %s, %s, %s: %.1f ms (-1: not within the cap), %ld open, CPU ms: network "
                         "thread %.1f, rest %.1f, servers %.1f, %s\n",
                         run + 1, c.count, c.kindName.c_str(), c.cpu ? "one core" : "all cores",
                         beside.c_str(), r.ms.value_or(-1), r.openBefore, r.networkCpuMs, r.restCpuMs,
                         r.serversCpuMs, r.outcome.c_str());
        }

    std::printf(
        "Machine: %d cores for the program; the one-core cases on CPU %d, every process of them (the "
        "case, the test shop, the listener). %s. Load averages (1, 5, 15 "
        "minutes) %s at the start and %s at the end. %d product(s) at the test shop; each case the "
        "median of %d run(s), cap %d s. CPU while shown: ms of CPU from the test shop's store to its "
        "products, of the case's network thread / the rest of the case / the servers (the test shop "
        "and the other shops).\n\n",
        cores, firstCpu,
        busyPerCore
            ? ("Beside " + std::to_string(busyPerCore) + " busy loop(s) on each of those cores").c_str()
            : "Quiet: no load of the benchmark's own",
        startLoad.c_str(), loadAverages().c_str(), kProducts, runs, capSeconds);
    std::printf("| other shops | cores | load | products shown after | × none | runs (ms) | CPU while shown "
                "ms | their "
                "connections open | CPU while open | most threads | most VmRSS MiB | VmHWM MiB | answers' "
                "budget most "
                "MiB | outcome |\n"
                "|---|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        std::vector<double> times, idle;
        std::vector<long> open;
        std::string byRun;
        bool capped = false;
        for (const Result& r : c.results) {
            times.push_back(r.ms.value_or(1e12));
            idle.push_back(r.idleCpu);
            open.push_back(r.openBefore);
            capped = capped || !r.ms;
            char one[32];
            if (r.ms)
                std::snprintf(one, sizeof one, "%.0f", *r.ms);
            else
                std::snprintf(one, sizeof one, ">%d000", capSeconds);
            byRun += (byRun.empty() ? "" : " ") + std::string(one);
        }
        const double time = median(times);
        // The same kind's case without other shops, on the same cores (run in the same turns).
        std::optional<double> none;
        for (const Case& other : cases)
            if (other.count == 0 && other.cpu == c.cpu && other.kindName == c.kindName) {
                std::vector<double> base;
                for (const Result& r : other.results)
                    base.push_back(r.ms.value_or(1e12));
                if (median(base) < 1e12)
                    none = median(base);
                break;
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
        std::vector<long> threads, rss, peak, answers;
        std::vector<double> networkCpu, restCpu, serversCpu;
        for (const Result& r : c.results) {
            networkCpu.push_back(r.networkCpuMs);
            restCpu.push_back(r.restCpuMs);
            serversCpu.push_back(r.serversCpuMs);
            threads.push_back(r.mostThreads);
            rss.push_back(r.mostRssKb);
            peak.push_back(r.peakKb);
            answers.push_back(r.answersKb);
        }
        const Result& last = c.results.back();
        const std::string who = c.count            ? std::to_string(c.count) + " " + c.kindName
                                : kinds.size() > 1 ? "none (" + c.kindName + "'s turns)"
                                                   : "none";
        std::printf(
            "| %s | %s | %s | %s | %s | %s | %.0f / %.0f / %.0f | %ld | %.1f %% | %ld | %.1f | %.1f | %.1f | "
            "%s |\n",
            who.c_str(), c.cpu ? "one" : "all", beside.c_str(), shown, ratio, byRun.c_str(),
            median(networkCpu), median(restCpu), median(serversCpu), median(open), median(idle) * 100.0,
            median(threads), median(rss) / 1024.0, median(peak) / 1024.0, median(answers) / 1024.0,
            capped && last.ms ? "some runs capped" : last.outcome.c_str());
    }
    std::printf("\nThe listener took %ld connection(s) in all.\n", listener.accepted());
    return 0;
}
