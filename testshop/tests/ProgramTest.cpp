/*
 * Runs the shop program as a child process and uses it as an outside caller would. The test starts
 * it on a port of the system's choice, reads the address and the key pair from its output through
 * a pipe, sends requests with them, and then stops it with SIGTERM and checks the exit code.
 */
#include "ShopClient.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace xq::testshop;
using namespace xq::testshop::test;

namespace {

// Returns what follows the prefix, or an empty string when the line does not start with it.
std::string field(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

TEST(ProgramTest, PrintsWhereAndHowToConnectAndServesTheGeneratedShop) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child turns its stdout into the pipe and becomes the program; 127 is its exit code if
    // the program cannot be run.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(XQ_TESTSHOP_PROGRAM, XQ_TESTSHOP_PROGRAM, "--port", "0", "--products", "60", "--orders",
                "600", "--seed", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* stream = ::fdopen(out[0], "r");
    std::vector<std::string> lines;
    char buf[512];
    // Stops after three lines because the program keeps running and the pipe stays open. If it
    // ends early, fgets returns null: the parent has closed its own write end.
    while (lines.size() < 3 && std::fgets(buf, sizeof buf, stream)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u);
    const std::string url = field(lines[0], "listening on ");
    const std::string key = field(lines[1], "consumer key: ");
    const std::string secret = field(lines[2], "consumer secret: ");
    // The pair depends on the seed alone, so the test can work out here what the child must print.
    const auto expected = TestShop::credentialsForSeed(5);
    EXPECT_EQ(key, expected.first);
    EXPECT_EQ(secret, expected.second);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << lines[0];
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));

    httplib::Client client("127.0.0.1", port);
    client.set_default_headers({{"Authorization", basicAuth(key, secret)}});
    auto products = client.Get("/wp-json/wc/v3/products?page=1&per_page=25");
    ASSERT_TRUE(products);
    EXPECT_EQ(products->status, 200);
    // The total counts the whole shop, 60 products, while the page below holds the 25 asked for.
    EXPECT_EQ(products->get_header_value("X-WP-Total"), "60");
    const Json page = Json::parse(products->body);
    ASSERT_EQ(page.size(), 25u);
    const int64_t productId = page[0]["id"];
    auto orders = client.Get("//wp-json/wc/v3/orders?&page=1&product=" + std::to_string(productId));
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->status, 200);
    EXPECT_TRUE(Json::parse(orders->body).is_array());

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program waits for SIGTERM and returns from main, so it must count as exited, not as
    // killed by a signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::fclose(stream);
}

} // namespace
