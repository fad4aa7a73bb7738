// Shops that take a connection and never answer hold nothing another shop needs: the shop that
// answers shows its products while they still wait, even with the whole process on one core.

#include "ShopFixture.h"
#include "SilentListener.h"
#include "XQWooStore.h"

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <vector>

namespace woostoretest {
namespace {

// The whole process (every thread it has, and so every thread they start) on the first core it
// may use, for the test's length.
class OneCore {
public:
    OneCore() {
        if (::sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        m_set = setForEveryThread(one);
    }
    ~OneCore() {
        if (m_set)
            setForEveryThread(m_before);
    }
    bool set() const { return m_set; }

private:
    static bool setForEveryThread(const cpu_set_t& cpus) {
        bool all = true;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            const pid_t id = pid_t(std::stol(task.path().filename().string()));
            // A thread that ended meanwhile needs nothing.
            if (::sched_setaffinity(id, sizeof cpus, &cpus) != 0 && errno != ESRCH)
                all = false;
        }
        return all && !error;
    }

    cpu_set_t m_before{};
    bool m_set = false;
};

using SilentShops = ShopFixture;

TEST_F(SilentShops, AShopThatAnswersShowsItsProductsWhileTwelveSilentShopsStillDownload) {
    OneCore oneCore;
    ASSERT_TRUE(oneCore.set());
    addProduct(1, "One");
    addProduct(2, "Two");

    std::vector<std::shared_ptr<XQWooStore>> silent;
    {
        xq::test::SilentListener listener;
        for (int i = 0; i < 12; ++i)
            silent.push_back(
                XQWooStore::create(XQWoo("silent-" + std::to_string(i), "Silent", listener.url(), consumerKey,
                                         consumerSecret, std::nullopt, std::nullopt)));
        ASSERT_TRUE(listener.waitForConnections(silent.size()));

        auto answering = XQWooStore::create(woo());
        QSignalSpy ended(answering.get(), &XQWooStore::productsDownloadEnded);
        EXPECT_TRUE(ended.wait(30000));
        EXPECT_EQ(answering->status(), XQWooStoreStatus::done);
        EXPECT_EQ(answering->productList().size(), 2u);
        for (const auto& store : silent) {
            EXPECT_EQ(store->status(), XQWooStoreStatus::downloading);
            EXPECT_FALSE(store->productsFailureReason());
        }
    }
    // The listener closed every connection it took: the silent shops' downloads end now.
    drain();
    for (const auto& store : silent)
        EXPECT_TRUE(store->productsFailureReason());
}

} // namespace
} // namespace woostoretest
