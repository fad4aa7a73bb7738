#include "XQWooRequest.h"

#include "XQText.h"
#include "XQWoo.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

using xq::XQNet;

namespace {

// The texts a user sees for a request that was not sent or got no answer.
constexpr const char* kUnsupportedUrl = "unsupported URL";
constexpr const char* kUnusableCredential = "The shop's consumer key is empty or cannot be sent.";
constexpr const char* kInsecureCredential = "The shop's key is sent only over a secure (https) connection.";
constexpr const char* kUnwritableBody =
    "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
constexpr const char* kUnsafeHeader =
    "A header of the request holds a line break or another control character.";
constexpr const char* kNoConnection = "Could not connect to the server.";
constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kTooLarge = "The shop's answer is too large.";
constexpr const char* kInvalidResponse = "Invalid response";
constexpr const char* kTooManyRedirects = "The shop redirected too many times.";

// What a write is called in a message, and what did not happen when it failed.
struct WriteWords {
    const char* noun;
    const char* undone;
};

WriteWords writeWords(const XQWooRequest& request) {
    if (request.transferKind() == XQWooRequest::Transfer::upload)
        return {"upload", "nothing was uploaded"};
    if (request.method == "DELETE")
        return {"delete", "nothing was deleted"};
    return {"save", "nothing was saved"};
}

// "The shop answered the save with a redirect to shop.example/new/path; nothing was saved."
std::string redirectedWriteReason(const XQWooRequest& request, const std::string& target) {
    const WriteWords words = writeWords(request);
    std::string shown = XQNet::displayUrl(target);
    if (const size_t scheme = shown.find("://"); scheme != std::string::npos)
        shown.erase(0, scheme + 3);
    std::string reason = std::string("The shop answered the ") + words.noun + " with a redirect";
    if (!shown.empty())
        reason += " to " + shown;
    return reason + "; " + words.undone + ".";
}

bool holdsControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The file name as a quoted-string (RFC 9110): a quote or a backslash in the name must not end
// or bend the parameter, so each is sent as a quoted pair.
std::string quotedFilename(const std::string& filename) {
    std::string quoted = "\"";
    for (char c : filename) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool isPlainHttp(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (auto& c : scheme)
        c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    return scheme == "http";
}

std::optional<XQNet::User> credentialFor(const XQWoo& woo, XQWooRequest::Credential credential) {
    if (credential == XQWooRequest::Credential::wordPressFirst && woo.wpUser) {
        XQNet::User pair{woo.wpUser->user, woo.wpUser->hidden};
        if (pair.fieldValue())
            return pair;
    }
    return XQNet::User{woo.user.user, woo.user.hidden};
}

XQWooAnswer refused(XQWooRefusal refusal, const char* reason, std::string detail) {
    XQWooAnswer answer;
    answer.kind = XQWooAnswerKind::refused;
    answer.refusal = refusal;
    answer.reason = reason;
    answer.detail = std::move(detail);
    return answer;
}

// What a request that got no answer (a transport that failed, memory that ran out) reads as.
XQWooAnswer noAnswer(const std::string& method) {
    XQWooAnswer answer;
    answer.kind = XQWooAnswerKind::noAnswer;
    answer.reason = kNoConnection;
    answer.detail = method + " failed: no HTTP answer";
    return answer;
}

} // namespace

// ---- budgets ----------------------------------------------------------------------------------

namespace {
std::atomic<int64_t>& budgetOf(XQWooRequest::Transfer transfer) {
    static std::atomic<int64_t> download{300};
    static std::atomic<int64_t> save{120};
    static std::atomic<int64_t> upload{600};
    switch (transfer) {
    case XQWooRequest::Transfer::save:
        return save;
    case XQWooRequest::Transfer::upload:
        return upload;
    case XQWooRequest::Transfer::download:
        break;
    }
    return download;
}
} // namespace

int64_t XQWooRequest::transferBudgetSeconds(Transfer transfer) {
    return budgetOf(transfer).load();
}

void XQWooRequest::setTransferBudgetSeconds(Transfer transfer, int64_t seconds) {
    budgetOf(transfer).store(std::max<int64_t>(seconds, 1));
}

XQWooRequest::Transfer XQWooRequest::transferKind() const {
    if (transfer)
        return *transfer;
    return method == "GET" || method == "HEAD" ? Transfer::download : Transfer::save;
}

// ---- building ---------------------------------------------------------------------------------

XQWooRequest XQWooRequest::get(std::string path, std::vector<XQWooQueryItem> query) {
    XQWooRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    return request;
}

XQWooRequest XQWooRequest::json(std::string method, std::string path, const nlohmann::ordered_json& body) {
    XQWooRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers.emplace_back("Content-Type", "application/json");
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        request.bodyUnwritable = true; // a text that is not valid UTF-8
    }
    return request;
}

