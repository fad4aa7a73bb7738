#pragma once

#include "XQQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xq {

// The one door to the network. Every HTTP exchange of the system goes through here (libcurl).
// Rules that hold for every call:
//  - only http and https URLs with a host are accepted, parsed strictly, also on redirects;
//  - TLS verification is always on;
//  - credentials are never sent over plain http except to a loopback host;
//  - only a read (GET or HEAD without a body) follows redirects, at most maxRedirects of them,
//    and its credential never goes to another host, port or scheme; a write (POST, PUT, PATCH,
//    DELETE, an upload) never follows one: its 3xx answer comes back as it is, with redirectUrl
//    saying where it pointed, so that a body is never lost on the way nor sent where it was not
//    meant to go;
//  - a "request time-out" is an idle time-out: the transfer ends when no byte of it (sent or
//    received, header or body) moved for that long, checked about every second, its connection's
//    making included (at most 30 s); a transfer paused for the answers' budget is not idle;
//  - every request has a whole-transfer limit (its "resource time-out", else
//    defaultTransferLimitSeconds), so a server that trickles bytes cannot hold a call forever;
//  - nothing of a header or a credential is ever logged;
//  - an answer larger than the request's maximum response size (counted after decompression,
//    header lines included) ends the transfer and gives no answer (perform: status 0, tooLarge);
//  - no exception ever leaves a call: every failure, running out of memory included, gives nothing.
// Every transfer waits on the network's own thread (libcurl's multi interface through its socket
// interface over an epoll set, so that a wake-up costs by what moved, not by how many transfers
// wait), never on a thread of the pool: a server that takes a connection and never answers holds
// no worker. A compressed answer (gzip or deflate) is inflated here as it comes, within the same
// limits and budget as a plain one. While a transfer of the high line (the selected shop's) is under
// way, or its completion reads the answer, the normal line's answers read and inflate nothing (for
// at most 100 ms a stretch: then they go on for a turn), so the page the person waits on never
// shares the network's thread with other shops' large answers. The asynchronous entries (start, startSource,
// startUpload) return at once and hand the outcome to a completion that runs on the pool (xq::Queue), where
// decoding and other compute go on. The blocking ones (perform, source, upload) make the transfer on the
// calling thread, under the same rules (an abort ends them at their next progress report, within
// about a second): they are for callers that are not tasks of the pool (a command-line tool,
// tests).
class XQNet {
public:
    // Room for the largest page a real shop sends, many times over. Callers that expect less
    // (an image, a single record) pass a smaller limit.
    static constexpr std::size_t defaultMaxResponseSize = std::size_t(64) << 20;
    // The whole-transfer limit of a request that names none: connecting, sending and receiving
    // together, however steadily the bytes come.
    static constexpr int64_t defaultTransferLimitSeconds = 600;
    // How many redirects a read follows before it gives up (Response::tooManyRedirects).
    static constexpr long maxRedirects = 5;
    // The most bytes the answers of all transfers on the network's thread hold together (their
    // bodies' buffers, counted at their capacity; a compressed answer's counted as it inflates).
    // The budget less the reserve is the shared part, in layers: a transfer of the high line may
    // fill all of it; one of the normal line all but answersSelectedRoom, kept for the high line;
    // and a normal one whose buffer grows past answersSmallAnswer all but that and
    // answersSmallRoom, kept for small answers. A transfer whose next bytes would pass its layer
    // pauses, its connection unread, until others free theirs: the selected shop's answers never
    // wait for other shops' bytes, nor small answers for large ones. A paused transfer keeps its
    // whole-transfer limit, and its idle time-out does not run while it waits. When every transfer
    // holding bytes waits so, the one holding the most (the oldest of equals) goes on alone with
    // the reserve, until it ends, so the sum never passes the budget for a request whose maximum
    // response size is within the reserve (every request of the system). A transfer that holds
    // nothing takes nothing: a server that never answers costs none.
    static constexpr std::size_t answersBudget = std::size_t(256) << 20;
    static constexpr std::size_t answersReserve = defaultMaxResponseSize;
    static constexpr std::size_t answersSelectedRoom = std::size_t(64) << 20;
    static constexpr std::size_t answersSmallRoom = std::size_t(32) << 20;
    static constexpr std::size_t answersSmallAnswer = std::size_t(1) << 20;

    // The text sent as the Authorization header.
    struct Value {
        std::string value;
    };

    // A credential pair; Basic authentication (RFC 7617).
    struct User {
        std::string user;
        std::string password;
        // Nothing for an empty user name or one that holds ':' or a control character.
        std::optional<Value> fieldValue() const;
    };

    struct Request {
        std::string method = "GET";
        std::string url;
        // Header lines in order, without the Authorization header (made from `user`).
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
        std::optional<User> user;
        // Idle time-out in seconds (nothing: the library's default); whole-transfer limit in seconds
        // (nothing or not positive: defaultTransferLimitSeconds).
        std::optional<int64_t> requestTimeout;
        std::optional<int64_t> resourceTimeout;
        // The most bytes the answer may bring (body after decompression, plus header lines).
        std::size_t maxResponseSize = defaultMaxResponseSize;
    };

