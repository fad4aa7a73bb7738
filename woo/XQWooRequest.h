#pragma once

// The one door to a shop's REST API. Every request to a shop is an XQWooRequest sent through
// here; every answer is an XQWooAnswer (or an XQWooReply<T> when the body is read as T).
//
// How to add a REST call:
//  1. Build the request from the path and the query items; the door adds the shop's address,
//     percent-encodes the query and signs in with the shop's pair:
//         auto request = XQWooRequest::get("/wp-json/wc/v3/orders",
//                                          {{"search", email}, {"per_page", "100"}});
//     For a write: XQWooRequest::json("PUT", "/wp-json/wc/v3/products/17", body), or set method,
//     headers and body yourself (media: XQWooRequest::upload(...)).
//  2. Start it; the answer comes to a completion on the pool, where it is read:
//         request.startFetch<std::vector<XQWooOrder>>(woo, [](XQWooReply<std::vector<XQWooOrder>> reply) {
//             ... // on the pool: decode, then XMain::execute for the window
//         });
//     (request.start(woo, done) when the body need not be read). No thread waits for the shop
//     meanwhile. Tests hand in a transport; without one the request goes through XQNet. The
//     blocking send() and fetch() are for callers that are not tasks of the pool.
//  3. Use reply.value, or turn reply.answer into your own texts: answer.kind says what happened,
//     answer.status and answer.hasBody() what came, answer.reason is a short sentence fit to
//     show, answer.detail a longer one for the log. A write is never sent on to where a
//     redirect points: its 3xx answer is an httpStatus whose reason says where it pointed and
//     that nothing was saved. Decoding uses the strict readers of
//     XQWooCoding.h; a list of pages goes through XQWooPaging.h (xqWooReadPages).
//  The shop record's own calls (XQWooRest.cpp) are the examples; the product editor finds its
//  upload and writes there with their answers (XQWoo::uploadMediaReply, createProductReply,
//  updateProductReply). The door never logs a header or a credential.
// Routes of the local test shop live in testshop/, one file per resource.

#include "XQNet.h"
#include "XQQueue.h"
#include "XQText.h"
#include "XQWooCoding.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct XQWoo;

// How a request reaches the shop: XQNet, unless a test hands in another. A transport takes the
// request and calls `done` once with what XQNet::perform would give, from any thread, at once or
// later: a fake that holds a request keeps `done` and holds no thread.
using XQWooTransportDone = std::function<void(std::optional<xq::XQNet::Response>)>;
using XQWooTransport = std::function<void(const xq::XQNet::Request&, XQWooTransportDone)>;
// A transport that answers each request at once, on the thread that sends it, with what
// `answer` gives (tests, tools).
XQWooTransport
xqWooAnsweringTransport(std::function<std::optional<xq::XQNet::Response>(const xq::XQNet::Request&)> answer);

// One item of a query. The name and the value are percent-encoded when the URL is made; an item
// without a value is written as its name alone, so {"", nothing} is an empty item ("?&page=1").
struct XQWooQueryItem {
    std::string name;
    std::optional<std::string> value;
};

// What came of one request, in the order the door finds out.
enum class XQWooAnswerKind {
    refused,     // not sent: no usable address, credential or header (see XQWooRefusal)
    noAnswer,    // sent, but no whole HTTP answer came (refused or closed connection, time-out,
                 // abort, or an answer past XQWooRequest::maxAnswerBytes)
    httpStatus,  // an answer outside 2xx, or a status that is no HTTP status (below 100, over 999)
    undecodable, // a 2xx answer whose body did not read as asked
    decoded,     // a 2xx answer, read as asked (send(): not read at all)
};

enum class XQWooRefusal {
    none,
    unsupportedUrl,     // not an http or https URL with a host
    unusableCredential, // the pair is empty or holds ':' or a control character
    insecureCredential, // the pair would travel over plain http to another machine
    unwritableBody,     // the body could not be written (a text that is no UTF-8)
    unsafeHeader,       // a header value with a line break or another control character
};

