#include "GzipOfZeros.h"
#include "LocalHttpServer.h"
#include "XQNet.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using xq::test::gzipOfZeros;

using xq::XQNet;

namespace {

XQNet::Request request(std::string url, std::string method = "GET") {
    XQNet::Request r;
    r.url = std::move(url);
    r.method = std::move(method);
    return r;
}

class Net : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests decide the proxy themselves; none may come from the environment.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        server.start();
    }
    void TearDown() override { unsetenv("http_proxy"); }

    // The shop answers `path` with `page` once the promise returned is kept (or the server ends).
    std::shared_ptr<std::promise<void>> pageHeldBack(const std::string& path, const std::string& page) {
        auto send = std::make_shared<std::promise<void>>();
        std::shared_future<void> sendNow = send->get_future().share();
        server.server.Get(path, [this, page, sendNow](const httplib::Request&, httplib::Response& res) {
            while (!server.released &&
                   sendNow.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                ;
            res.set_content(page, "application/octet-stream");
        });
        return send;
    }

    LocalHttpServer server;
    const XQNet::User consumer{"ck_key", "cs_secret"};
    const std::string consumerHeader = "Basic Y2tfa2V5OmNzX3NlY3JldA==";
};

// A listener that accepts each connection and closes it without a word.
class SilentCloser {
public:
    SilentCloser() {
        fd_ = loopbackListener(4, port);
        thread_ = std::thread([this] {
            while (true) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                ::close(client);
            }
        });
    }
    ~SilentCloser() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port = 0;

private:
    int fd_ = -1;
    std::thread thread_;
};

} // namespace

TEST(NetUrl, OnlyHttpAndHttpsWithAHost) {
    for (const char* url :
         {"http://example.com", "https://example.com/wp-json/wc/v3/products?page=1&per_page=25",
          "HTTPS://Example.COM/", "http://127.0.0.1:8080/x", "http://[::1]:8080/"})
        EXPECT_TRUE(XQNet::isAcceptedUrl(url)) << url;
    for (const char* url :
         {"", "file:///etc/passwd", "ftp://example.com/", "gopher://example.com/", "javascript:alert(1)",
          "example.com/path", "//example.com/", "localhost:8080/ok", "http://", "http:///path",
          "http:/example.com/", "http:example.com", "http:\\\\example.com", "https://user:pw@example.com/",
          "https://user@example.com/", "http://exa mple.com/", "http://example.com/\r\nX-Injected: 1",
          "data:text/plain,hi"})
        EXPECT_FALSE(XQNet::isAcceptedUrl(url)) << url;
}

TEST(NetUrl, LoopbackHosts) {
    for (const char* url : {"http://localhost/", "http://LocalHost:80/", "http://127.0.0.1/",
                            "http://127.255.0.9:1/", "http://[::1]/"})
        EXPECT_TRUE(XQNet::isLoopbackUrl(url)) << url;
    for (const char* url :
         {"http://10.255.255.1/", "http://128.0.0.1/", "http://localhost.example.com/",
          "http://127.0.0.1.example.com/", "http://[::2]/", "http://example.com/", "ftp://127.0.0.1/"})
        EXPECT_FALSE(XQNet::isLoopbackUrl(url)) << url;
}

