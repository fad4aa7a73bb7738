#include "XQNet.h"

#include "XQBase64.h"
#include "XQQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace xq {

std::optional<XQNet::Value> XQNet::User::fieldValue() const {
    if (user.empty())
        return std::nullopt;
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    for (unsigned char c : user)
        if (c == ':' || isControl(c))
            return std::nullopt;
    for (unsigned char c : password)
        if (isControl(c))
            return std::nullopt;
    return Value{"Basic " + base64Encode(user + ":" + password)};
}

namespace {

std::atomic<bool> aborted{false};

constexpr long defaultIdleSeconds = 60; // what a request waits for the next byte by default
constexpr long maxConnectSeconds = 30;  // a connection that takes longer will not come
constexpr size_t maxDisplayUrlLength = 120;

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

// The URL parsed strictly: no guessed scheme, only http and https, a host, and no user name or
// password inside the URL (credentials travel only through XQNet::User, under its rules).
struct ParsedUrl {
    UrlHandle handle;
    std::string scheme;
    std::string host;
};

// libcurl, like a browser, reads "http:///x" as the host "x" and "http:/x" likewise; a URL
// typed that way is a mistake, not a host name.
bool hasAuthorityShape(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(colon, 3) != "://")
        return false;
    const size_t hostStart = colon + 3;
    return hostStart < text.size() && text[hostStart] != '/' && text[hostStart] != '\\';
}

std::optional<ParsedUrl> parseUrl(const std::string& text) {
    initCurl();
    if (!hasAuthorityShape(text))
        return std::nullopt;
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto host = urlPart(url.get(), CURLUPART_HOST);
    if (scheme)
        for (auto& ch : *scheme)
            ch = ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch;
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty())
        return std::nullopt;
    if (urlPart(url.get(), CURLUPART_USER) || urlPart(url.get(), CURLUPART_PASSWORD))
        return std::nullopt;
    return ParsedUrl{std::move(url), *scheme, *host};
}