XQWooRequest XQWooRequest::upload(std::string path, std::string bytes, const std::string& filename,
                                  const std::string& mimeType) {
    XQWooRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.headers = {{"Content-Disposition", "attachment; filename=" + quotedFilename(filename)},
                       {"Content-Type", mimeType}};
    request.body = std::move(bytes);
    request.credential = Credential::wordPressFirst;
    request.transfer = Transfer::upload;
    return request;
}

std::string XQWooRequest::url(const XQWoo& woo) const {
    std::string url = woo.serverUrl;
    if (join == Join::prefix) {
        url += path;
    } else {
        std::string_view rest = path;
        if (rest.starts_with('/'))
            rest.remove_prefix(1);
        if (url.empty() || url.back() != '/')
            url += '/';
        url += rest;
    }
    if (!query.empty())
        url += "?" + xq::woo::queryText(query);
    return url;
}

// ---- sending ----------------------------------------------------------------------------------

XQWooTransport
xqWooAnsweringTransport(std::function<std::optional<XQNet::Response>(const XQNet::Request&)> answer) {
    return [answer = std::move(answer)](const XQNet::Request& request, XQWooTransportDone done) {
        done(answer(request));
    };
}

namespace {

// The request as the network layer takes it, or the refusal that keeps it from being sent.
struct Prepared {
    XQNet::Request request;
    std::optional<XQWooAnswer> refusal;
};

Prepared prepare(const XQWooRequest& self, const XQWoo& woo) {
    const std::string& method = self.method;
    const auto& headers = self.headers;
    Prepared prepared;
    XQNet::Request& request = prepared.request;
    request.method = self.method;
    request.url = self.url(woo);
    request.headers = self.headers;
    request.body = self.body;
    request.user = credentialFor(woo, self.credential);
    request.requestTimeout = self.timeoutSeconds;
    request.resourceTimeout = XQWooRequest::transferBudgetSeconds(self.transferKind());
    request.maxResponseSize = XQWooRequest::maxAnswerBytes;

    // Why a request is not sent, told before the network layer (which refuses the same
    // requests, but without saying why).
    if (!XQNet::isAcceptedUrl(request.url)) {
        prepared.refusal = refused(XQWooRefusal::unsupportedUrl, kUnsupportedUrl,
                                   method + " refused: the address is not an http or https URL with a host");
        return prepared;
    }
    if (!request.user->fieldValue()) {
        prepared.refusal =
            refused(XQWooRefusal::unusableCredential, kUnusableCredential,
                    method + " refused: the consumer key is empty or holds ':' or a control character");
        return prepared;
    }
    // Basic authentication over plain http would hand the shop's key to anyone on the way.
    if (isPlainHttp(request.url) && !XQNet::isLoopbackUrl(request.url)) {
        prepared.refusal = refused(XQWooRefusal::insecureCredential, kInsecureCredential,
                                   method + " refused: credentials over plain http to another machine");
        return prepared;
    }
    if (self.bodyUnwritable) {
        prepared.refusal = refused(XQWooRefusal::unwritableBody, kUnwritableBody,
                                   method + " refused: the body is not valid UTF-8");
        return prepared;
    }
    // A line break in a header would end the header and start another one.
    for (const auto& [name, value] : headers)
        if (name.empty() || holdsControlCharacter(name) || holdsControlCharacter(value)) {
            prepared.refusal =
                refused(XQWooRefusal::unsafeHeader, kUnsafeHeader,
                        method + " refused: the header " + name + " holds a control character");
            return prepared;
        }
    return prepared;
}

} // namespace

