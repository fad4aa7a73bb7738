#include "XQNet.h"

#include "XQBase64.h"
#include "XQQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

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

constexpr long defaultIdleSeconds = 60;                 // what a request waits for the next byte by default
constexpr long maxConnectSeconds = 30;                  // a connection that takes longer will not come
constexpr long maxIdleSeconds = 100L * 365 * 24 * 3600; // "never", within the clock's range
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
//
// The budget less the reserve is shared in three layers, so that no answer waits on the kind that
// must never hold it up: the high line (the selected shop's) may fill all of it; the normal line
// all but the room kept for the high line; and a normal answer past the small size all but that
// and the room kept for small answers. Whoever outgrows its layer waits, never the one behind it:
// other shops' large answers can hold neither the selected shop's answers nor their small ones.
class AnswerBudget {
public:
    static AnswerBudget& instance() {
        static AnswerBudget budget;
        return budget;
    }

    // The capacity a body's new buffer may have, between `needed` and `wanted`; nothing when even
    // `needed` does not fit. The new buffer is made and filled while the old one is still held, so
    // it must fit beside everything held, its own old buffer included: the budget's count is every
    // byte the answers hold at any moment. The one transfer going on alone takes what it needs: it
    // is never paused.
    std::optional<std::size_t> grant(bool high, std::size_t needed, std::size_t wanted, bool alone) const {
        if (alone)
            return wanted;
        const std::size_t held = m_held.load(std::memory_order_relaxed);
        // What a new buffer may reach within a layer that ends at `top`: the room left.
        const auto reach = [&](std::size_t top) { return held < top ? top - held : 0; };
        const XQNet::AnswersBudget layers = this->layers();
        const std::size_t shared = layers.total - std::min(layers.total, layers.reserve);
        std::size_t most = 0;
        if (high) {
            most = reach(shared);
        } else {
            const std::size_t normal = shared - std::min(shared, layers.selectedRoom);
            const std::size_t large = normal - std::min(normal, layers.smallRoom);
            most = std::max(std::min(reach(normal), layers.smallAnswer), reach(large));
        }
        if (most < needed)
            return std::nullopt;
        return std::min(wanted, most);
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
    void waitingTurnStarted() { m_waitingTurn.fetch_add(1); }
    void waitingTurnEnded() { m_waitingTurn.fetch_sub(1); }
    void inflatingStarted() { m_inflating.fetch_add(1); }
    void inflatingEnded() { m_inflating.fetch_sub(1); }
    std::size_t pausedNow() const { return m_pausedNow.load(); }

    // Only while no transfer is under way (XQNet::setAnswersBudget).
    void set(const XQNet::AnswersBudget& layers) {
        m_total.store(layers.total);
        m_reserve.store(layers.reserve);
        m_selectedRoom.store(layers.selectedRoom);
        m_smallRoom.store(layers.smallRoom);
        m_smallAnswer.store(layers.smallAnswer);
        m_mostHeld.store(m_held.load());
        m_pauses.store(0);
        m_wentOn.store(0);
    }

    XQNet::AnswerBytes figures() const {
        return {m_held.load(),   m_mostHeld.load(),  m_pausedNow.load(),  m_pauses.load(),
                m_wentOn.load(), m_inflating.load(), m_waitingTurn.load()};
    }

private:
    XQNet::AnswersBudget layers() const {
        const auto relaxed = std::memory_order_relaxed;
        return {m_total.load(relaxed), m_reserve.load(relaxed), m_selectedRoom.load(relaxed),
                m_smallRoom.load(relaxed), m_smallAnswer.load(relaxed)};
    }

    std::atomic<std::size_t> m_total{XQNet::answersBudget};
    std::atomic<std::size_t> m_reserve{XQNet::answersReserve};
    std::atomic<std::size_t> m_selectedRoom{XQNet::answersSelectedRoom};
    std::atomic<std::size_t> m_smallRoom{XQNet::answersSmallRoom};
    std::atomic<std::size_t> m_smallAnswer{XQNet::answersSmallAnswer};
    std::atomic<std::size_t> m_held{0};
    std::atomic<std::size_t> m_mostHeld{0};
    std::atomic<std::size_t> m_pausedNow{0};
    std::atomic<std::size_t> m_pauses{0};
    std::atomic<std::size_t> m_wentOn{0};
    std::atomic<std::size_t> m_inflating{0};
    std::atomic<std::size_t> m_waitingTurn{0};
};

// The size from which a block the process allocates comes from the system itself (glibc's
// M_MMAP_THRESHOLD, fixed as the network's thread starts).
constexpr std::size_t answerBlockFromTheSystem = std::size_t(128) << 10;

// The bytes the normal line's answers may take together in one turn of the network's loop: what
// its compressed answers inflate, always, and what its plain ones read while the high line holds
// them (the one turn in highHoldsNormal they go on). Past it each waits for the next turn: however
// many bombs inflate beside it, the selected shop's answer is read within a turn, a millisecond or
// two of inflating away.
constexpr std::size_t takenPerTurn = std::size_t(512) << 10;
// What they took so far in this turn (on the network's thread).
thread_local std::size_t takenThisTurn = 0;
// How many of them paused for the rest of a turn and are still to go on (at least that many: one
// that ends while paused is counted until the next turn looks).
thread_local std::size_t pausedForTheTurn = 0;
// Whether the high line (the selected shop's) has a transfer under way, its completion still
// reading an answer, or one of them just ended (NetworkLoop::run): then the normal line's answers
// read and inflate nothing, but in one turn each highHoldsNormal, and in that turn plain ones too
// take at most takenPerTurn. On the network's thread.
thread_local bool highHolds = false;
// Whether the normal line's answers read nothing in this turn: the high line holds them, and this is
// not the turn they go on.
thread_local bool othersHeld = false;
// A request of the high line handed to the network's thread and not taken yet: the normal line's
// reads and inflating stop at their next piece, so that the request starts within a piece, not a turn.
std::atomic<bool> highRequestWaiting{false};
// Completions of the high line handed to the pool that have not returned yet: one reads its answer
// and may ask for the next page, and until it has, the normal line's answers still wait.
std::atomic<int> highCompletionsRunning{0};

// Inflates a gzip or zlib answer (Content-Encoding gzip or deflate) as its bytes come, here rather
// than in libcurl: libcurl keeps every inflated byte of a read it could not hand on while the
// transfer is paused, uncounted (a read of 16 KiB of a bomb is 16 MiB); paused here, it keeps the
// compressed bytes only.
struct Inflater {
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready)
            inflateEnd(&stream);
    }
    bool start() {
        // 15 + 32: the window of every stream, a gzip or a zlib header found by itself.
        ready = inflateInit2(&stream, 15 + 32) == Z_OK;
        return ready;
    }
    z_stream stream{};
    bool ready = false;
    bool ended = false; // the stream is whole: bytes after it are ignored
};