// The reference resolved against the base URL, any scheme allowed (for messages, never for a
// request); nothing when either does not parse.
std::optional<std::string> resolvedUrl(const std::string& base, const std::string& reference) {
    initCurl();
    UrlHandle url(curl_url());
    if (!url)
        return std::nullopt;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    if (!base.empty() && curl_url_set(url.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    return urlPart(url.get(), CURLUPART_URL);
}

// The value of the last header of that name in the answer's headers.
std::optional<std::string> lastHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view name);

bool isLoopbackHost(std::string host) {
    for (auto& c : host)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    if (host == "localhost")
        return true; // libcurl resolves it to a loopback address itself, never through DNS
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        std::string inner = host.substr(1, host.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

bool isToken(const std::string& s) {
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

bool isHeaderValue(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The bytes the answers of all transfers on the network's thread hold together (XQNet::answersBudget).
// Taken and given back on that thread only; the figures are atomic for the tests that read them.
class AnswerBudget {
public:
    static AnswerBudget& instance() {
        static AnswerBudget budget;
        return budget;
    }

    // The capacity a body that holds `owned` bytes of the budget may grow to, between `needed` and
    // `wanted`; nothing when even `needed` does not fit. The one transfer going on alone takes what
    // it needs: it is never paused.
    std::optional<std::size_t> grant(std::size_t owned, std::size_t needed, std::size_t wanted,
                                     bool alone) const {
        if (alone)
            return wanted;
        const std::size_t total = m_total.load(std::memory_order_relaxed);
        const std::size_t shared = total - std::min(total, m_reserve.load(std::memory_order_relaxed));
        const std::size_t held = m_held.load(std::memory_order_relaxed);
        const std::size_t room = held < shared ? shared - held : 0;
        // What this body may reach: what it owns and the room left.
        const std::size_t reach = owned + room;
        if (reach < needed)
            return std::nullopt;
        return std::min(wanted, reach);
    }

    // Whether `more` bytes, beyond what a transfer owns, fit in the shared part now.
    bool fits(std::size_t more) const {
        const std::size_t total = m_total.load(std::memory_order_relaxed);
        const std::size_t shared = total - std::min(total, m_reserve.load(std::memory_order_relaxed));
        const std::size_t held = m_held.load(std::memory_order_relaxed);
        return held <= shared && more <= shared - held;
    }

    void take(std::size_t bytes) {
        const std::size_t held = m_held.load(std::memory_order_relaxed) + bytes;
        m_held.store(held, std::memory_order_relaxed);
        if (held > m_mostHeld.load(std::memory_order_relaxed))
            m_mostHeld.store(held, std::memory_order_relaxed);
    }
    void give(std::size_t bytes) { m_held.store(m_held.load(std::memory_order_relaxed) - bytes); }

    void paused() {
        m_pausedNow.fetch_add(1);
        m_pauses.fetch_add(1);
    }
    void resumed() { m_pausedNow.fetch_sub(1); }
    void wentOn() { m_wentOn.fetch_add(1); }
    std::size_t pausedNow() const { return m_pausedNow.load(); }

    void set(std::size_t total, std::size_t reserve) {
        m_total.store(total);
        m_reserve.store(reserve);
        m_mostHeld.store(m_held.load());
        m_pauses.store(0);
        m_wentOn.store(0);
    }

    XQNet::AnswerBytes figures() const {
        return {m_held.load(), m_mostHeld.load(), m_pausedNow.load(), m_pauses.load(), m_wentOn.load()};
    }

private:
    std::atomic<std::size_t> m_total{XQNet::answersBudget};
    std::atomic<std::size_t> m_reserve{XQNet::answersReserve};
    std::atomic<std::size_t> m_held{0};
    std::atomic<std::size_t> m_mostHeld{0};
    std::atomic<std::size_t> m_pausedNow{0};
    std::atomic<std::size_t> m_pauses{0};
    std::atomic<std::size_t> m_wentOn{0};
};

// Where the answer goes while it arrives, and how much of it may still come. A callback that
// returns less than it was given ends the transfer (CURLE_WRITE_ERROR); nothing may be thrown
// through libcurl's C frames.
struct Receiver {
    XQNet::Response* response = nullptr;
    std::size_t remaining = 0;
    bool overflowed = false;
    // On the network's thread: the budget all its transfers share (else nothing), the bytes of it
    // this body owns, whether the transfer waits for it and for how many more bytes, and whether
    // it is the one going on alone.
    AnswerBudget* budget = nullptr;
    std::size_t owned = 0;
    bool paused = false;
    std::size_t wanted = 0;
    bool alone = false;

    // Whether `bytes` more would pass what may still come; the answer is overflowed then.
    bool overflows(std::size_t bytes) {
        overflowed = overflowed || bytes > remaining;
        return bytes > remaining;
    }
    bool take(std::size_t bytes) {
        if (overflows(bytes))
            return false;
        remaining -= bytes;
        return true;
    }

    // Gives back what the body owned (the transfer ended: its body went to the caller or away).
    void release() {
        if (budget && owned)
            budget->give(owned);
        owned = 0;
        if (budget && paused)
            budget->resumed();
        paused = false;
    }
};

// Moves the body into a buffer of exactly that capacity (std::string::reserve would round a
// growth up to twice the old capacity, past the limits counted here).
void growTo(std::string& body, std::size_t capacity) {
    std::string grown;
    grown.reserve(capacity);
    grown.append(body);
    body.swap(grown);
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t bytes = size * count;
    if (receiver->overflows(bytes))
        return 0;
    try {
        std::string& body = receiver->response->body;
        if (body.size() + bytes > body.capacity()) {
            // Grow by doubling, but never past what the limit still allows, so that the buffer
            // stays within the limit however the answer is cut into pieces.
            const size_t needed = body.size() + bytes;
            const size_t limit = body.size() + receiver->remaining;
            size_t capacity = std::min(limit, std::max(needed, body.capacity() * 2));
            if (AnswerBudget* budget = receiver->budget) {
                auto granted = budget->grant(receiver->owned, needed, capacity, receiver->alone);
                if (!granted) {
                    // libcurl keeps these bytes and reads nothing more of the connection until
                    // the network's thread resumes the transfer; they come again then.
                    if (!receiver->paused)
                        budget->paused();
                    receiver->paused = true;
                    receiver->wanted = needed - receiver->owned;
                    return CURL_WRITEFUNC_PAUSE;
                }
                capacity = *granted;
            }
            growTo(body, capacity);
            if (AnswerBudget* budget = receiver->budget) {
                const size_t now = body.capacity();
                if (now > receiver->owned)
                    budget->take(now - receiver->owned);
                else
                    budget->give(receiver->owned - now);
                receiver->owned = now;
            }
        }
        body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    receiver->remaining -= bytes;
    return bytes;
}

void addHeaderLine(std::vector<std::pair<std::string, std::string>>& headers, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        headers.clear(); // a new answer (after a redirect or a 100 Continue)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
}

std::optional<std::string> lastHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view name) {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equalsIgnoringCase(it->first, name))
            return it->second;
    return std::nullopt;
}

size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t bytes = size * count;
    if (!receiver->take(bytes))
        return 0;
    try {
        addHeaderLine(receiver->response->headers, std::string_view(data, bytes));
    } catch (...) {
        return 0;
    }
    return bytes;
}

int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return aborted.load() ? 1 : 0;
}

long clampSeconds(int64_t seconds) {
    return seconds > LONG_MAX ? LONG_MAX : long(seconds);
}

} // namespace

bool XQNet::isAcceptedUrl(const std::string& url) {
    return parseUrl(url).has_value();
}

bool XQNet::isLoopbackUrl(const std::string& url) {
    auto parsed = parseUrl(url);
    return parsed && isLoopbackHost(parsed->host);
}

bool XQNet::followsRedirects(const Request& request) {
    return !request.body && (request.method == "GET" || request.method == "HEAD");
}

std::string XQNet::displayUrl(const std::string& text) {
    try {
        initCurl();
        UrlHandle url(curl_url());
        if (!url ||
            curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
            return {};
        auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
        if (!scheme)
            return {};
        std::string shown = *scheme + "://" + urlPart(url.get(), CURLUPART_HOST).value_or("");
        if (auto port = urlPart(url.get(), CURLUPART_PORT))
            shown += ":" + *port;
        shown += urlPart(url.get(), CURLUPART_PATH).value_or("");
        std::erase_if(shown, [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; });
        if (shown.size() > maxDisplayUrlLength) {
            shown.resize(maxDisplayUrlLength);
            // Not inside a UTF-8 sequence (the path may hold any bytes the shop wrote).
            while (!shown.empty() && ((unsigned char)shown.back() & 0xC0) == 0x80)
                shown.pop_back();
            if (!shown.empty() && (unsigned char)shown.back() >= 0xC0)
                shown.pop_back();
            shown += "\u2026";
        }
        return shown;
    } catch (...) {
        return {};
    }
}

bool XQNet::isAborted() {
    return aborted.load();
}

namespace {

// One request on its way: everything libcurl reads while it runs (the URL, the header lines, the
// body, the receiver) lives here until the transfer ends.
struct Transfer {
    XQNet::Request request;
    std::optional<ParsedUrl> url;
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    std::unique_ptr<CURL, EasyDeleter> easy;
    XQNet::Response response;
    Receiver receiver;
    bool follows = false;
    // The line of the pool its completion goes to; the network's thread takes the high line's
    // transfers first too.
    Queue::Priority priority = Queue::Priority::normal;
    // The order the network's thread took the transfers in (the oldest goes on first), and when.
    std::uint64_t sequence = 0;
    std::chrono::steady_clock::time_point taken{};
    // Runs on the network's thread with the outcome: it only hands it on.
    std::function<void(std::optional<XQNet::Response>)> done;
};

// Sets the transfer's easy handle up; false when the request is refused (nothing is sent).
bool prepare(Transfer& transfer) {
    const XQNet::Request& request = transfer.request;
    auto url = parseUrl(request.url);
    if (!url || !isToken(request.method))
        return false;
    transfer.url = std::move(url);
    const ParsedUrl& parsed = *transfer.url;

    auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(transfer.headerList.get(), line.c_str());
        if (!next)
            return false;
        transfer.headerList.release();
        transfer.headerList.reset(next);
        return true;
    };

    const bool loopback = isLoopbackHost(parsed.host);
    if (request.user) {
        auto value = request.user->fieldValue();
        if (!value)
            return false;
        // Basic credentials are readable by anyone on the path: plain http only to this machine.
        if (parsed.scheme != "https" && !loopback)
            return false;
        if (!addHeader("Authorization: " + value->value))
            return false;
    }
    bool hasUserAgent = false;
    for (const auto& [name, value] : request.headers) {
        // A header that would split the request, or a second credential, sends nothing at all.
        if (!isToken(name) || !isHeaderValue(value) || equalsIgnoringCase(name, "Authorization"))
            return false;
        hasUserAgent = hasUserAgent || equalsIgnoringCase(name, "User-Agent");
        // "Name;" is curl's way to send a header with an empty value ("Name:" would drop it).
        if (!addHeader(value.empty() ? name + ";" : name + ": " + value))
            return false;
    }
    if (!hasUserAgent && !addHeader("User-Agent: XQPantra/1.0"))
        return false;
    // No 100-continue round trip before each upload.
    if (!addHeader("Expect:"))
        return false;

    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy)
        return false;
    CURL* c = transfer.easy.get();

    curl_easy_setopt(c, CURLOPT_CURLU, parsed.handle.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A credential that may go to this host only over https may not be redirected to http.
    const bool httpsOnlyRedirects = request.user && !loopback;
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnlyRedirects ? "https" : "http,https");
    // A write never follows a redirect: libcurl would send it again without its body (or turn
    // it into a GET), and the new address's answer would read as the write's. Its 3xx answer
    // comes back to the caller instead.
    transfer.follows = XQNet::followsRedirects(request);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, transfer.follows ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, XQNet::maxRedirects);
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Every request on a connection of its own, as with a handle of its own: libcurl sends a
    // request again by itself when a reused connection turns out closed, and a write must never
    // reach a shop twice, nor a read be answered by a second try the shop did not see as one.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (request.user && loopback)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); // the plain-http credential stays on this machine
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, transfer.headerList.get());

    const long idle = request.requestTimeout && *request.requestTimeout > 0
                          ? clampSeconds(*request.requestTimeout)
                          : defaultIdleSeconds;
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idle);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, idle < maxConnectSeconds ? idle : maxConnectSeconds);
    // Every transfer ends within its whole limit: the idle time-out alone lets a server that
    // sends one byte now and then hold the caller for ever.
    const int64_t whole = request.resourceTimeout && *request.resourceTimeout > 0
                              ? *request.resourceTimeout
                              : XQNet::defaultTransferLimitSeconds;
    curl_easy_setopt(c, CURLOPT_TIMEOUT, clampSeconds(whole));

    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        const bool sendsBody =
            request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
        if (sendsBody) {
            // The size goes with the bytes: bodies may hold NUL bytes (images). An empty body is
            // still announced (Content-Length: 0), or some servers wait for one. libcurl reads
            // the bytes where they are: the transfer keeps them until it ends.
            static const char empty[] = "";
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             curl_off_t(request.body ? request.body->size() : 0));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body ? request.body->data() : empty);
        }
        if (request.method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    transfer.receiver = Receiver{&transfer.response, request.maxResponseSize};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer.receiver);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer.receiver);
    curl_easy_setopt(c, CURLOPT_PRIVATE, &transfer);
    return true;
}