XQWooAnswer XQWooRequest::answerTo(const XQNet::Request& request,
                                   std::optional<XQNet::Response> response) const {
    XQWooAnswer answer;
    if (response && response->tooLarge) {
        answer.kind = XQWooAnswerKind::noAnswer;
        answer.reason = kTooLarge;
        answer.detail = method + " " + path + " failed: the answer passed the " +
                        std::to_string(maxAnswerBytes) + " bytes an answer may bring and was dropped";
        return answer;
    }
    if (response && response->tooManyRedirects) {
        answer.kind = XQWooAnswerKind::noAnswer;
        answer.reason = kTooManyRedirects;
        answer.detail =
            method + " " + path + " failed: more than " + std::to_string(XQNet::maxRedirects) + " redirects";
        return answer;
    }
    if (response && response->redirectRefused) {
        const std::string shown = XQNet::displayUrl(response->redirectUrl);
        answer.kind = XQWooAnswerKind::noAnswer;
        answer.reason =
            "The shop redirected to another scheme" + (shown.empty() ? "" : " (" + shown + ")") + ".";
        answer.detail = method + " " + path + " failed: a redirect to a scheme it may not follow to";
        return answer;
    }
    if (!response || response->status == 0) {
        // A shop that took the request and then kept silent, or trickled its answer past the
        // transfer's budget, is slow or stuck, not unreachable.
        const bool timedOut = response && response->timedOut;
        answer.kind = XQWooAnswerKind::noAnswer;
        answer.reason = timedOut ? kTimedOut : kNoConnection;
        answer.detail = method + (timedOut ? " failed: no whole HTTP answer before the time-out"
                                           : " failed: no HTTP answer (connection refused or closed)");
        return answer;
    }
    answer.status = response->status;
    answer.body = std::move(response->body);
    if (!answer.hasHttpStatus()) {
        answer.kind = XQWooAnswerKind::httpStatus;
        answer.reason = kInvalidResponse;
        answer.detail =
            method + " " + path + ": status " + std::to_string(answer.status) + " is no HTTP status";
        return answer;
    }
    // A write is never sent on to where a redirect points (XQNet): the shop did not take it.
    const bool redirect = answer.status == 301 || answer.status == 302 || answer.status == 303 ||
                          answer.status == 307 || answer.status == 308 || !response->redirectUrl.empty();
    if (redirect && !XQNet::followsRedirects(request)) {
        answer.kind = XQWooAnswerKind::httpStatus;
        answer.reason = redirectedWriteReason(*this, response->redirectUrl);
        answer.detail = method + " " + path + ": HTTP " + std::to_string(answer.status) +
                        ", a redirect that a write does not follow";
        return answer;
    }
    if (answer.status < 200 || answer.status > 299) {
        answer.kind = XQWooAnswerKind::httpStatus;
        answer.reason = "HTTP " + std::to_string(answer.status);
        answer.message = xq::woo::shopMessage(answer.body);
        if (answer.message)
            answer.reason += ": " + *answer.message;
        else if (!answer.hasBody())
            answer.reason += " without a body";
        answer.detail = method + " " + path + ": " + answer.reason;
        return answer;
    }
    answer.kind = XQWooAnswerKind::decoded;
    return answer;
}

XQWooAnswer XQWooRequest::send(const XQWoo& woo, const XQWooTransport& transport) const {
    try {
        Prepared prepared = prepare(*this, woo);
        if (prepared.refusal)
            return std::move(*prepared.refusal);
        std::optional<XQNet::Response> response;
        if (transport) {
            // The transport answers whenever it likes, from any thread: this caller waits for it.
            auto promise = std::make_shared<std::promise<std::optional<XQNet::Response>>>();
            auto future = promise->get_future();
            transport(prepared.request, [promise](std::optional<XQNet::Response> answered) {
                promise->set_value(std::move(answered));
            });
            response = future.get();
        } else {
            response = XQNet::perform(prepared.request);
        }
        return answerTo(prepared.request, std::move(response));
    } catch (const std::exception&) {
        return noAnswer(method);
    }
}