// Where the answer goes while it arrives, and how much of it may still come. A callback that
// returns less than it was given ends the transfer (CURLE_WRITE_ERROR); nothing may be thrown
// through libcurl's C frames.
struct Receiver {
    XQNet::Response* response = nullptr;
    std::size_t remaining = 0;
    bool overflowed = false;
    // The answer's Content-Encoding was looked at (at its first body byte), and what it asks for:
    // its inflater, or none for the bytes as they are. An encoding this door does not read (or a
    // stream that does not inflate) ends the transfer without an answer.
    bool encodingKnown = false;
    std::unique_ptr<Inflater> inflater;
    // Compressed bytes of the piece libcurl hands again after a pause that were inflated already.
    std::size_t consumed = 0;
    // On the network's thread: the budget all its transfers share (else nothing), the line, the
    // bytes of it this body owns, whether the transfer waits for it and for which capacity, and
    // whether it is the one going on alone.
    AnswerBudget* budget = nullptr;
    bool high = false;
    std::size_t owned = 0;
    bool paused = false;
    std::size_t wantedCapacity = 0;
    bool alone = false;
    // An answer of the normal line on the network's thread paused for the rest of the turn (the
    // high line holds it, or the turn's share is taken, takenPerTurn); a transfer performed on the
    // caller's thread never pauses so.
    bool yielded = false;
    // The idle time-out: when a byte last moved (a pause for the budget counts as moving), the
    // transfer's counts then, and whether the time-out ended it.
    std::chrono::seconds idle{0};
    std::chrono::steady_clock::time_point lastMoved{};
    curl_off_t lastDown = 0, lastUp = 0;
    bool idledOut = false;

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
    void moved() { lastMoved = std::chrono::steady_clock::now(); }

