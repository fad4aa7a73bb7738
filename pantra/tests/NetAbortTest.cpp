#include "LocalHttpServer.h"
#include "XQNet.h"

#include <future>
#include <gtest/gtest.h>

using xq::XQNet;

TEST(NetAbort, AbortEndsAHangingTransferAndRefusesNewOnes) {
    LocalHttpServer server;
    server.start();
    auto transfer = std::async(std::launch::async, [&] {
        return XQNet::source(server.url("/stall"), std::nullopt, 60, std::nullopt);
    });
    while (!server.stalling)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(XQNet::isAborted());

    XQNet::abortAll();
    // Without the abort this would wait for the 60 s idle time-out and fail the deadline.
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(transfer.get());

    EXPECT_TRUE(XQNet::isAborted());
    EXPECT_FALSE(XQNet::source(server.url("/ok"), std::nullopt, 5, std::nullopt));
    EXPECT_EQ(server.seen().size(), 1u);
}
