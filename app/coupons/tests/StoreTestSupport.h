#pragma once

#include "Patience.h"
#include "XQWooCouponStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Every store test saves into its own configuration folder.
class ConfigHomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_configHome.isValid());
        qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
    }

    std::filesystem::path configHome() const { return m_configHome.path().toStdString(); }

    std::filesystem::path cacheFile(const std::string& shopId) const {
        return configHome() / "XQWooTest" / "Coupons" / (shopId + ".json");
    }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the event loop until `done` holds; the limit only keeps a broken test from hanging.
    template <class Predicate> static bool waitFor(Predicate done) {
        return QTest::qWaitFor(done, xq::test::patienceMs(60000));
    }

    // Runs the event loop until the store has applied everything it had in flight.
    static bool settle(XQWooCouponStore& store) {
        return waitFor([&] { return !store.isDownloading(); });
    }

    static std::vector<int64_t> ids(const XQWooCouponStore& store) {
        std::vector<int64_t> result;
        for (const XQWooCoupon& c : store.couponList())
            result.push_back(c.id);
        return result;
    }

private:
    QTemporaryDir m_configHome;
};
