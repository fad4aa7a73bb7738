#include "XQNet.h"

#include "XQBase64.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <climits>
#include <curl/curl.h>
#include <memory>
#include <mutex>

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

// Where the answer goes while it arrives, and how much of it may still come. A callback that
// returns less than it was given ends the transfer (CURLE_WRITE_ERROR); nothing may be thrown
// through libcurl's C frames.
struct Receiver {
    XQNet::Response* response = nullptr;
    std::size_t remaining = 0;
    bool overflowed = false;

    bool take(std::size_t bytes) {
        if (bytes > remaining) {
            overflowed = true;
            return false;
        }
        remaining -= bytes;
        return true;
    }
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t bytes = size * count;
    if (!receiver->take(bytes))
        return 0;
    try {
        std::string& body = receiver->response->body;
        // Grow by doubling, but never past what the limit still allows, so that the buffer
        // stays within the limit however the answer is cut into pieces.
        if (body.size() + bytes > body.capacity()) {
            const size_t limit = body.size() + bytes + receiver->remaining;
            body.reserve(std::min(limit, std::max(body.size() + bytes, body.capacity() * 2)));
        }
        body.append(data, bytes);
    } catch (...) {
        return 0;
    }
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

void XQNet::abortAll() {
    aborted.store(true);
}

bool XQNet::isAborted() {
    return aborted.load();
}

namespace {
std::optional<XQNet::Response> performRequest(const XQNet::Request& request);
} // namespace

std::optional<XQNet::Response> XQNet::perform(const Request& request) {
    try {
        return performRequest(request);
    } catch (...) {
        // Memory ran out building the request or the answer: the answer is nothing.
        return std::nullopt;
    }
}

namespace {
std::optional<XQNet::Response> performRequest(const XQNet::Request& request) {
    using Response = XQNet::Response;
    if (aborted.load())
        return std::nullopt;
    auto url = parseUrl(request.url);
    if (!url || !isToken(request.method))
        return std::nullopt;

    std::unique_ptr<curl_slist, ListDeleter> headerList;
    auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
        if (!next)
            return false;
        headerList.release();
        headerList.reset(next);
        return true;
    };

    const bool loopback = isLoopbackHost(url->host);
    if (request.user) {
        auto value = request.user->fieldValue();
        if (!value)
            return std::nullopt;
        // Basic credentials are readable by anyone on the path: plain http only to this machine.
        if (url->scheme != "https" && !loopback)
            return std::nullopt;
        if (!addHeader("Authorization: " + value->value))
            return std::nullopt;
    }
    bool hasUserAgent = false;
    for (const auto& [name, value] : request.headers) {
        // A header that would split the request, or a second credential, sends nothing at all.
        if (!isToken(name) || !isHeaderValue(value) || equalsIgnoringCase(name, "Authorization"))
            return std::nullopt;
        hasUserAgent = hasUserAgent || equalsIgnoringCase(name, "User-Agent");
        // "Name;" is curl's way to send a header with an empty value ("Name:" would drop it).
        if (!addHeader(value.empty() ? name + ";" : name + ": " + value))
            return std::nullopt;
    }
    if (!hasUserAgent && !addHeader("User-Agent: XQPantra/1.0"))
        return std::nullopt;
    // No 100-continue round trip before each upload.
    if (!addHeader("Expect:"))
        return std::nullopt;

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return std::nullopt;
    CURL* c = easy.get();
    Response response;

    curl_easy_setopt(c, CURLOPT_CURLU, url->handle.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A credential that may go to this host only over https may not be redirected to http.
    const bool httpsOnlyRedirects = request.user && !loopback;
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnlyRedirects ? "https" : "http,https");
    // A write never follows a redirect: libcurl would send it again without its body (or turn
    // it into a GET), and the new address's answer would read as the write's. Its 3xx answer
    // comes back to the caller instead.
    const bool follows = XQNet::followsRedirects(request);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follows ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, XQNet::maxRedirects);
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (request.user && loopback)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); // the plain-http credential stays on this machine
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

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
            // still announced (Content-Length: 0), or some servers wait for one.
            static const char empty[] = "";
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             curl_off_t(request.body ? request.body->size() : 0));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body ? request.body->data() : empty);
        }
        if (request.method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    Receiver receiver{&response, request.maxResponseSize};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &receiver);

    const CURLcode outcome = curl_easy_perform(c);
    if (outcome == CURLE_OPERATION_TIMEDOUT) {
        Response timedOut;
        timedOut.timedOut = true;
        return timedOut;
    }
    if (outcome == CURLE_WRITE_ERROR && receiver.overflowed) {
        Response tooLarge;
        tooLarge.tooLarge = true;
        return tooLarge;
    }
    if (outcome == CURLE_TOO_MANY_REDIRECTS) {
        Response looping;
        looping.tooManyRedirects = true;
        return looping;
    }
    if (outcome == CURLE_UNSUPPORTED_PROTOCOL && follows) {
        // The URL asked for was checked above: what libcurl refused is where the last answer,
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
    if (!follows && response.status >= 300 && response.status <= 399) {
        char* target = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
            response.redirectUrl = target;
    }
    return response;
}
} // namespace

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

} // namespace xq