TEST_F(Net, RefusedUrlsSendNothing) {
    const std::string port = std::to_string(server.port);
    for (const std::string& url : std::vector<std::string>{
             "file:///etc/passwd", "ftp://127.0.0.1:" + port + "/ok", "127.0.0.1:" + port + "/ok",
             "localhost:" + port + "/ok", "//127.0.0.1:" + port + "/ok"}) {
        EXPECT_FALSE(XQNet::source(url, std::nullopt, 5, std::nullopt)) << url;
        EXPECT_FALSE(XQNet::perform(request(url))) << url;
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(Net, SourceGivesTheBodyOfA2xxOnly) {
    EXPECT_EQ(XQNet::source(server.url("/ok"), std::nullopt, 5, std::nullopt), "hello");
    EXPECT_EQ(XQNet::source(server.url("/status/204"), std::nullopt, 5, 30), "");
    for (const char* path : {"/status/500", "/status/404", "/status/301", "/missing", "/truncated", "/loop"})
        EXPECT_FALSE(XQNet::source(server.url(path), std::nullopt, 5, std::nullopt)) << path;
}

TEST_F(Net, ClosedConnectionGivesNothing) {
    SilentCloser closer;
    const std::string url = "http://127.0.0.1:" + std::to_string(closer.port) + "/ok";
    EXPECT_FALSE(XQNet::source(url, std::nullopt, 5, std::nullopt));
    EXPECT_FALSE(XQNet::perform(request(url)));
}

TEST_F(Net, PerformReturnsStatusBodyAndHeadersOfAnyAnswer) {
    auto missing = XQNet::perform(request(server.url("/missing")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->ok());
    EXPECT_EQ(missing->body, R"({"code":"woocommerce_rest_invalid_id","message":"Invalid ID."})");
    auto type = std::find_if(missing->headers.begin(), missing->headers.end(),
                             [](const auto& h) { return h.first == "Content-Type"; });
    ASSERT_NE(type, missing->headers.end());
    EXPECT_EQ(type->second, "application/json");

    auto failed = XQNet::perform(request(server.url("/status/500")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "status 500");
}

TEST_F(Net, BodiesCarryTheirSizeAndMethod) {
    const std::string image("\x89PNG\0\0\x01\x02", 8); // NUL bytes must not cut the body
    auto post = request(server.url("/echo"), "POST");
    post.headers = {{"Content-Type", "image/png"}};
    post.body = image;
    post.user = consumer;
    auto posted = XQNet::perform(post);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201);
    EXPECT_EQ(posted->body, image);

    auto putRequest = request(server.url("/echo"), "PUT");
    putRequest.body = R"({"a":1})";
    auto put = XQNet::perform(putRequest);
    ASSERT_TRUE(put);
    EXPECT_EQ(put->body, R"(PUT:{"a":1})");
    auto length =
        std::find_if(put->headers.begin(), put->headers.end(), [](auto& h) { return h.first == "X-Length"; });
    ASSERT_NE(length, put->headers.end());
    EXPECT_EQ(length->second, "7");
}

TEST_F(Net, HeadersThatWouldSplitTheRequestSendNothing) {
    const std::vector<std::pair<std::string, std::string>> bad[] = {
        {{"X-Test", "a\r\nX-Injected: 1"}},
        {{"X Test", "a"}},
        {{"X-Test:", "a"}},
        {{"Authorization", "Basic c3RvbGVu"}}, // credentials only through User
    };
    for (const auto& headers : bad) {
        auto r = request(server.url("/ok"));
        r.headers = headers;
        EXPECT_FALSE(XQNet::perform(r));
    }
    EXPECT_FALSE(XQNet::perform(request(server.url("/ok"), "GET /x HTTP/1.1\r\n")));
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(Net, BasicHeaderGoesToTheLoopbackServer) {
    EXPECT_EQ(XQNet::source(server.url("/ok"), consumer, 5, std::nullopt), "hello");
    // Same host after a redirect: the credential goes along.
    EXPECT_EQ(XQNet::source(server.url("/redirect-same-host"), consumer, 5, std::nullopt), "hello");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen)
        EXPECT_EQ(request.authorization, consumerHeader) << request.target;
}

TEST_F(Net, CredentialIsNotCarriedToAnotherHost) {
    EXPECT_EQ(XQNet::source(server.url("/redirect-other-host"), consumer, 5, std::nullopt), "hello");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].authorization, consumerHeader);
    EXPECT_EQ(seen[1].target, "/ok");
    EXPECT_EQ(seen[1].authorization, ""); // 127.0.0.1 -> localhost counts as another host
}

TEST_F(Net, UnsendableCredentialSendsNothing) {
    EXPECT_FALSE(XQNet::source(server.url("/ok"), XQNet::User{"a:b", "x"}, 5, std::nullopt));
    EXPECT_FALSE(XQNet::source(server.url("/ok"), XQNet::User{"", "x"}, 5, std::nullopt));
    EXPECT_TRUE(server.seen().empty());
}

// The local server stands in as an http proxy: whatever the client would send toward the
// outside host lands here, so "nothing arrived" proves nothing was sent, with no packet
// leaving the machine.
TEST_F(Net, BasicHeaderNeverGoesOverPlainHttpToAnotherHost) {
    setenv("http_proxy", server.url("").c_str(), 1);
    const std::string outside = "http://10.255.255.1/wp-json/wc/v3/products?page=1&per_page=25";

    EXPECT_FALSE(XQNet::source(outside, consumer, 5, std::nullopt));
    auto post = request(outside, "POST");
    post.body = "{}";
    post.user = consumer;
    EXPECT_FALSE(XQNet::perform(post));
    EXPECT_TRUE(server.seen().empty());

    // The same request without a credential does go out (through the proxy): the check above
    // is not passing by accident.
    auto plain = XQNet::perform(request(outside));
    ASSERT_TRUE(plain);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "");
}

TEST_F(Net, CredentialToLoopbackNeverTakesAProxy) {
    // A proxy that points nowhere: if the loopback request took it, it would fail.
    setenv("http_proxy", "http://10.255.255.1:9/", 1);
    EXPECT_EQ(XQNet::source(server.url("/ok"), consumer, 2, std::nullopt), "hello");
}

TEST_F(Net, RedirectsOnlyToHttpAndHttps) {
    const std::pair<const char*, std::string> targets[] = {
        {"/redirect-ftp", "ftp://127.0.0.1:" + std::to_string(server.port) + "/ok"},
        {"/redirect-file", "file:///etc/passwd"},
    };
    for (const auto& [path, target] : targets) {
        EXPECT_FALSE(XQNet::source(server.url(path), std::nullopt, 5, std::nullopt)) << path;
        // No answer, and the refused redirect named.
        auto refused = XQNet::perform(request(server.url(path)));
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 0) << path;
        EXPECT_TRUE(refused->redirectRefused) << path;
        EXPECT_FALSE(refused->tooManyRedirects) << path;
        EXPECT_EQ(refused->redirectUrl, target) << path;
        EXPECT_EQ(XQNet::displayUrl(refused->redirectUrl), target) << path;
    }
    for (const auto& request : server.seen())
        EXPECT_NE(request.target, "/ok"); // the ftp URL pointed at this server: it was never fetched
}