void XQWooRequest::start(const XQWoo& woo, std::function<void(XQWooAnswer)> done,
                         const XQWooTransport& transport, xq::Queue::Priority priority) const {
    if (!done)
        return;
    // Everything the completion reads is its own: the request may be gone when the answer comes.
    auto self = std::make_shared<const XQWooRequest>(*this);
    auto prepared = std::make_shared<Prepared>(prepare(*this, woo));
    if (prepared->refusal) {
        xq::Queue::execute(priority,
                           [done = std::move(done), prepared] { done(std::move(*prepared->refusal)); });
        return;
    }
    auto answer = [self, prepared, done = std::move(done)](std::optional<XQNet::Response> response) {
        XQWooAnswer made;
        try {
            made = self->answerTo(prepared->request, std::move(response));
        } catch (const std::exception&) {
            made = noAnswer(self->method);
        }
        done(std::move(made));
    };
    if (!transport) {
        XQNet::start(prepared->request, std::move(answer), priority);
        return;
    }
    // A transport is handed the request on the pool, never on the caller's (the window's) thread,
    // and may answer on any thread, at once or never: the answer is read on the pool. Called
    // twice, it is taken once.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<decltype(answer)>(std::move(answer));
    xq::Queue::execute(priority, [transport, prepared, shared, taken, priority] {
        try {
            transport(prepared->request, [shared, taken, priority](std::optional<XQNet::Response> response) {
                if (taken->exchange(true))
                    return;
                xq::Queue::execute(priority, [shared, response = std::move(response)]() mutable {
                    (*shared)(std::move(response));
                });
            });
        } catch (const std::exception&) {
            if (!taken->exchange(true))
                xq::Queue::execute(priority, [shared] { (*shared)(std::nullopt); });
        }
    });
}

// ---- texts ------------------------------------------------------------------------------------