// What the ended transfer gives its caller.
std::optional<XQNet::Response> outcomeOf(Transfer& transfer, CURLcode outcome) {
    using Response = XQNet::Response;
    CURL* c = transfer.easy.get();
    Response& response = transfer.response;
    if (outcome == CURLE_OPERATION_TIMEDOUT) {
        Response timedOut;
        timedOut.timedOut = true;
        return timedOut;
    }
    if (outcome == CURLE_WRITE_ERROR && transfer.receiver.overflowed) {
        Response tooLarge;
        tooLarge.tooLarge = true;
        return tooLarge;
    }
    if (outcome == CURLE_TOO_MANY_REDIRECTS) {
        Response looping;
        looping.tooManyRedirects = true;
        return looping;
    }
    if (outcome == CURLE_UNSUPPORTED_PROTOCOL && transfer.follows) {
        // The URL asked for was checked before: what libcurl refused is where the last answer,
        // a redirect, pointed.
        if (auto location = lastHeader(response.headers, "Location")) {
            char* effective = nullptr;
            curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
            Response refused;
            refused.redirectRefused = true;
            refused.redirectUrl = resolvedUrl(effective ? effective : "", *location).value_or(*location);
            return refused;
        }
    }
    if (outcome != CURLE_OK)
        return std::nullopt;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status <= 0)
        return std::nullopt;
    if (!transfer.follows && response.status >= 300 && response.status <= 399) {
        char* target = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
            response.redirectUrl = target;
    }
    return std::move(response);
}