    // Whether the answer waits for its turn before it takes more (the normal line on the network's
    // thread only): a compressed one inflates at most the turn's share, a plain one reads freely but
    // while the high line holds them.
    bool waitsItsTurn() const {
        if (!budget || high)
            return false;
        if (othersHeld || highRequestWaiting.load(std::memory_order_relaxed))
            return true;
        return (inflater || highHolds) && takenThisTurn >= takenPerTurn;
    }
    // Pauses for the rest of the turn; the network's thread resumes it in a later one.
    void yield() {
        if (!yielded && budget)
            budget->waitingTurnStarted();
        yielded = true;
        ++pausedForTheTurn;
    }
    void goesOn() {
        if (yielded && budget)
            budget->waitingTurnEnded();
        yielded = false;
    }
    // A new answer begins (after a redirect or a 100 Continue): its own encoding.
    void newAnswer() {
        encodingKnown = false;
        dropInflater();
        consumed = 0;
    }
    void dropInflater() {
        if (inflater && budget)
            budget->inflatingEnded();
        inflater.reset();
    }

    // Gives back what the body owned (the transfer ended: its body went to the caller or away).
    void release() {
        if (budget && owned)
            budget->give(owned);
        owned = 0;
        if (budget && paused)
            budget->resumed();
        paused = false;
        goesOn();
        dropInflater();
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

enum class Room { ready, wait, failed };

// Makes the body's buffer hold at least `needed` bytes (never more than its limit allows), within
// the budget on the network's thread; `wait` when the budget has no room for it now (the transfer
// pauses and the network's thread resumes it when there is).
Room makeRoom(Receiver& receiver, std::size_t needed) {
    std::string& body = receiver.response->body;
    if (needed <= body.capacity())
        return Room::ready;
    // Grow by doubling, but never past what the limit still allows, so that the buffer stays within
    // the limit however the answer is cut into pieces.
    const std::size_t limit = body.size() + receiver.remaining;
    std::size_t capacity = std::min(limit, std::max(needed, body.capacity() * 2));
    // Going on alone it grows to its limit at once: the one new buffer it makes then fits within
    // the budget's reserve beside everything held (its old buffer among it), however often it
    // grew before.
    if (receiver.budget && receiver.alone)
        capacity = limit;
    AnswerBudget* budget = receiver.budget;
    if (budget) {
        auto granted = budget->grant(receiver.high, needed, capacity, receiver.alone);
        if (!granted) {
            if (!receiver.paused)
                budget->paused();
            receiver.paused = true;
            receiver.wantedCapacity = needed;
            return Room::wait;
        }
        capacity = *granted;
        // The new buffer is counted before it is made; the old one until it is freed.
        budget->take(capacity);
    }
    try {
        growTo(body, capacity);
    } catch (...) {
        if (budget)
            budget->give(capacity);
        return Room::failed;
    }
    if (budget) {
        const std::size_t now = body.capacity();
        budget->give(receiver.owned);
        if (now > capacity)
            budget->take(now - capacity);
        else
            budget->give(capacity - now);
        receiver.owned = now;
    }
    return Room::ready;
}

// Looks at the answer's Content-Encoding before its first body byte; false for one it cannot read.
bool chooseDecoding(Receiver& receiver) {
    receiver.encodingKnown = true;
    const auto coding = lastHeader(receiver.response->headers, "Content-Encoding");
    if (!coding)
        return true;
    bool compressed = false;
    std::string_view rest = *coding;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (name.empty() || equalsIgnoringCase(name, "identity"))
            continue;
        const bool zlib = equalsIgnoringCase(name, "gzip") || equalsIgnoringCase(name, "x-gzip") ||
                          equalsIgnoringCase(name, "deflate");
        if (!zlib || compressed)
            return false; // not one this door reads, or two layers
        compressed = true;
    }
    if (!compressed)
        return true;
    try {
        receiver.inflater = std::make_unique<Inflater>();
    } catch (...) {
        return false;
    }
    if (receiver.budget)
        receiver.budget->inflatingStarted();
    return receiver.inflater->start();
}

// Inflates the piece into the body, as far as the budget lets it grow.
size_t inflateBody(Receiver& receiver, char* data, size_t bytes) {
    // A piece handed again after a pause starts where the paused one did: skip what was read.
    if (receiver.consumed >= bytes) {
        receiver.consumed -= bytes;
        return bytes;
    }
    Inflater& inflater = *receiver.inflater;
    z_stream& z = inflater.stream;
    z.next_in = reinterpret_cast<Bytef*>(data + receiver.consumed);
    z.avail_in = uInt(bytes - receiver.consumed);
    receiver.consumed = 0;
    std::string& body = receiver.response->body;
    unsigned char out[16384];
    while (z.avail_in > 0 && !inflater.ended) {
        if (receiver.waitsItsTurn()) {
            receiver.consumed = bytes - z.avail_in;
            receiver.yield();
            return CURL_WRITEFUNC_PAUSE;
        }
        if (body.size() == body.capacity() && receiver.remaining > 0) {
            const Room room =
                makeRoom(receiver, body.size() + std::min<std::size_t>(receiver.remaining, sizeof out));
            if (room == Room::failed)
                return 0;
            if (room == Room::wait) {
                receiver.consumed = bytes - z.avail_in;
                return CURL_WRITEFUNC_PAUSE;
            }
        }
        // Within the buffer's room; at the limit, one byte more tells an answer that is too large.
        const std::size_t room = body.capacity() - body.size();
        z.next_out = out;
        z.avail_out = uInt(receiver.remaining == 0 ? 1 : std::min(room, sizeof out));
        const uInt before = z.avail_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = before - z.avail_out;
        if (result == Z_STREAM_END)
            inflater.ended = true;
        else if (result != Z_OK)
            return 0; // not a stream that inflates (with input and room, it always moves on)
        if (receiver.budget && !receiver.high)
            takenThisTurn += produced;
        if (produced > 0) {
            if (receiver.overflows(produced))
                return 0;
            body.append(reinterpret_cast<char*>(out), produced);
            receiver.remaining -= produced;
        }
    }
    return bytes;
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t bytes = size * count;
    receiver->moved();
    if (!receiver->encodingKnown && !chooseDecoding(*receiver))
        return 0;
    if (receiver->inflater)
        return inflateBody(*receiver, data, bytes);
    // While the high line holds the others, their plain answers read nothing either: libcurl keeps
    // this piece and reads no more of the connection until the network's thread resumes it.
    if (receiver->waitsItsTurn()) {
        receiver->yield();
        return CURL_WRITEFUNC_PAUSE;
    }
    if (receiver->overflows(bytes))
        return 0;
    std::string& body = receiver->response->body;
    switch (makeRoom(*receiver, body.size() + bytes)) {
    case Room::failed:
        return 0;
    case Room::wait:
        // libcurl keeps these bytes and reads nothing more of the connection until the network's
        // thread resumes the transfer; they come again then.
        return CURL_WRITEFUNC_PAUSE;
    case Room::ready:
        break;
    }
    try {
        body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    receiver->remaining -= bytes;
    if (receiver->budget && !receiver->high && highHolds)
        takenThisTurn += bytes;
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
    receiver->moved();
    if (!receiver->take(bytes))
        return 0;
    if (std::string_view(data, bytes).starts_with("HTTP/"))
        receiver->newAnswer();
    try {
        addHeaderLine(receiver->response->headers, std::string_view(data, bytes));
    } catch (...) {
        return 0;
    }
    return bytes;
}

// Called by libcurl as bytes move and about once a second besides: ends the transfer at the abort,
// and when no byte moved for its idle time-out (a pause for the budget is no idleness).
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    if (aborted.load())
        return 1;
    auto* receiver = static_cast<Receiver*>(user);
    if (!receiver)
        return 0;
    if (receiver->paused || down != receiver->lastDown || up != receiver->lastUp) {
        receiver->lastDown = down;
        receiver->lastUp = up;
        receiver->moved();
        return 0;
    }
    if (std::chrono::steady_clock::now() - receiver->lastMoved >= receiver->idle) {
        receiver->idledOut = true;
        return 1;
    }
    return 0;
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
    bool hasUserAgent = false, hasAcceptEncoding = false;
    for (const auto& [name, value] : request.headers) {
        // A header that would split the request, or a second credential, sends nothing at all.
        if (!isToken(name) || !isHeaderValue(value) || equalsIgnoringCase(name, "Authorization"))
            return false;
        hasUserAgent = hasUserAgent || equalsIgnoringCase(name, "User-Agent");
        hasAcceptEncoding = hasAcceptEncoding || equalsIgnoringCase(name, "Accept-Encoding");
        // "Name;" is curl's way to send a header with an empty value ("Name:" would drop it).
        if (!addHeader(value.empty() ? name + ";" : name + ": " + value))
            return false;
    }
    if (!hasUserAgent && !addHeader("User-Agent: XQPantra/1.0"))
        return false;
    if (!hasAcceptEncoding && !addHeader("Accept-Encoding: gzip"))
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
    // Compressed answers are inflated here (Inflater), within the answer's limits and the budget.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (request.user && loopback)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); // the plain-http credential stays on this machine
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, transfer.headerList.get());