struct XQWooAnswer {
    XQWooAnswerKind kind = XQWooAnswerKind::noAnswer;
    XQWooRefusal refusal = XQWooRefusal::none;
    // The HTTP status; 0 when none came.
    long status = 0;
    std::string body;
    // A short sentence a user can be shown: "Could not connect to the server.", "HTTP 401:
    // Sorry, you cannot list resources.", "The data couldn’t be read because it is missing."
    std::string reason;
    // The longer diagnostic for the log (method, what was refused, which member did not read).
    std::string detail;
    // An answer outside 2xx: the shop's own words, the "message" of a WooCommerce error body
    // ({"code": ..., "message": ..., "data": {"status": ...}}) made fit to show
    // (xq::woo::shopMessage); `reason` ends with it. Nothing when the body is no such error.
    std::optional<std::string> message;

    bool isDecoded() const { return kind == XQWooAnswerKind::decoded; }
    bool hasBody() const { return !body.empty(); }
    // A status within 100 to 999 (an answer with anything else is no HTTP answer).
    bool hasHttpStatus() const { return status >= 100 && status <= 999; }
};

// The answer and, when it is decoded, the value read from its body.
template <class T> struct XQWooReply {
    XQWooAnswer answer;
    std::optional<T> value;
};

// One request to one shop: where (a path under the shop's address and the query items), how
// (method, headers, body, which pair signs it), how long the door waits for the next byte and how
// long the whole transfer may take.
struct XQWooRequest {
    // Which whole-transfer budget a request has. A shop that sends its answer one byte at a time
    // never trips the idle time-out; the budget ends the transfer however the bytes come.
    enum class Transfer {
        download, // a GET or HEAD: a page of a list, one record (300 s unless set)
        save,     // a write of a record: POST, PUT, PATCH, DELETE (120 s unless set)
        upload,   // a file for the media library (600 s unless set)
    };
    // The budget of each kind, in seconds, read when a request is sent. Tests shorten them; a
    // value below 1 is taken as 1.
    static int64_t transferBudgetSeconds(Transfer transfer);
    static void setTransferBudgetSeconds(Transfer transfer, int64_t seconds);

    // The most an answer may bring, counted after decompression (header lines included): the
    // JSON reader's budget of a text (xq::maxJsonTextBytes) and room for the header lines. A
    // larger answer ends the transfer and is no answer ("The shop's answer is too large.").
    static constexpr std::size_t maxAnswerBytes = xq::maxJsonTextBytes + (std::size_t(64) << 10);

    enum class Credential {
        consumer,       // the REST consumer pair
        wordPressFirst, // the WordPress pair when it gives a header value, else the consumer pair
    };
    // How the path joins the shop's address.
    enum class Join {
        prefix,   // the address verbatim, then the path ("…/" + "/wp-json" gives "…//wp-json")
        oneSlash, // one '/' between them unless the address already ends with one
    };

    std::string method = "GET";
    std::string path;
    std::vector<XQWooQueryItem> query;
    // Header lines in order, without Authorization (the door adds it from the credential).
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // Set by json() when the body could not be written; the request is then refused.
    bool bodyUnwritable = false;
    Credential credential = Credential::consumer;
    Join join = Join::prefix;
    int64_t timeoutSeconds = 60;
    // Nothing: upload() makes an upload; otherwise a GET or HEAD downloads and the rest saves.
    std::optional<Transfer> transfer;

    Transfer transferKind() const;

    static XQWooRequest get(std::string path, std::vector<XQWooQueryItem> query = {});
    // A JSON body with its Content-Type; a value that cannot be written (no UTF-8) makes a
    // request the door refuses.
    static XQWooRequest json(std::string method, std::string path, const nlohmann::ordered_json& body);
    // A file for the WordPress media endpoint: the bytes as the body, named by Content-Disposition,
    // signed with the WordPress pair when there is a usable one.
    static XQWooRequest upload(std::string path, std::string bytes, const std::string& filename,
                               const std::string& mimeType);

    // The full URL for the shop: its address, the path and the encoded query.
    std::string url(const XQWoo& woo) const;

    // Sends the request and returns at once: the shop is waited for on the network's thread, and
    // `done` runs once on the pool (xq::Queue, in the line `priority` gives) with the answer. A
    // refused request's answer comes the same way. Never throws.
    void start(const XQWoo& woo, std::function<void(XQWooAnswer)> done, const XQWooTransport& transport = {},
               xq::Queue::Priority priority = xq::Queue::Priority::normal) const;

    // start(), then the body of a 2xx answer read on the pool by `decode` (which throws
    // xq::coding::DecodeError, or anything else, on a misfit); by default strictly as T.
    template <class T>
    void startFetch(const XQWoo& woo, std::function<void(XQWooReply<T>)> done,
                    const XQWooTransport& transport = {}, std::function<T(std::string_view)> decode = {},
                    xq::Queue::Priority priority = xq::Queue::Priority::normal) const;