void finish(Transfer& transfer, std::optional<XQNet::Response> outcome) noexcept {
    try {
        if (transfer.done)
            transfer.done(std::move(outcome));
    } catch (...) {
        // Memory ran out handing the answer on: nothing more can be done for this caller.
    }
}

// The network's own thread: every transfer waits here, in libcurl's multi interface, and none
// holds a thread of the pool. Started with the first request; ended at the process's quit
// (XQNet::waitForEnd). Never destroyed: a request may come while the process ends.
class NetworkLoop {
public:
    static NetworkLoop& instance() {
        static auto* loop = new NetworkLoop;
        return *loop;
    }

    // Hands the transfer to the thread; false when the network has ended (the caller completes it).
    bool submit(std::unique_ptr<Transfer>& transfer) {
        std::lock_guard lock(m_mutex);
        if (m_ended || m_stopping)
            return false;
        if (!m_thread) {
            // libcurl is readied with the first transfer: a program that sends none (a test
            // program's end asks for the network's end all the same) never loads it.
            initCurl();
            m_multi = curl_multi_init();
            if (!m_multi)
                return false;
            m_thread = new std::thread([this] { run(); });
        }
        m_incoming.push_back(std::move(transfer));
        curl_multi_wakeup(m_multi);
        return true;
    }