TEST_F(Net, StalledServerIsCutOffByTheIdleTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    // Time enough for the server's first bytes on a slow machine, counted from the start.
    EXPECT_FALSE(XQNet::source(server.url("/stall"), std::nullopt, 3, std::nullopt));
    EXPECT_TRUE(server.stalling);
    // Far below the 60 s default idle time-out; the margin allows for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(Net, ResourceTimeOutLimitsTheWholeTransfer) {
    const auto start = std::chrono::steady_clock::now();
    auto r = request(server.url("/stall"));
    r.requestTimeout = 60;
    r.resourceTimeout = 1;
    // No HTTP answer, and the time-out said as the reason.
    const auto answer = XQNet::perform(r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);
    EXPECT_TRUE(answer->timedOut);
    EXPECT_TRUE(answer->body.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

namespace {

// Runs the request in a child process and tells whether an answer came and how far the child's
// peak resident memory rose while it ran, so each case measures only itself.
struct ChildOutcome {
    bool answered = true;
    long peakGrowthKiB = -1;
};
ChildOutcome performInChild(const XQNet::Request& request) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto response = XQNet::perform(request);
        const bool answered = response && response->status != 0;
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long result[2] = {answered ? 1 : 0, after.ru_maxrss - before.ru_maxrss};
        [[maybe_unused]] auto written = ::write(fds[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    long result[2] = {1, -1};
    const bool read = ::read(fds[0], result, sizeof result) == sizeof result;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read)
        return {};
    return {result[0] != 0, result[1]};
}

} // namespace

TEST_F(Net, AnswersPastTheMaximumSizeGiveNothing) {
    // Exactly the limit passes; one byte more, counted after decompression, gives no answer, and
    // says that it was too large.
    const auto refusedForSize = [](const std::optional<XQNet::Response>& answer) {
        return answer && answer->status == 0 && answer->tooLarge && answer->body.empty() && !answer->timedOut;
    };
    const std::string body(100000, 'x');
    const std::string bomb = gzipOfZeros(std::size_t(8) << 20);
    server.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.server.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/octet-stream");
    });
    auto sized = request(server.url("/sized"));
    sized.maxResponseSize = 1 << 20;
    auto answer = XQNet::perform(sized);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, body);
    std::size_t headerBytes = 0;
    for (const auto& [name, value] : answer->headers)
        headerBytes += name.size() + value.size() + 4; // "name: value\r\n"
    // The status line and the blank line after the headers count too.
    std::size_t exact = 0;
    for (std::size_t limit = body.size() + headerBytes; limit < body.size() + headerBytes + 64; ++limit) {
        sized.maxResponseSize = limit;
        if (auto whole = XQNet::perform(sized); whole && whole->ok()) {
            exact = limit;
            break;
        }
    }
    ASSERT_NE(exact, 0u);
    sized.maxResponseSize = exact - 1;
    EXPECT_TRUE(refusedForSize(XQNet::perform(sized)));
    EXPECT_FALSE(XQNet::source(server.url("/sized"), std::nullopt, 5, std::nullopt, exact - 1));

    auto bombRequest = request(server.url("/bomb"));
    bombRequest.maxResponseSize = std::size_t(4) << 20;
    EXPECT_TRUE(refusedForSize(XQNet::perform(bombRequest)));
    EXPECT_FALSE(XQNet::source(server.url("/bomb"), std::nullopt, 5, std::nullopt, std::size_t(4) << 20));
    bombRequest.maxResponseSize = std::size_t(9) << 20;
    answer = XQNet::perform(bombRequest);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, std::string(std::size_t(8) << 20, '\0'));
}

TEST_F(Net, EndlessAndCompressedBodiesStopAtTheDefaultLimitWithinItsMemory) {
    // A body that never ends and one that inflates to twice the limit.
    const std::string bomb = gzipOfZeros(2 * XQNet::defaultMaxResponseSize);
    server.server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            static const std::string block(1 << 16, 'x');
            return !server.released && sink.write(block.data(), block.size());
        });
    });
    server.server.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/octet-stream");
    });
    for (const char* path : {"/endless", "/bomb"}) {
        auto r = request(server.url(path));
        r.resourceTimeout = 120; // a safety net only: the size limit ends it long before
        const ChildOutcome outcome = performInChild(r);
        EXPECT_FALSE(outcome.answered) << path;
        ASSERT_GE(outcome.peakGrowthKiB, 0) << path;
        // The answer's buffer never outgrows the limit; the margin covers one reallocation
        // (old and new buffer side by side) and, under AddressSanitizer, the freed buffers its
        // quarantine keeps resident (256 MiB at most).
        long marginKiB = long(XQNet::defaultMaxResponseSize / 1024) + 64 * 1024;
#if defined(__SANITIZE_ADDRESS__)
        marginKiB += 256 * 1024;
#endif
        EXPECT_LT(outcome.peakGrowthKiB, long(XQNet::defaultMaxResponseSize / 1024) + marginKiB) << path;
    }
}