    const long idle = request.requestTimeout && *request.requestTimeout > 0
                          ? clampSeconds(*request.requestTimeout)
                          : defaultIdleSeconds;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, idle < maxConnectSeconds ? idle : maxConnectSeconds);
    // Every transfer ends within its whole limit: the idle time-out alone lets a server that
    // sends one byte now and then hold the caller for ever.
    const int64_t whole = request.resourceTimeout && *request.resourceTimeout > 0
                              ? *request.resourceTimeout
                              : XQNet::defaultTransferLimitSeconds;
    curl_easy_setopt(c, CURLOPT_TIMEOUT, clampSeconds(whole));
    // The idle time-out is onProgress's. libcurl's low-speed check (an average over its time) is
    // set only so that libcurl calls it every second while nothing moves; over the whole limit it
    // never ends a transfer before that limit does.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, clampSeconds(whole));

    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer.receiver);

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

    transfer.receiver.response = &transfer.response;
    transfer.receiver.remaining = request.maxResponseSize;
    transfer.receiver.idle = std::chrono::seconds(std::min(idle, maxIdleSeconds));
    transfer.receiver.moved();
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
    if (outcome == CURLE_OPERATION_TIMEDOUT ||
        (outcome == CURLE_ABORTED_BY_CALLBACK && transfer.receiver.idledOut)) {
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
            if (!setUp())
                return false;
            m_thread = new std::thread([this] { run(); });
        }
        const bool high = transfer->priority == Queue::Priority::high;
        m_incoming.push_back(std::move(transfer));
        if (high)
            highRequestWaiting.store(true, std::memory_order_relaxed);
        signal();
        return true;
    }

    void wake() {
        std::lock_guard lock(m_mutex);
        if (m_multi && !m_ended)
            signal();
    }

    bool end(int msecs) {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        if (!m_thread) {
            m_ended = true;
            return true;
        }
        if (!m_ended)
            signal();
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

    // Readies libcurl and the thread's wake-up with the first transfer (under m_mutex): a program
    // that sends none (a test program's end asks for the network's end all the same) never loads
    // it. Tried once; false when the network cannot be had.
    bool setUp() {
        if (std::exchange(m_setUpTried, true))
            return m_multi != nullptr;
        initCurl();
#ifdef __GLIBC__
        // The answers' buffers (and every other block of 128 KiB or more) come from the system and go
        // back to it as they are freed. Left to itself, glibc raises this bound up to 32 MiB as such
        // blocks are freed, and then keeps the freed buffers of answers that grew and ended in its
        // arenas, resident and counted nowhere (tens of MiB beside 64 gzip bombs): so the process's
        // peak stays what the answers' budget counts, with the few bytes of each transfer beside it.
        mallopt(M_MMAP_THRESHOLD, int(answerBlockFromTheSystem));
#endif
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = eventData(m_wakeFd, false);
        if (m_epoll < 0 || m_wakeFd < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0)
            return false; // no network: every request gets nothing
        m_multi = curl_multi_init();
        if (!m_multi)
            return false;
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        return true;
    }

    // Wakes the network's thread (under m_mutex, while m_multi is there).
    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
    }

    // libcurl's socket interface: it says which sockets to watch for what (kept in the epoll set)
    // and when next to call it for its timers, so that a wake-up costs by what moved, never by how
    // many transfers wait (a poll over every socket at every wake-up did).
    // A socket's event says whether it is a transfer of the high line's: those are served first.
    static std::uint64_t eventData(int fd, bool high) {
        return std::uint64_t(std::uint32_t(fd)) | (high ? std::uint64_t(1) << 32 : 0);
    }
    static int eventFd(const epoll_event& event) {
        return int(std::uint32_t(event.data.u64));
    }
    static bool eventIsHigh(const epoll_event& event) {
        return (event.data.u64 >> 32) != 0;
    }

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void*) {
        auto* self = static_cast<NetworkLoop*>(user);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(self->m_epoll, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        char* owner = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
        const auto* transfer = reinterpret_cast<const Transfer*>(owner);
        epoll_event event{};
        event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        event.data.u64 = eventData(socket, transfer && transfer->priority == Queue::Priority::high);
        if (epoll_ctl(self->m_epoll, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
            epoll_ctl(self->m_epoll, EPOLL_CTL_ADD, socket, &event);
        return 0;
    }
    static int onTimer(CURLM*, long milliseconds, void* user) {
        auto* self = static_cast<NetworkLoop*>(user);
        if (milliseconds < 0)
            self->m_timerAt.reset();
        else
            self->m_timerAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        return 0;
    }

    // Runs libcurl's timers that are due (new transfers, time-outs, resumed ones).
    void runDueTimers() {
        if (m_timerAt && std::chrono::steady_clock::now() >= *m_timerAt) {
            m_timerAt.reset(); // libcurl sets the next one as it runs
            int running = 0;
            curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
    }

    void run() {
        // Named, so that a profiler or a benchmark tells its time from the pool's.
        pthread_setname_np(pthread_self(), "XQNet");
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
                highRequestWaiting.store(false, std::memory_order_relaxed);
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
                        ::close(m_epoll);
                        ::close(m_wakeFd);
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
                transfer->receiver.high = transfer->priority == Queue::Priority::high;
                transfer->receiver.moved(); // its time waiting to start was no idleness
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
            // While the high line has a transfer under way, its completion still reading an answer
            // (it may ask for the next page), and for a moment after, the normal line's answers read
            // nothing, grow nothing and inflate nothing: the selected shop's reads, and the work its
            // answers give the pool, never wait behind other shops' bytes, on a busy machine or one
            // core neither. A hold lasts highHoldsNormal at most: then the others go on for one turn
            // (at most takenPerTurn together), and it starts again, so that none is starved and
            // every whole-transfer limit holds.
            if (highRunning > 0 || highCompletionsRunning.load(std::memory_order_relaxed) > 0)
                m_highActiveUntil = now + highHoldsAfterward;
            highHolds = now < m_highActiveUntil;
            if (!highHolds) {
                m_othersHeldSince.reset();
                othersHeld = false;
            } else if (!m_othersHeldSince || now - *m_othersHeldSince >= highHoldsNormal) {
                // A hold starting, or one that lasted its longest: this turn the others go on.
                othersHeld = !m_othersHeldSince;
                m_othersHeldSince = now;
            } else {
                othersHeld = true;
            }
            runDueTimers();
            int left = 0;
            const auto end = [&](CURL* easy, CURLcode result) {
                auto found = running.find(easy);
                curl_multi_remove_handle(m_multi, easy);
                if (found == running.end())
                    return;
                std::unique_ptr<Transfer> transfer = std::move(found->second);
                running.erase(found);
                if (transfer->priority == Queue::Priority::high) {
                    --highRunning;
                    m_highActiveUntil = std::chrono::steady_clock::now() + highHoldsAfterward;
                }
                std::optional<XQNet::Response> outcome;
                try {
                    outcome = outcomeOf(*transfer, result);
                } catch (...) {
                    outcome.reset();
                }
                // The body is the caller's now (or gone): its bytes leave the budget.
                transfer->receiver.release();
                finish(*transfer, std::move(outcome));
            };
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
                if (message->msg == CURLMSG_DONE)
                    end(message->easy_handle, message->data.result);
            // A transfer that fails as it goes on (its kept bytes passed its limit) ends here:
            // libcurl only says so to the caller of curl_easy_pause.
            for (const auto& [easy, result] : resumeWithinBudget(running))
                end(easy, result);
            // The answers that used up the last turn's share (or were held) go on with what is left
            // of it; the next turn's starts with the sockets' reads. The loop turns again at once
            // when one went on (it may have ended, or freed bytes of the budget) or waits.
            bool turnAgain = false;
            for (const auto& [easy, result] : resumeYielded(running, turnAgain))
                end(easy, result);
            takenThisTurn = 0;
            // Wakes for a socket, for libcurl's own next timer (time-outs, a resumed transfer), or
            // for a new request, an abort or the end (signal()); with requests of the normal line
            // waiting, also when the next may start.
            const auto later = std::chrono::steady_clock::now();
            auto next = later + std::chrono::seconds(1);
            if (m_timerAt)
                next = std::min(next, *m_timerAt);
            if (!waiting.empty())
                next = std::min(next, highRunning > 0 && later < holdEnd() ? holdEnd() : nextNormalStart);
            // The others held: they may go on as the hold ends, or at its longest.
            if (pausedForTheTurn > 0 && m_othersHeldSince)
                next = std::min(
                    {next, std::max(m_highActiveUntil, later), *m_othersHeldSince + highHoldsNormal});
            if (turnAgain)
                next = later;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - later).count();
            epoll_event events[64];
            const int count = epoll_wait(m_epoll, events, 64, int(std::clamp<long long>(wait, 0, 1000)));
            // The high line's sockets first: its reads never wait behind the others' in a turn.
            std::stable_partition(events, events + std::max(count, 0), eventIsHigh);
            for (int i = 0; i < count; ++i) {
                const int fd = eventFd(events[i]);
                if (fd == m_wakeFd) {
                    std::uint64_t signals = 0;
                    [[maybe_unused]] auto got = ::read(m_wakeFd, &signals, sizeof signals);
                    continue;
                }
                const std::uint32_t what = events[i].events;
                const int action = ((what & (EPOLLIN | EPOLLHUP)) ? CURL_CSELECT_IN : 0) |
                                   ((what & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                                   ((what & EPOLLERR) ? CURL_CSELECT_ERR : 0);
                int running = 0;
                curl_multi_socket_action(m_multi, fd, action, &running);
            }
        }
    }

    // Resumes the transfers paused for the budget whose next bytes now fit, the high line's and
    // the oldest first. When none holding bytes is left running, nothing would ever free any: the
    // paused one holding the most (the oldest of equals) goes on alone with the reserve.
    std::vector<std::pair<CURL*, CURLcode>>
    resumeWithinBudget(std::map<CURL*, std::unique_ptr<Transfer>>& running) {
        std::vector<std::pair<CURL*, CURLcode>> failed;
        AnswerBudget& budget = AnswerBudget::instance();
        if (budget.pausedNow() == 0)
            return failed;
        std::vector<Transfer*> paused;
        for (auto& [easy, transfer] : running)
            if (transfer->receiver.paused)
                paused.push_back(transfer.get());
        std::sort(paused.begin(), paused.end(), [](const Transfer* a, const Transfer* b) {
            if (a->priority != b->priority)
                return a->priority == Queue::Priority::high;
            return a->sequence < b->sequence;
        });
        const auto resume = [&budget, &failed](Transfer& transfer) {
            transfer.receiver.paused = false;
            transfer.receiver.moved();
            budget.resumed();
            // libcurl hands the bytes it kept to the body at once (they may pause it again).
            const CURLcode result = curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
            if (result != CURLE_OK) {
                try {
                    failed.emplace_back(transfer.easy.get(), result);
                } catch (...) {
                    // Memory ran out: the transfer ends by its own time-outs instead.
                }
            }
        };
        for (Transfer* transfer : paused)
            if (transfer->receiver.paused &&
                budget.grant(transfer->receiver.high, transfer->receiver.wantedCapacity,
                             transfer->receiver.wantedCapacity, false))
                resume(*transfer);
        Transfer* most = nullptr;
        for (auto& [easy, transfer] : running) {
            const Receiver& receiver = transfer->receiver;
            if (!receiver.paused && (receiver.owned > 0 || receiver.alone))
                return failed; // it will end and free its bytes
            if (receiver.paused &&
                (!most || receiver.owned > most->receiver.owned ||
                 (receiver.owned == most->receiver.owned && transfer->sequence < most->sequence)))
                most = transfer.get();
        }
        if (!most)
            return failed;
        most->receiver.alone = true;
        budget.wentOn();
        resume(*most);
        return failed;
    }

    // Resumes the transfers that paused for the rest of a turn's inflating, in turn after the last
    // one resumed, while the turn's inflating has room; `turnAgain` tells whether any went on or
    // waits for the next turn.
    std::vector<std::pair<CURL*, CURLcode>> resumeYielded(std::map<CURL*, std::unique_ptr<Transfer>>& running,
                                                          bool& turnAgain) {
        std::vector<std::pair<CURL*, CURLcode>> failed;
        // Most turns none paused: the running transfers are not looked over. While the others are
        // held, none goes on.
        if (pausedForTheTurn == 0 || othersHeld)
            return failed;
        std::vector<CURL*> order;
        for (const auto& [easy, transfer] : running)
            if (transfer->receiver.yielded)
                order.push_back(easy);
        // The ones after the last resumed first, then the rest from the start.
        std::rotate(order.begin(),
                    std::upper_bound(order.begin(), order.end(), m_lastResumed, std::less<const void*>()),
                    order.end());
        for (CURL* easy : order) {
            turnAgain = true;
            if (takenThisTurn >= takenPerTurn)
                break;
            Receiver& receiver = running.at(easy)->receiver;
            receiver.goesOn();
            receiver.moved();
            m_lastResumed = easy;
            // libcurl hands the piece it kept to the body at once (it may pause it again).
            if (const CURLcode result = curl_easy_pause(easy, CURLPAUSE_CONT); result != CURLE_OK) {
                try {
                    failed.emplace_back(easy, result);
                } catch (...) {
                    // Memory ran out: the transfer ends by its own time-outs instead.
                }
            }
        }
        // Those not resumed, and those that paused again as they went on.
        pausedForTheTurn = std::size_t(std::count_if(
            order.begin(), order.end(), [&](CURL* easy) { return running.at(easy)->receiver.yielded; }));
        return failed;
    }

    // The transfer resumeYielded resumed last (compared only, never followed).
    const void* m_lastResumed = nullptr;
    // How many transfers of the normal line the thread starts in one turn of its loop.
    static constexpr std::size_t normalStartsPerTurn = 4;
    // The time between turns that start them: their connections are opened beside the other
    // work, never in one burst.
    static constexpr std::chrono::milliseconds normalStartsPause{1};
    // How long a request of the high line just started holds the normal line back (at most:
    // until it ends), and the longest a request of the normal line waits so, so that the
    // selected shop's requests, however many or long (an upload), never hold the other shops'.
    static constexpr std::chrono::milliseconds highHoldsNormal{100};
    // How long after the high line's last transfer ended, or its last completion returned, the
    // normal line's answers still wait: the moment between a page's completion and the next page's
    // request.
    static constexpr std::chrono::milliseconds highHoldsAfterward{20};
    // Until when the normal line's answers wait for the high line, and since when they have waited
    // (the network's thread's own).
    std::chrono::steady_clock::time_point m_highActiveUntil{};
    std::optional<std::chrono::steady_clock::time_point> m_othersHeldSince;

    std::mutex m_mutex;
    std::condition_variable m_ended_cv;
    std::uint64_t m_sequence = 0; // the network's thread's own
    std::vector<std::unique_ptr<Transfer>> m_incoming;
    CURLM* m_multi = nullptr;
    bool m_setUpTried = false;
    int m_epoll = -1;
    int m_wakeFd = -1;
    // When libcurl wants to be called for its timers (the network's thread's own).
    std::optional<std::chrono::steady_clock::time_point> m_timerAt;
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
        // The selected shop's completion reads its answer and may ask for the next page: until it has
        // returned (or was dropped), other shops' answers still wait on the network's thread.
        std::shared_ptr<void> reading;
        if (priority == Queue::Priority::high) {
            highCompletionsRunning.fetch_add(1);
            reading = std::shared_ptr<void>(nullptr, [](void*) { highCompletionsRunning.fetch_sub(1); });
        }
        Queue::execute(priority, [shared, reading, response = std::move(response)]() mutable {
            (*shared)(std::move(response));
            reading.reset();
        });
    });
}

XQNet::AnswerBytes XQNet::answerBytes() {
    return AnswerBudget::instance().figures();
}

void XQNet::setAnswersBudget(const AnswersBudget& budget) {
    AnswerBudget::instance().set(budget);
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