    void wake() {
        std::lock_guard lock(m_mutex);
        if (m_multi && !m_ended)
            curl_multi_wakeup(m_multi);
    }

    bool end(int msecs) {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        if (!m_thread) {
            m_ended = true;
            return true;
        }
        if (!m_ended)
            curl_multi_wakeup(m_multi);
        if (!m_ended_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, msecs)),
                                 [this] { return m_ended; }))
            return false;
        std::thread* thread = std::exchange(m_thread, nullptr);
        lock.unlock();
        if (thread) {
            // The thread has handed every completion on; joining waits for its libraries'
            // per-thread clean-up too.
            thread->join();
            delete thread;
        }
        return true;
    }

private:
    NetworkLoop() = default;

    void run() {
        std::map<CURL*, std::unique_ptr<Transfer>> running;
        // Requests of the normal line taken from the incoming ones and not started yet.
        std::deque<std::unique_ptr<Transfer>> waiting;
        std::size_t highRunning = 0;
        std::chrono::steady_clock::time_point highHoldsUntil{}, nextNormalStart{};
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> arrived;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                arrived.swap(m_incoming);
                stopping = m_stopping;
            }
            if (aborted.load() || stopping) {
                // Every transfer ends at once, and so does every request that came meanwhile.
                for (auto& [easy, transfer] : running) {
                    curl_multi_remove_handle(m_multi, easy);
                    transfer->receiver.release();
                    finish(*transfer, std::nullopt);
                }
                running.clear();
                highRunning = 0;
                for (auto& transfer : arrived)
                    finish(*transfer, std::nullopt);
                arrived.clear();
                for (auto& transfer : waiting)
                    finish(*transfer, std::nullopt);
                waiting.clear();
                if (stopping) {
                    std::lock_guard lock(m_mutex);
                    if (m_incoming.empty()) {
                        curl_multi_cleanup(m_multi);
                        m_multi = nullptr;
                        m_ended = true;
                        m_ended_cv.notify_all();
                        return;
                    }
                    continue;
                }
            }
            // The high line's requests (the selected shop's) start at once; the normal line's join
            // a few at a time, as they came, at most normalStartsPerTurn a millisecond, and none
            // while a request of the high line started within highHoldsNormal is under way. libcurl
            // opens a handle's connection and sends its request in the call after it is added,
            // for every handle added, so the many connections of the other shops, opened
            // together, would delay the answer the person waits for by as long as they take (64
            // of them a few milliseconds, on one core more).
            std::vector<std::unique_ptr<Transfer>> starting;
            const auto now = std::chrono::steady_clock::now();
            for (auto& transfer : arrived) {
                transfer->taken = now;
                try {
                    if (transfer->priority == Queue::Priority::high)
                        starting.push_back(std::move(transfer));
                    else
                        waiting.push_back(std::move(transfer));
                } catch (...) {
                    finish(*transfer, std::nullopt);
                }
            }
            arrived.clear();
            if (!starting.empty())
                highHoldsUntil = now + highHoldsNormal;
            const auto holdEnd = [&] {
                return waiting.empty() ? highHoldsUntil
                                       : std::min(highHoldsUntil, waiting.front()->taken + highHoldsNormal);
            };
            const bool held = highRunning > 0 && now < holdEnd();
            const bool normalTurn = starting.empty() && !held && now >= nextNormalStart;
            if (normalTurn && !waiting.empty())
                nextNormalStart = now + normalStartsPause;
            for (std::size_t n = 0; normalTurn && n < normalStartsPerTurn && !waiting.empty(); ++n) {
                try {
                    starting.push_back(std::move(waiting.front()));
                } catch (...) {
                    finish(*waiting.front(), std::nullopt);
                }
                waiting.pop_front();
            }
            for (auto& transfer : starting) {
                transfer->sequence = m_sequence++;
                transfer->receiver.budget = &AnswerBudget::instance();
                CURL* easy = transfer->easy.get();
                if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
                    finish(*transfer, std::nullopt);
                    continue;
                }
                try {
                    const bool high = transfer->priority == Queue::Priority::high;
                    running.emplace(easy, std::move(transfer));
                    highRunning += high ? 1 : 0;
                } catch (...) {
                    curl_multi_remove_handle(m_multi, easy);
                    finish(*transfer, std::nullopt);
                }
            }
            int active = 0;
            curl_multi_perform(m_multi, &active);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* easy = message->easy_handle;
                const CURLcode result = message->data.result;
                auto found = running.find(easy);
                curl_multi_remove_handle(m_multi, easy);
                if (found == running.end())
                    continue;
                std::unique_ptr<Transfer> transfer = std::move(found->second);
                running.erase(found);
                highRunning -= transfer->priority == Queue::Priority::high ? 1 : 0;
                std::optional<XQNet::Response> outcome;
                try {
                    outcome = outcomeOf(*transfer, result);
                } catch (...) {
                    outcome.reset();
                }
                // The body is the caller's now (or gone): its bytes leave the budget.
                transfer->receiver.release();
                finish(*transfer, std::move(outcome));
            }
            resumeWithinBudget(running);
            // Wakes for a socket, for libcurl's own next timer (time-outs), or for a new request,
            // an abort or the end (curl_multi_wakeup); with requests of the normal line waiting,
            // also when the next may start.
            int timeout = 1000;
            if (!waiting.empty()) {
                const auto later = std::chrono::steady_clock::now();
                const auto next = highRunning > 0 && later < holdEnd() ? holdEnd() : nextNormalStart;
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - later).count();
                timeout = int(std::clamp<long long>(wait, 0, 1000));
            }
            curl_multi_poll(m_multi, nullptr, 0, timeout, nullptr);
        }
    }

    // Resumes the transfers paused for the budget whose next bytes now fit, the high line's and
    // the oldest first. When none holding bytes is left running, nothing would ever free any: the
    // paused one holding the most (the oldest of equals) goes on alone with the reserve.
    void resumeWithinBudget(std::map<CURL*, std::unique_ptr<Transfer>>& running) {
        AnswerBudget& budget = AnswerBudget::instance();
        if (budget.pausedNow() == 0)
            return;
        std::vector<Transfer*> paused;
        for (auto& [easy, transfer] : running)
            if (transfer->receiver.paused)
                paused.push_back(transfer.get());
        std::sort(paused.begin(), paused.end(), [](const Transfer* a, const Transfer* b) {
            if (a->priority != b->priority)
                return a->priority == Queue::Priority::high;
            return a->sequence < b->sequence;
        });
        const auto resume = [&budget](Transfer& transfer) {
            transfer.receiver.paused = false;
            budget.resumed();
            // libcurl hands the bytes it kept to the body at once (they may pause it again).
            curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
        };
        for (Transfer* transfer : paused)
            if (transfer->receiver.paused && budget.fits(transfer->receiver.wanted))
                resume(*transfer);
        Transfer* most = nullptr;
        for (auto& [easy, transfer] : running) {
            const Receiver& receiver = transfer->receiver;
            if (!receiver.paused && (receiver.owned > 0 || receiver.alone))
                return; // it will end and free its bytes
            if (receiver.paused &&
                (!most || receiver.owned > most->receiver.owned ||
                 (receiver.owned == most->receiver.owned && transfer->sequence < most->sequence)))
                most = transfer.get();
        }
        if (!most)
            return;
        most->receiver.alone = true;
        budget.wentOn();
        resume(*most);
    }

    // How many transfers of the normal line the thread starts in one turn of its loop.
    static constexpr std::size_t normalStartsPerTurn = 4;
    // The time between turns that start them: their connections are opened beside the other
    // work, never in one burst.
    static constexpr std::chrono::milliseconds normalStartsPause{1};
    // How long a request of the high line just started holds the normal line back (at most:
    // until it ends), and the longest a request of the normal line waits so, so that the
    // selected shop's requests, however many or long (an upload), never hold the other shops'.
    static constexpr std::chrono::milliseconds highHoldsNormal{100};

    std::mutex m_mutex;
    std::condition_variable m_ended_cv;
    std::uint64_t m_sequence = 0; // the network's thread's own
    std::vector<std::unique_ptr<Transfer>> m_incoming;
    CURLM* m_multi = nullptr;
    std::thread* m_thread = nullptr;
    bool m_stopping = false;
    bool m_ended = false;
};