namespace {

// A key and a self-signed certificate made for one test: no trust store knows them.
struct SelfSignedIdentity {
    SelfSignedIdentity() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSignedIdentity() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

} // namespace

TEST(NetTls, UntrustedCertificateIsNeverAccepted) {
    SelfSignedIdentity identity;
    httplib::SSLServer server(identity.cert, identity.key);
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> answered{0};
    server.Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
        ++answered;
        res.set_content("secret data", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/ok";
    EXPECT_FALSE(XQNet::source(url, std::nullopt, 5, std::nullopt));
    EXPECT_FALSE(XQNet::source(url, XQNet::User{"ck_key", "cs_secret"}, 5, std::nullopt));
    EXPECT_EQ(answered, 0);

    // A client that skips verification does get an answer: the server works, XQNet refused it.
    httplib::SSLClient insecure("127.0.0.1", port);
    insecure.enable_server_certificate_verification(false);
    auto res = insecure.Get("/ok");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    server.stop();
    thread.join();
}

// A write sent on to where a redirect points would lose its body (libcurl sends a PUT again
// without it, or turns a POST into a GET) and the new address's answer would read as its own.
TEST_F(Net, OnlyAReadFollowsARedirect) {
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const std::string moved = server.url("/moved/" + std::to_string(status));
        auto read = XQNet::perform(request(moved));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, 200);
        EXPECT_EQ(read->body, "hello");
        EXPECT_TRUE(read->redirectUrl.empty());
        for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
            SCOPED_TRACE(method);
            auto write = request(moved, method);
            write.body = R"({"a":1})";
            auto answer = XQNet::perform(write);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, status);
            EXPECT_EQ(answer->redirectUrl, server.url("/echo"));
            EXPECT_FALSE(XQNet::followsRedirects(write));
        }
        EXPECT_FALSE(XQNet::upload(moved, "bytes", "a.jpg", "image/jpeg"));
    }
    for (const auto& seen : server.seen())
        EXPECT_NE(seen.target, "/echo");
}

TEST_F(Net, ARedirectLoopSaysSo) {
    auto looping = XQNet::perform(request(server.url("/loop")));
    ASSERT_TRUE(looping);
    EXPECT_EQ(looping->status, 0);
    EXPECT_TRUE(looping->tooManyRedirects);
    EXPECT_EQ(server.seen().size(), size_t(XQNet::maxRedirects) + 1);
}

TEST(NetUrl, ShownWithoutUserQueryOrFragment) {
    EXPECT_EQ(XQNet::displayUrl("https://user:pw@shop.example:8443/a/b?key=ck_1#top"),
              "https://shop.example:8443/a/b");
    EXPECT_EQ(XQNet::displayUrl("ftp://shop.example/x"), "ftp://shop.example/x");
    EXPECT_EQ(XQNet::displayUrl("not a url"), "");
    const std::string shown = XQNet::displayUrl("https://shop.example/" + std::string(500, 'a'));
    EXPECT_EQ(shown, "https://shop.example/" + std::string(120 - 21, 'a') + "\u2026");
}