    struct Response {
        // 0 when no HTTP answer arrived (refused URL, refused credential, connection failure,
        // time-out, abort).
        long status = 0;
        std::string body;
        // Header lines of the final answer, in order, names as sent.
        std::vector<std::pair<std::string, std::string>> headers;
        // The request was sent and its time-out passed before the answer was whole (status 0).
        bool timedOut = false;
        // The answer outgrew the request's maximum response size and was dropped (status 0).
        bool tooLarge = false;
        // A read that was redirected more than maxRedirects times (status 0).
        bool tooManyRedirects = false;
        // A read redirected to a scheme it may not follow to (status 0): one other than http or
        // https, or plain http for a credential that may travel only over https. redirectUrl
        // names the target.
        bool redirectRefused = false;
        // Where a redirect that was not followed pointed: the Location of a write's 3xx answer,
        // resolved against the request's URL, or the target of a refused redirect. Empty when
        // there was none or it named nothing usable.
        std::string redirectUrl{};
        bool ok() const { return status >= 200 && status < 300; }
    };

    // Receives what perform() gives for the request.
    using Completion = std::function<void(std::optional<Response>)>;

    // Sends the request and returns at once. `done` runs once on a thread of the pool, in the
    // line `priority` gives it, with what perform() gives: also for a request refused before it
    // is sent, and for every transfer the abort ends. A request of the high line starts at once;
    // the normal line's start in the order they came, a few a millisecond, and wait (at most
    // 100 ms) while a request of the high line that started within the last 100 ms is under way.
    static void start(Request request, Completion done, Queue::Priority priority = Queue::Priority::normal);

    // source() without waiting: `done` runs on the pool with the body, or nothing.
    static void startSource(const std::string& url, const std::optional<User>& user,
                            std::optional<int64_t> requestTimeout, std::optional<int64_t> resourceTimeout,
                            std::size_t maxResponseSize, std::function<void(std::optional<std::string>)> done,
                            Queue::Priority priority = Queue::Priority::normal);

    // upload() without waiting: `done` runs on the pool with whether the server answered 2xx.
    static void startUpload(const std::string& to, std::string_view data, const std::string& withFileName,
                            const std::string& mimetype, std::function<void(bool)> done,
                            Queue::Priority priority = Queue::Priority::normal);

    // Blocking (not for tasks of the pool): the body of a successful (2xx) GET of the URL,
    // nothing on any failure.
    static std::optional<std::string> source(const std::string& url, const std::optional<User>& user,
                                             std::optional<int64_t> requestTimeout,
                                             std::optional<int64_t> resourceTimeout,
                                             std::size_t maxResponseSize = defaultMaxResponseSize);

    // Blocking (not for tasks of the pool): one request; the answer whatever its status. Nothing when it was
    // not sent or no answer came, except that a request ended by its time-out gives a Response with status 0
    // and timedOut, one whose answer outgrew maxResponseSize a Response with status 0 and tooLarge, and a
    // read whose redirects went wrong a Response with status 0 and tooManyRedirects or redirectRefused.
    static std::optional<Response> perform(const Request& request);

    // Whether the request follows redirects: a GET or HEAD without a body. Every other request
    // is a write and gets the redirect's answer itself.
    static bool followsRedirects(const Request& request);

    // The URL for a message: scheme, host, port and path, without user, password, query or
    // fragment, control characters dropped, cut to about 120 characters; any scheme. Empty for a
    // text that is no URL.
    static std::string displayUrl(const std::string& url);

    // Blocking (not for tasks of the pool): sends the bytes as one file in a multipart/form-data POST (the
    // part "file", with that file name and content type) to the URL. True when the server answered 2xx.
    // Nothing is sent for a URL the door refuses, or a file name or content type that holds a control
    // character or a double quote.
    static bool upload(const std::string& to, std::string_view data, const std::string& withFileName,
                       const std::string& mimetype);
    // The request upload() sends; nothing when it would send nothing.
    static std::optional<Request> uploadRequest(const std::string& to, std::string_view data,
                                                const std::string& withFileName, const std::string& mimetype);

    // Whether the URL text is an http or https URL with a host.
    static bool isAcceptedUrl(const std::string& url);

    // Ends every running transfer at once and refuses new ones (process shutdown): each
    // completion gets nothing.
    static void abortAll();
    static bool isAborted();
    // For the process's end, after abortAll(): waits until every transfer's completion has been
    // handed to the pool and the network's thread has ended; false when `msecs` passed first.
    static bool waitForEnd(int msecs);

    // What the answers of the transfers on the network's thread hold, for tests and benchmarks.
    struct AnswerBytes {
        std::size_t held = 0;      // now
        std::size_t mostHeld = 0;  // the most at any moment since the budget was last set
        std::size_t pausedNow = 0; // transfers waiting for the budget now
        std::size_t pauses = 0;    // times a transfer paused for the budget, since it was set
        std::size_t wentOn = 0;    // times one went on alone with the reserve, since it was set
        std::size_t inflating = 0; // compressed answers being inflated now (their transfers under way)
        // Other shops' answers (the normal line) whose reads wait now for their turn: the selected
        // shop's transfers are under way, or the turn's share of inflating is taken.
        std::size_t waitingTurn = 0;
    };
    static AnswerBytes answerBytes();
    // The budget's layers (see answersBudget).
    struct AnswersBudget {
        std::size_t total = answersBudget;
        std::size_t reserve = answersReserve;
        std::size_t selectedRoom = answersSelectedRoom;
        std::size_t smallRoom = answersSmallRoom;
        std::size_t smallAnswer = answersSmallAnswer;
    };
    // Another budget (tests make it small); the counts of answerBytes() start anew. For a moment
    // when no transfer is under way.
    static void setAnswersBudget(const AnswersBudget& budget);

    // Whether the host of an accepted URL is this machine (localhost, 127.0.0.0/8, ::1), the
    // only place credentials may go over plain http.
    static bool isLoopbackUrl(const std::string& url);
};

} // namespace xq