// Prepares the request and hands it to the network's thread; `done` gets nothing at once (on
// this thread) for a request refused, after the abort, or when memory ran out.
void submit(XQNet::Request request, Queue::Priority priority,
            std::function<void(std::optional<XQNet::Response>)> done) {
    std::unique_ptr<Transfer> transfer;
    try {
        transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        transfer->priority = priority;
        transfer->done = std::move(done);
        if (!aborted.load() && prepare(*transfer) && NetworkLoop::instance().submit(transfer))
            return;
    } catch (...) {
    }
    if (transfer) {
        finish(*transfer, std::nullopt);
        return;
    }
    try {
        if (done)
            done(std::nullopt);
    } catch (...) {
    }
}

} // namespace

std::optional<XQNet::Response> XQNet::perform(const Request& request) {
    try {
        // On the caller's thread, through its own handle: the network's thread stays for the
        // transfers no one waits on, and a forked child needs no thread to make one.
        if (aborted.load())
            return std::nullopt;
        Transfer transfer;
        transfer.request = request;
        if (!prepare(transfer))
            return std::nullopt;
        const CURLcode result = curl_easy_perform(transfer.easy.get());
        return outcomeOf(transfer, result);
    } catch (...) {
        // Memory ran out building the request or the answer: the answer is nothing.
        return std::nullopt;
    }
}