namespace {

// What XQNet::start hands its completion, waited for as an event (at most 30 s).
std::optional<std::optional<XQNet::Response>> started(XQNet::Request request) {
    auto promise = std::make_shared<std::promise<std::optional<XQNet::Response>>>();
    auto answer = promise->get_future();
    XQNet::start(std::move(request), [promise](std::optional<XQNet::Response> response) {
        promise->set_value(std::move(response));
    });
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

} // namespace

// The transfers that wait on the network's own thread keep every bound of the blocking door:
// each case gives the same outcome through both.
TEST_F(Net, TheAsynchronousEntryKeepsEveryBoundOfTheBlockingDoor) {
    const auto with = [](XQNet::Request r, auto change) {
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        XQNet::Request request;
    };
    const Case cases[] = {
        {"an answer", request(server.url("/ok"))},
        {"a failure status", request(server.url("/status/500"))},
        {"a scheme other than http", request("ftp://127.0.0.1/ok")},
        {"a credential over plain http to another machine",
         with(request("http://shop.invalid/ok"), [&](XQNet::Request& r) { r.user = consumer; })},
        {"a header that splits the request",
         with(request(server.url("/ok")),
              [](XQNet::Request& r) { r.headers.emplace_back("X", "a\r\nB: c"); })},
        {"a redirect loop", request(server.url("/loop"))},
        {"a redirect to ftp", request(server.url("/redirect-ftp"))},
        {"a write answered with a redirect",
         with(request(server.url("/moved/307"), "POST"), [](XQNet::Request& r) { r.body = "{}"; })},
        {"an answer past its size",
         with(request(server.url("/ok")), [](XQNet::Request& r) { r.maxResponseSize = 3; })},
        {"an idle server",
         with(request(server.url("/stall")), [](XQNet::Request& r) { r.requestTimeout = 1; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocking = XQNet::perform(c.request);
        const auto waited = started(c.request);
        ASSERT_TRUE(waited) << "the completion came";
        const auto& answer = *waited;
        ASSERT_EQ(answer.has_value(), blocking.has_value());
        if (!answer)
            continue;
        EXPECT_EQ(answer->status, blocking->status);
        EXPECT_EQ(answer->body, blocking->body);
        EXPECT_EQ(answer->timedOut, blocking->timedOut);
        EXPECT_EQ(answer->tooLarge, blocking->tooLarge);
        EXPECT_EQ(answer->tooManyRedirects, blocking->tooManyRedirects);
        EXPECT_EQ(answer->redirectRefused, blocking->redirectRefused);
        EXPECT_EQ(answer->redirectUrl, blocking->redirectUrl);
    }
}

namespace {

// A small answers' budget for one test (without the layers kept for the high line and for small
// answers, unless it names them); the default again at its end.
struct SmallAnswersBudget {
    SmallAnswersBudget(std::size_t total, std::size_t reserve, std::size_t selectedRoom = 0,
                       std::size_t smallRoom = 0, std::size_t smallAnswer = 0) {
        XQNet::setAnswersBudget({total, reserve, selectedRoom, smallRoom, smallAnswer});
    }
    ~SmallAnswersBudget() { XQNet::setAnswersBudget({}); }
};

// Bytes no other answer holds at the same place: a cut or a mix-up between answers shows.
std::string patternedBody(std::size_t size, int seed) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = char('a' + (i / 7 + std::size_t(seed) * 5) % 26);
    return body;
}

// Starts the request; the future gets what its completion got.
std::future<std::optional<XQNet::Response>> startedLater(XQNet::Request request) {
    auto promise = std::make_shared<std::promise<std::optional<XQNet::Response>>>();
    auto answer = promise->get_future();
    XQNet::start(std::move(request), [promise](std::optional<XQNet::Response> response) {
        promise->set_value(std::move(response));
    });
    return answer;
}

} // namespace

// Many large answers at once, together far past the budget: each comes whole and right, and the
// bytes they hold together never pass it. Three of them are larger than the budget's shared part
// alone: they end only by going on alone with the reserve, so none of them waits for ever.
TEST_F(Net, AnswersArrivingTogetherStayWithinOneBudget) {
    constexpr std::size_t budget = std::size_t(1) << 20, reserve = std::size_t(640) << 10;
    SmallAnswersBudget small(budget, reserve);
    struct Case {
        std::size_t size;
        int count;
    };
    const Case cases[] = {{500'000, 3}, {200'000, 7}, {20'000, 4}};
    std::vector<std::string> bodies;
    for (const auto& c : cases)
        for (int i = 0; i < c.count; ++i)
            bodies.push_back(patternedBody(c.size, int(bodies.size())));
    server.server.Get(R"(/body/(\d+))", [&bodies](const httplib::Request& req, httplib::Response& res) {
        res.set_content(bodies.at(std::stoul(req.matches[1])), "application/octet-stream");
    });
    std::vector<std::future<std::optional<XQNet::Response>>> answers;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        auto r = request(server.url("/body/" + std::to_string(i)));
        r.maxResponseSize = reserve; // within the reserve, as every request of the system
        answers.push_back(startedLater(std::move(r)));
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto answer = answers[i].get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_TRUE(answer->body == bodies[i]) << "the answer came whole and unmixed";
    }
    const XQNet::AnswerBytes held = XQNet::answerBytes();
    EXPECT_LE(held.mostHeld, budget);
    EXPECT_GT(held.mostHeld, budget / 2) << "the budget was used";
    EXPECT_GT(held.pauses, 0u) << "transfers waited for it";
    EXPECT_GE(held.wentOn, 3u) << "each answer larger than the shared part went on alone";
    EXPECT_EQ(held.held, 0u);
    EXPECT_EQ(held.pausedNow, 0u);
}

// A buffer that grows is copied into a new one while the old one is still there: the budget counts
// both, so its count is every byte the answers hold at any moment. A 3 MiB answer within a limit of
// 4 MiB grows last from at least 1.5 MiB to at least 3 MiB: for a moment it holds more than any one
// buffer of it can; plain or inflated alike.
TEST_F(Net, TheBudgetCountsAGrowingAnswersOldBufferBesideItsNewOne) {
    constexpr std::size_t size = std::size_t(3) << 20;
    const std::string plain = patternedBody(size, 1);
    const std::string zipped = gzipOfZeros(size);
    server.server.Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(plain, "application/octet-stream");
    });
    server.server.Get("/zipped", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(zipped, "application/octet-stream");
    });
    for (const char* path : {"/plain", "/zipped"}) {
        SCOPED_TRACE(path);
        // Its most counted from here.
        SmallAnswersBudget budget(std::size_t(64) << 20, std::size_t(8) << 20);
        auto r = request(server.url(path));
        r.maxResponseSize = std::size_t(4) << 20;
        auto answer = startedLater(std::move(r));
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto got = answer.get();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->body.size(), size);
        const XQNet::AnswerBytes held = XQNet::answerBytes();
        EXPECT_GT(held.mostHeld, std::size_t(4) << 20) << "the old buffer beside the new one went uncounted";
        EXPECT_LE(held.mostHeld, std::size_t(8) << 20);
        EXPECT_EQ(held.held, 0u);
    }
}

