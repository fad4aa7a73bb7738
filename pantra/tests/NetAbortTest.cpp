#include "LocalHttpServer.h"
#include "SilentListener.h"
#include "XQNet.h"

#include <QThreadPool>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using xq::XQNet;

namespace {

// The outcomes of the transfers started through XQNet::start, as their completions tell them.
class Outcomes {
public:
    XQNet::Completion completion() {
        return [this](std::optional<XQNet::Response> response) {
            std::lock_guard lock(m_mutex);
            m_outcomes.push_back(std::move(response));
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }
    // Waits until `count` completions ran (at most 30 s).
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_outcomes.size() >= count; });
    }
    std::vector<std::optional<XQNet::Response>> outcomes() {
        std::lock_guard lock(m_mutex);
        return m_outcomes;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<XQNet::Response>> m_outcomes;
    std::vector<std::thread::id> m_threads;
};

XQNet::Request get(std::string url, int64_t idle = 60) {
    XQNet::Request request;
    request.url = std::move(url);
    request.requestTimeout = idle;
    return request;
}

} // namespace

// Once aborted, the network stays so for the process: these steps are one test.
TEST(NetAbort, AbortEndsEveryWaitingTransferAtOnceAndRefusesNewOnes) {
    LocalHttpServer server;
    server.start();
    xq::test::SilentListener silent;

    // More silent transfers than the pool has threads, and one that stalls after its first bytes:
    // none of them holds a thread of the pool, and an answering server is heard meanwhile.
    Outcomes waiting;
    const std::size_t silentCount = std::size_t(xq::Queue::pool().maxThreadCount()) + 4;
    for (std::size_t i = 0; i < silentCount; ++i)
        XQNet::start(get(silent.url() + "/wp-json/wc/v3/products"), waiting.completion());
    XQNet::start(get(server.url("/stall")), waiting.completion());
    ASSERT_TRUE(silent.waitForConnections(silentCount));
    // The stalling answer began (its request reached the server), so every request sent before
    // the abort is counted below.
    for (int i = 0; i < 30000 && !server.stalling; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(server.stalling);

    Outcomes answered;
    XQNet::start(get(server.url("/ok"), 5), answered.completion(), xq::Queue::Priority::high);
    ASSERT_TRUE(answered.waitFor(1));
    ASSERT_TRUE(answered.outcomes().front());
    EXPECT_EQ(answered.outcomes().front()->body, "hello");
    // The completion ran on a thread of the pool, not the caller's.
    EXPECT_NE(answered.threads().front(), std::this_thread::get_id());
    EXPECT_TRUE(waiting.outcomes().empty());
    EXPECT_FALSE(XQNet::isAborted());

    // Without the abort these would wait for their 60 s idle time-out.
    XQNet::abortAll();
    ASSERT_TRUE(waiting.waitFor(silentCount + 1));
    for (const auto& outcome : waiting.outcomes())
        EXPECT_FALSE(outcome);
    EXPECT_TRUE(XQNet::isAborted());

    // A later request is not sent: its completion hears nothing, and so does the blocking door.
    const std::size_t seen = server.seen().size();
    Outcomes late;
    XQNet::start(get(server.url("/ok"), 5), late.completion());
    ASSERT_TRUE(late.waitFor(1));
    EXPECT_FALSE(late.outcomes().front());
    EXPECT_FALSE(XQNet::source(server.url("/ok"), std::nullopt, 5, std::nullopt));
    EXPECT_EQ(server.seen().size(), seen);

    // The network's thread hands everything over and ends; the pool's work is done.
    EXPECT_TRUE(XQNet::waitForEnd(30000));
    EXPECT_TRUE(xq::Queue::waitForIdle(30000));
    server.released = true;
}