void XQNet::start(Request request, Completion done, Queue::Priority priority) {
    if (!done)
        return;
    auto shared = std::make_shared<Completion>(std::move(done));
    // Until the completion is queued, a wait for the pool's work waits for the transfer too.
    Queue::expectTask();
    submit(std::move(request), priority, [shared, priority](std::optional<Response> response) {
        struct Queued {
            ~Queued() { Queue::expectedTaskQueued(); }
        } queued;
        Queue::execute(
            priority, [shared, response = std::move(response)]() mutable { (*shared)(std::move(response)); });
    });
}

XQNet::AnswerBytes XQNet::answerBytes() {
    return AnswerBudget::instance().figures();
}

void XQNet::setAnswersBudget(std::size_t budget, std::size_t reserve) {
    AnswerBudget::instance().set(budget, reserve);
}

void XQNet::abortAll() {
    aborted.store(true);
    // The network's thread ends every transfer as it wakes.
    NetworkLoop::instance().wake();
}

bool XQNet::waitForEnd(int msecs) {
    return NetworkLoop::instance().end(msecs);
}

std::optional<std::string> XQNet::source(const std::string& url, const std::optional<User>& user,
                                         std::optional<int64_t> requestTimeout,
                                         std::optional<int64_t> resourceTimeout,
                                         std::size_t maxResponseSize) {
    Request request;
    request.maxResponseSize = maxResponseSize;
    request.url = url;
    request.user = user;
    request.requestTimeout = requestTimeout;
    request.resourceTimeout = resourceTimeout;
    try {
        auto response = perform(request);
        if (!response || !response->ok())
            return std::nullopt;
        return std::move(response->body);
    } catch (...) {
        return std::nullopt;
    }
}

void XQNet::startSource(const std::string& url, const std::optional<User>& user,
                        std::optional<int64_t> requestTimeout, std::optional<int64_t> resourceTimeout,
                        std::size_t maxResponseSize, std::function<void(std::optional<std::string>)> done,
                        Queue::Priority priority) {
    if (!done)
        return;
    Request request;
    try {
        request.maxResponseSize = maxResponseSize;
        request.url = url;
        request.user = user;
        request.requestTimeout = requestTimeout;
        request.resourceTimeout = resourceTimeout;
    } catch (...) {
        request.url.clear(); // refused: the completion gets nothing
    }
    start(
        std::move(request),
        [done = std::move(done)](std::optional<Response> response) {
            if (!response || !response->ok())
                done(std::nullopt);
            else
                done(std::move(response->body));
        },
        priority);
}

} // namespace xq