// A transfer paused for the budget keeps its whole-transfer limit, and its idle time-out does not
// run while it waits: one whose idle time-out is a second still comes whole after waiting longer
// than a limit of eight seconds took to end another.
TEST_F(Net, ATransferWaitingForTheBudgetKeepsItsWholeLimitAndNotItsIdleTimeOut) {
    constexpr std::size_t budget = std::size_t(2) << 20, reserve = std::size_t(1) << 20;
    SmallAnswersBudget smallBudget(budget, reserve);
    // Holds the shared part (its buffer grows to its limit, the reserve), unpaused, until the test
    // lets it end.
    std::atomic<bool> letEnd{false};
    const std::string holding = patternedBody(700'000, 1);
    server.server.Get("/holding", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0)
                                                 return sink.write(holding.data(), holding.size());
                                             while (!letEnd && !server.released && sink.is_writable())
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                             sink.done();
                                             return true;
                                         });
    });
    const std::string small = patternedBody(200'000, 2);
    server.server.Get("/small", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "application/octet-stream");
    });
    auto holder = request(server.url("/holding"));
    holder.maxResponseSize = reserve; // within the reserve, as every request of the system
    auto holderAnswer = startedLater(holder);
    // The holder took its bytes before the others start: less room is left than they need.
    while (XQNet::answerBytes().held < holding.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto idle = request(server.url("/small"));
    idle.requestTimeout = 1;
    auto idleAnswer = startedLater(idle);
    auto limited = request(server.url("/small"));
    limited.requestTimeout = 60;
    limited.resourceTimeout = 8;
    auto limitedAnswer = startedLater(limited);

    ASSERT_EQ(limitedAnswer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto ended = limitedAnswer.get();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->timedOut);
    EXPECT_EQ(ended->status, 0);
    EXPECT_EQ(idleAnswer.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the paused transfer was not ended by its idle time-out";
    EXPECT_EQ(XQNet::answerBytes().pausedNow, 1u);

    letEnd = true;
    ASSERT_EQ(holderAnswer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto held = holderAnswer.get();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->body == holding);
    ASSERT_EQ(idleAnswer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto resumed = idleAnswer.get();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->status, 200);
    EXPECT_TRUE(resumed->body == small);
    EXPECT_LE(XQNet::answerBytes().mostHeld, budget);
    EXPECT_EQ(XQNet::answerBytes().held, 0u);
}

namespace {

std::string okHeader(std::size_t contentLength, const std::string& more = "") {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + more +
           "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

std::future<std::optional<XQNet::Response>> startedIn(XQNet::Request request, xq::Queue::Priority line) {
    auto promise = std::make_shared<std::promise<std::optional<XQNet::Response>>>();
    auto answer = promise->get_future();
    XQNet::start(
        std::move(request),
        [promise](std::optional<XQNet::Response> response) { promise->set_value(std::move(response)); },
        line);
    return answer;
}

template <class Done> void waitUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

// Shops that claim a huge answer, send part of it and fall silent hold what they took of the budget
// until their time-outs. They must hold neither the selected shop's answers (the high line) nor
// another shop's small answer: those arrive while the others still hold all they may.
TEST_F(Net, ShopsFillingTheBudgetHoldNeitherTheSelectedShopNorSmallAnswers) {
    constexpr std::size_t total = std::size_t(4) << 20, reserve = std::size_t(1) << 20;
    constexpr std::size_t selectedRoom = std::size_t(1) << 20, smallRoom = std::size_t(512) << 10;
    constexpr std::size_t smallAnswer = std::size_t(64) << 10;
    SmallAnswersBudget layers(total, reserve, selectedRoom, smallRoom, smallAnswer);
    std::optional<ScriptedServer> filling(
        std::in_place,
        std::vector<ScriptedServer::Piece>{{{}, okHeader(std::size_t(1) << 30) + std::string(900'000, 'f')}});
    std::vector<std::future<std::optional<XQNet::Response>>> fillers;
    for (int i = 0; i < 6; ++i) {
        auto r = request(filling->url("/page"));
        r.maxResponseSize = reserve;
        fillers.push_back(startedIn(std::move(r), xq::Queue::Priority::normal));
    }
    // Full: every filler that could take more waits for the budget.
    waitUntil([] { return XQNet::answerBytes().pausedNow >= 3 && XQNet::answerBytes().held >= reserve; });
    ASSERT_GE(XQNet::answerBytes().pausedNow, 3u);

    const std::string page = patternedBody(600'000, 3), small = patternedBody(20'000, 4);
    server.server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "application/octet-stream");
    });
    server.server.Get("/small", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "application/octet-stream");
    });
    auto selected = startedIn(request(server.url("/page")), xq::Queue::Priority::high);
    auto other = startedIn(request(server.url("/small")), xq::Queue::Priority::normal);
    for (auto* answer : {&selected, &other}) {
        ASSERT_EQ(answer->wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto got = answer->get();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_TRUE(got->body == (answer == &selected ? page : small));
    }
    for (auto& filler : fillers)
        EXPECT_EQ(filler.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the answers came while the fillers still held the budget";
    EXPECT_GE(XQNet::answerBytes().held, reserve);
    EXPECT_LE(XQNet::answerBytes().mostHeld, total);
    // The fillers end as their shop closes the connections: no answer.
    filling.reset();
    for (auto& filler : fillers) {
        ASSERT_EQ(filler.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_FALSE(filler.get());
    }
    EXPECT_EQ(XQNet::answerBytes().held, 0u);
}

// A compressed answer inflates as it is read, within the budget: a transfer paused for it leaves no
// inflated bytes behind in the library. Gzip bombs read together raise the process's peak by about
// the budget, not by what a read of each inflates to (16 KiB of zeros: 16 MiB).
TEST_F(Net, CompressedAnswersWaitingForTheBudgetStayWithinIt) {
    constexpr std::size_t total = std::size_t(8) << 20, reserve = std::size_t(4) << 20;
    SmallAnswersBudget small(total, reserve);
    const std::string bomb = gzipOfZeros(std::size_t(64) << 20);
    ScriptedServer bombs({{{}, okHeader(bomb.size(), "Content-Encoding: gzip\r\n") + bomb}});
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peakResidentKiB();
    std::vector<std::future<std::optional<XQNet::Response>>> answers;
    for (int i = 0; i < 24; ++i) {
        auto r = request(bombs.url("/bomb"));
        r.maxResponseSize = reserve;
        answers.push_back(startedLater(std::move(r)));
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        const auto got = answer.get();
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->tooLarge);
    }
    const long growthKiB = peakResidentKiB() - before;
    EXPECT_LE(XQNet::answerBytes().mostHeld, total);
    EXPECT_GT(XQNet::answerBytes().pauses, 0u) << "transfers waited for the budget";
    // The budget, a buffer that grows beside its old one, and the inflaters' windows (24 x 44 KiB);
    // under AddressSanitizer also the freed buffers its quarantine keeps resident (256 MiB at most).
    // ThreadSanitizer's shadow of what the buffers touch counts too.
    long boundKiB = long(total / 1024) * 3 + 16 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    boundKiB += 256 * 1024;
#endif
#if defined(__SANITIZE_THREAD__)
    boundKiB *= 2;
#endif
    EXPECT_LT(growthKiB, boundKiB);
}

// Other shops' gzip bombs never hold the selected shop's transfer up: while it is under way they
// inflate nothing (a turn of 512 KiB each 100 ms at most), so its page comes whole while every one
// of them is still being inflated. Its shop holds the answer until every bomb has begun to inflate;
// then it sends the page. Before, the bombs inflated all along, in turns between the selected shop's
// reads, and their 4 MiB each ended within a few hundred turns: before its page came.
TEST_F(Net, CompressedAnswersInflatingTogetherHoldNotTheSelectedShop) {
    constexpr int bombCount = 16;
    const std::string bomb = gzipOfZeros(std::size_t(16) << 20);
    ScriptedServer bombs({{{}, okHeader(bomb.size(), "Content-Encoding: gzip\r\n") + bomb}});
    const std::string page = patternedBody(2'000'000, 5);
    // The page goes out once the test says so (or the server ends).
    const auto send = pageHeldBack("/page", page);
    auto inflatingThen = std::make_shared<std::promise<std::size_t>>();
    auto selected = std::make_shared<std::promise<std::optional<XQNet::Response>>>();
    auto answer = selected->get_future();
    auto inflatingAtAnswer = inflatingThen->get_future();
    XQNet::start(
        request(server.url("/page")),
        [selected, inflatingThen](std::optional<XQNet::Response> response) {
            // Read as the answer is handed over: the bombs still being inflated then.
            inflatingThen->set_value(XQNet::answerBytes().inflating);
            selected->set_value(std::move(response));
        },
        xq::Queue::Priority::high);
    waitUntil([&] { return server.seen().size() == 1; });

    // Shared with the completions, which may outlive a test that stopped early.
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto tooLarge = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < bombCount; ++i) {
        auto r = request(bombs.url("/bomb"));
        // Together within the room of other shops' large answers: none waits for the budget.
        r.maxResponseSize = std::size_t(4) << 20;
        XQNet::start(
            std::move(r),
            [ended, tooLarge](std::optional<XQNet::Response> response) {
                *tooLarge += response && response->tooLarge ? 1 : 0;
                ++*ended;
            },
            xq::Queue::Priority::normal);
    }
    waitUntil([] { return XQNet::answerBytes().inflating == std::size_t(bombCount); });
    ASSERT_EQ(XQNet::answerBytes().inflating, std::size_t(bombCount)) << "bombs ended before all began";
    ASSERT_EQ(ended->load(), 0);
    send->set_value();

    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto got = answer.get();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->body == page);
    EXPECT_EQ(inflatingAtAnswer.get(), std::size_t(bombCount))
        << "bombs ended while the selected shop waited";

    // Then they go on, each to its limit.
    waitUntil([&] { return ended->load() == bombCount; });
    EXPECT_EQ(ended->load(), bombCount);
    EXPECT_EQ(tooLarge->load(), bombCount);
    EXPECT_EQ(XQNet::answerBytes().held, 0u);
    EXPECT_EQ(XQNet::answerBytes().inflating, 0u);
}

// Other shops' large plain answers never share the network's thread with the selected shop's
// transfer either: while it is under way (its shop holds the page back until the test says so) they
// read nothing and grow nothing but a turn's share each 100 ms, so its page comes whole while every
// one of them is still being received. Then they go on, each whole. Before, they were read all along
// between the selected shop's reads, and ended before its page came.
TEST_F(Net, LargeAnswersOfOtherShopsWaitWhileTheSelectedShopsPageComes) {
    constexpr int otherCount = 4;
    const std::string large(std::size_t(16) << 20, 'o');
    ScriptedServer others({{{}, okHeader(large.size()) + large}});
    const std::string page = patternedBody(2'000'000, 6);
    const auto send = pageHeldBack("/page", page);
    // Shared with the completions, which may outlive a test that stopped early.
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto whole = std::make_shared<std::atomic<int>>(0);
    auto endedThen = std::make_shared<std::promise<int>>();
    auto endedAtAnswer = endedThen->get_future();
    auto selected = std::make_shared<std::promise<std::optional<XQNet::Response>>>();
    auto answer = selected->get_future();
    XQNet::start(
        request(server.url("/page")),
        [selected, endedThen, ended](std::optional<XQNet::Response> response) {
            // Read as the answer is handed over: the other answers that had ended by then.
            endedThen->set_value(ended->load());
            selected->set_value(std::move(response));
        },
        xq::Queue::Priority::high);
    waitUntil([&] { return server.seen().size() == 1; });

    for (int i = 0; i < otherCount; ++i)
        XQNet::start(
            request(others.url("/large")),
            [ended, whole, size = large.size()](std::optional<XQNet::Response> response) {
                *whole += response && response->status == 200 && response->body.size() == size ? 1 : 0;
                ++*ended;
            },
            xq::Queue::Priority::normal);
    // Each has begun its answer and waits for the selected shop's page (or, read all along, ended).
    waitUntil([&] {
        return XQNet::answerBytes().waitingTurn == std::size_t(otherCount) || ended->load() == otherCount;
    });
    ASSERT_EQ(XQNet::answerBytes().waitingTurn, std::size_t(otherCount))
        << "other shops' answers were read while the selected shop's page was awaited";
    ASSERT_EQ(ended->load(), 0);
    send->set_value();

    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto got = answer.get();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->body == page);
    EXPECT_EQ(endedAtAnswer.get(), 0) << "other shops' answers ended while the selected shop waited";

    waitUntil([&] { return ended->load() == otherCount; });
    EXPECT_EQ(whole->load(), otherCount);
    EXPECT_EQ(XQNet::answerBytes().held, 0u);
    EXPECT_EQ(XQNet::answerBytes().waitingTurn, 0u);
}

// The idle time-out ends a transfer when no byte moved for that long, and only then: bytes that
// keep coming, however slowly, keep it going (its whole limit still ends it), and silence after a
// burst ends it one time-out after the burst, not once an average of the speed has fallen.
TEST_F(Net, TheIdleTimeOutCountsFromTheLastByte) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Piece> script;
        int64_t idleSeconds;
        int64_t wholeSeconds;
        bool answered;         // else timed out
        int endsWithinSeconds; // of the start, when it times out
    };
    const Case cases[] = {
        {"a byte every 2 s with 3 s idle",
         {{0ms, okHeader(4)}, {2000ms, "a"}, {2000ms, "b"}, {2000ms, "c"}, {2000ms, "d"}},
         3,
         60,
         true,
         0},
        {"a burst, then silence",
         {{0ms, okHeader(std::size_t(2) << 20) + std::string(std::size_t(1) << 20, 'x')}},
         2,
         60,
         false,
         5},
        {"headers, then silence", {{0ms, okHeader(4)}}, 2, 60, false, 5},
        {"bytes that keep coming past the whole limit",
         {{0ms, okHeader(20)}, {1000ms, "a"}, {1000ms, "b"}, {1000ms, "c"}, {1000ms, "d"}, {1000ms, "e"}},
         2,
         3,
         false,
         5},
    };
    struct Ended {
        std::optional<XQNet::Response> response;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    std::vector<std::future<Ended>> answers;
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        servers.push_back(std::make_unique<ScriptedServer>(c.script));
        auto r = request(servers.back()->url());
        r.requestTimeout = c.idleSeconds;
        r.resourceTimeout = c.wholeSeconds;
        auto promise = std::make_shared<std::promise<Ended>>();
        answers.push_back(promise->get_future());
        XQNet::start(std::move(r), [promise](std::optional<XQNet::Response> response) {
            promise->set_value({std::move(response), std::chrono::steady_clock::now()});
        });
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const Ended ended = answers[i].get();
        ASSERT_TRUE(ended.response);
        EXPECT_EQ(ended.response->status == 200, c.answered);
        EXPECT_EQ(ended.response->timedOut, !c.answered);
        if (c.answered)
            EXPECT_EQ(ended.response->body, "abcd");
        else
            EXPECT_LT(ended.at - start, std::chrono::seconds(c.endsWithinSeconds));
    }
}