    // Blocking, for callers that are not tasks of the pool (tests, a command-line tool): waits for
    // the answer on the calling thread. Never throws.
    XQWooAnswer send(const XQWoo& woo, const XQWooTransport& transport = {}) const;

    // send(), then the body of a 2xx answer read by `decode`; blocking like send().
    template <class T>
    XQWooReply<T> fetch(const XQWoo& woo, const XQWooTransport& transport = {},
                        const std::function<T(std::string_view)>& decode = {}) const;

    // The answer made of what the network gave for the request made of this one.
    XQWooAnswer answerTo(const xq::XQNet::Request& request,
                         std::optional<xq::XQNet::Response> response) const;
};

namespace xq::woo {

// The shop the person is looking at (nothing: none). Its answers are read ahead of the other
// shops' wherever the pool has a line: priorityFor gives high for it, normal for every other.
void setSelectedShop(std::optional<std::string> shopId);
xq::Queue::Priority priorityFor(const XQWoo& woo);

// The most characters of the shop's own words that a user is shown; a longer message is cut at a
// word and ends with "…".
inline constexpr std::size_t maxShopMessageCharacters = 200;

// The "message" of a WooCommerce error body, made fit to show: nothing when the body is no JSON
// object with a "message" text, or when that text shows nothing once made fit (shownShopText).
// Every refusal a shop gives, to a read or a write, reaches the user's eyes through this one path.
std::optional<std::string> shopMessage(std::string_view body);

// A text from the shop made fit for one plain line of a label: its markup tags dropped (one that
// marks up words within a line, such as <strong> or <a>, vanishes; any other, such as <p> or <br>,
// stands as a blank), the HTML character references WordPress writes decoded (&amp;, &#8217;,
// …), line breaks, tabs and other control characters turned into blanks, the invisible
// characters that reorder or hide text (bidirectional controls, zero-width characters, soft
// hyphens) dropped, runs of blanks made one and the ends trimmed, and at most `maxCharacters`
// characters kept. A byte that is no UTF-8 becomes U+FFFD.
std::string shownShopText(std::string_view text, std::size_t maxCharacters = maxShopMessageCharacters);

// The text percent-encoded for a URL query: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncoded(std::string_view text);
// "name=value&name…" of the items, each percent-encoded.
std::string queryText(const std::vector<XQWooQueryItem>& query);

// The answer turned undecodable by the decoder's exception: a DecodeError gives its user text as
// the reason and its diagnostic as the detail; any other exception reads as a wrong format.
XQWooAnswer undecodableAnswer(XQWooAnswer answer, const std::exception& error);

// The reply made of an answer: a decoded answer's body read by `decode` (strictly as T when
// none is given); any other answer passes as it is, without a value.
template <class T>
XQWooReply<T> readReply(XQWooAnswer answer, const std::function<T(std::string_view)>& decode);

} // namespace xq::woo

// ---- templates --------------------------------------------------------------------------------

template <class T>
XQWooReply<T> xq::woo::readReply(XQWooAnswer answer, const std::function<T(std::string_view)>& decode) {
    XQWooReply<T> reply;
    if (answer.kind != XQWooAnswerKind::decoded) {
        reply.answer = std::move(answer);
        return reply;
    }
    try {
        reply.value = decode ? decode(answer.body) : xq::coding::decodeText<T>(answer.body);
        reply.answer = std::move(answer);
    } catch (const std::exception& error) {
        reply.value.reset();
        reply.answer = undecodableAnswer(std::move(answer), error);
    }
    return reply;
}

template <class T>
XQWooReply<T> XQWooRequest::fetch(const XQWoo& woo, const XQWooTransport& transport,
                                  const std::function<T(std::string_view)>& decode) const {
    return xq::woo::readReply<T>(send(woo, transport), decode);
}

template <class T>
void XQWooRequest::startFetch(const XQWoo& woo, std::function<void(XQWooReply<T>)> done,
                              const XQWooTransport& transport, std::function<T(std::string_view)> decode,
                              xq::Queue::Priority priority) const {
    start(
        woo,
        [done = std::move(done), decode = std::move(decode)](XQWooAnswer answer) {
            done(xq::woo::readReply<T>(std::move(answer), decode));
        },
        transport, priority);
}