namespace xq::woo {

namespace {
std::mutex selectedGuard;
std::optional<std::string>& selectedShop() {
    static std::optional<std::string> shop;
    return shop;
}
} // namespace

void setSelectedShop(std::optional<std::string> shopId) {
    std::lock_guard lock(selectedGuard);
    selectedShop() = std::move(shopId);
}

xq::Queue::Priority priorityFor(const XQWoo& woo) {
    std::lock_guard lock(selectedGuard);
    return selectedShop() == woo.id ? xq::Queue::Priority::high : xq::Queue::Priority::normal;
}

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

std::string queryText(const std::vector<XQWooQueryItem>& query) {
    std::string text;
    for (size_t i = 0; i < query.size(); ++i) {
        if (i)
            text += '&';
        text += percentEncoded(query[i].name);
        if (query[i].value)
            text += "=" + percentEncoded(*query[i].value);
    }
    return text;
}

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the tag that starts at text[0] ("<b>", "</a href…>") only marks up words within a line
// (bold, a link, …): such a tag vanishes, any other ("<p>", "<br/>", "<img …>") parts words.
bool isTagOfTheFlow(std::string_view tag) {
    static constexpr std::string_view flow[] = {"a",     "abbr", "b",      "bdi",  "bdo", "cite", "code",
                                                "em",    "i",    "kbd",    "mark", "q",   "s",    "samp",
                                                "small", "span", "strong", "sub",  "sup", "u",    "var"};
    size_t i = 1;
    if (i < tag.size() && tag[i] == '/')
        ++i;
    std::string name;
    while (i < tag.size() && isAsciiLetter(tag[i]) && name.size() < 8)
        name += char(tag[i++] | 0x20);
    if (i < tag.size() && tag[i] != '>' && tag[i] != ' ' && tag[i] != '/' && tag[i] != '\t' && tag[i] != '\n')
        return false;
    return std::find(std::begin(flow), std::end(flow), name) != std::end(flow);
}

// The text without its markup tags ("<b>", "</a>", "<img src=…>", "<!-- … -->"); a tag that parts
// words stands as a blank. A "<" that opens no tag ("5 < 7", a "<" never closed) stays.
std::string withoutTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (isAsciiLetter(next) || next == '/' || next == '!' || next == '?') {
                if (const size_t close = text.find('>', i + 1); close != std::string_view::npos) {
                    if (!isTagOfTheFlow(text.substr(i, close + 1 - i)))
                        out += ' ';
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// The character a reference names, for the references WordPress writes into its messages.
std::optional<char32_t> referencedCharacter(std::string_view name) {
    static constexpr std::pair<std::string_view, char32_t> named[] = {
        {"amp", U'&'},        {"lt", U'<'},         {"gt", U'>'},          {"quot", U'"'},
        {"apos", U'\''},      {"nbsp", U'\u00A0'},  {"hellip", U'\u2026'}, {"ndash", U'\u2013'},
        {"mdash", U'\u2014'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'},  {"ldquo", U'\u201C'},
        {"rdquo", U'\u201D'}, {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'},  {"euro", U'\u20AC'},
        {"copy", U'\u00A9'},  {"reg", U'\u00AE'},   {"trade", U'\u2122'},
    };
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7)
            return std::nullopt;
        char32_t value = 0;
        for (char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return std::nullopt;
            value = value * (hex ? 16 : 10) + char32_t(digit);
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        return value;
    }
    for (const auto& [key, character] : named)
        if (key == name)
            return character;
    return std::nullopt;
}

// The text with its character references ("&amp;", "&#8217;", "&#x2019;") decoded; a "&" that
// starts none stays.
std::string withReferencesDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            const size_t end = text.find(';', i + 1);
            if (end != std::string_view::npos && end - i <= 10) {
                if (auto character = referencedCharacter(text.substr(i + 1, end - i - 1))) {
                    const QByteArray utf8 = QString::fromUcs4(&*character, 1).toUtf8();
                    out.append(utf8.constData(), size_t(utf8.size()));
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// Characters that stand as a blank: controls (line breaks and tabs among them) and spaces.
bool showsAsBlank(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that show nothing yet change what is shown: they reorder the text around them
// (bidirectional controls), hide in it (zero-width characters) or break it (the soft hyphen).
bool isInvisible(char32_t c) {
    return c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

} // namespace

std::string shownShopText(std::string_view text, std::size_t maxCharacters) {
    // A message is a sentence: its first 64 KiB hold far more than is shown, and a shop's answer
    // of megabytes costs no more than that.
    text = text.substr(0, std::size_t(64) << 10);
    const std::string decoded = withReferencesDecoded(withoutTags(text));
    // By code point: invalid UTF-8 reads as U+FFFD, and a cut never splits a character.
    const QList<uint> characters = QString::fromUtf8(decoded.data(), qsizetype(decoded.size())).toUcs4();
    std::u32string shown;
    bool blank = false;
    for (uint c : characters) {
        if (showsAsBlank(c)) {
            blank = !shown.empty();
            continue;
        }
        if (isInvisible(c))
            continue;
        if (blank)
            shown += U' ';
        blank = false;
        shown += char32_t(c);
    }
    if (maxCharacters > 0 && shown.size() > maxCharacters) {
        // Cut at the last blank of the kept part when there is one near its end, then "…".
        shown.resize(maxCharacters - 1);
        const size_t lastBlank = shown.rfind(U' ');
        if (lastBlank != std::u32string::npos && shown.size() - lastBlank <= 30)
            shown.resize(lastBlank);
        while (!shown.empty() && shown.back() == U' ')
            shown.pop_back();
        shown += U'\u2026';
    }
    const QByteArray utf8 = QString::fromUcs4(shown.data(), qsizetype(shown.size())).toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

std::optional<std::string> shopMessage(std::string_view body) {
    try {
        // A shop that writes another encoding (Latin-1: "Preis ung\xfcltig") sends bytes that are
        // no UTF-8, which the JSON reader refuses: such a body is read again with each of them made
        // U+FFFD, as shownShopText does, so the message is shown rather than lost.
        nlohmann::json json;
        try {
            json = xq::parseJson(body);
        } catch (const nlohmann::json::parse_error&) {
            const QByteArray repaired = QString::fromUtf8(body.data(), qsizetype(body.size())).toUtf8();
            if (std::string_view(repaired.constData(), size_t(repaired.size())) == body)
                return std::nullopt; // no JSON for another reason
            json = xq::parseJson(std::string_view(repaired.constData(), size_t(repaired.size())));
        }
        if (!json.is_object())
            return std::nullopt;
        const auto message = xq::coding::lenientString(json, "message");
        if (!message)
            return std::nullopt;
        std::string shown = shownShopText(*message);
        if (shown.empty())
            return std::nullopt;
        return shown;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

XQWooAnswer undecodableAnswer(XQWooAnswer answer, const std::exception& error) {
    answer.kind = XQWooAnswerKind::undecodable;
    if (const auto* decodeError = dynamic_cast<const xq::coding::DecodeError*>(&error)) {
        answer.reason = decodeError->userText();
    } else {
        answer.reason = xq::coding::DecodeError("").userText();
    }
    answer.detail = xq::boundedForLog(error.what());
    return answer;
}

} // namespace xq::woo
