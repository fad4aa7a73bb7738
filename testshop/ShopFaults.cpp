// The request log, scripted faults, holds and latency: what a test uses to make the shop
// misbehave, applied to each request before it is routed.

#include "ShopInternals.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

namespace xq::testshop {

using namespace internal;

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// Returns the first match when a name occurs more than once. An absent header and an empty one
// both give an empty string; hasHeader tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name))
            return v;
    return {};
}

// All the criteria must hold, and an empty one matches everything.
bool Route::matches(const std::string& m, const std::string& path, const std::string& query) const {
    if (!method.empty() && !iequals(method, m))
        return false;
    // The pattern must cover the whole path: "/orders" does not match "/orders/5". The query
    // pattern below may match anywhere in the query.
    if (!pathRegex.empty() && !std::regex_match(path, std::regex(pathRegex)))
        return false;
    if (path.compare(0, pathPrefix.size(), pathPrefix) != 0)
        return false;
    // The query is matched with its "?" so that a pattern can anchor on it like on "&".
    return queryRegex.empty() || std::regex_search(query, std::regex(queryRegex));
}

Fault Fault::respond(int status, std::string body, std::string contentType) {
    Fault f;
    f.kind = Kind::Respond;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    return f;
}

// Builds an error in the WordPress REST shape, with the HTTP status repeated under data.status.
Fault Fault::error(int status, std::string code, std::string message) {
    return respond(status, Json{{"code", code}, {"message", message}, {"data", {{"status", status}}}}.dump());
}

// The status is 200 but the text ends inside the array, so a client notices only when it parses
// the body.
Fault Fault::malformedJson() {
    return respond(200, R"([{"id":17,"name":"Broken",)");
}
Fault Fault::jsonNull() {
    return respond(200, "null");
}
Fault Fault::objectInsteadOfArray() {
    return respond(200, R"({"id":17,"name":"Not a list"})");
}

// With the empty content type, handle sends no Content-Type header.
Fault Fault::redirect(int status, std::string location) {
    return respond(status, {}, {}).withHeader("Location", std::move(location));
}

Fault Fault::closeConnection() {
    Fault f;
    f.kind = Kind::CloseConnection;
    return f;
}

Fault Fault::resetConnection() {
    Fault f;
    f.kind = Kind::ResetConnection;
    return f;
}

// Carries no body of its own: handle routes the request as usual and adds the delay to the real
// reply.
Fault Fault::stallAfterHead(std::chrono::milliseconds delay) {
    Fault f;
    f.kind = Kind::Stall;
    f.stall = delay;
    return f;
}

Fault Fault::trickle(std::chrono::milliseconds interval) {
    Fault f;
    f.kind = Kind::Trickle;
    f.interval = interval;
    // Far more bytes than any test waits for, at one byte an interval.
    f.body = std::string(1 << 20, ' ') + "[]";
    return f;
}

// The record is a template whose id is replaced per entry. With a positive count every page is
// full, so a client that pages until a short page never sees one.
Fault Fault::recordPage(Json record, int64_t count) {
    Fault f;
    f.kind = Kind::RecordPage;
    f.record = std::move(record);
    f.count = count;
    return f;
}

// The id of 0 is only a placeholder when the record is used with recordPage, which writes its own
// ids.
Json Fault::minimalRecord(const std::string& resource) {
    if (resource == "products")
        return Json{{"id", 0}, {"name", ""}, {"images", Json::array()}};
    if (resource == "coupons")
        return Json{{"id", 0}, {"code", ""}};
    return Json{{"id", 0}};
}

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// The page of a RecordPage fault: the record's text after its id, written once, joined to each id.
std::string recordPageBody(const Json& record, int64_t count, int64_t page) {
    // The template's id is dropped so that each entry has just the one written in the loop.
    Json rest = record;
    rest.erase("id");
    std::string tail = rest.dump(); // "{...}" or "{}"
    // Turns {"code":"a"} into ,"code":"a"} so it can follow the id directly. An empty object
    // leaves only the closing brace.
    tail = tail.size() > 2 ? "," + tail.substr(1) : "}";
    std::string body;
    body.reserve(std::size_t(count) * (tail.size() + 16) + 2);
    body += '[';
    // Ids run on from page to page without overlap: with a count of 100, page 3 starts at (3 - 1)
    // * 100 + 1 = 201 and ends at 300.
    const int64_t first = (std::max<int64_t>(page, 1) - 1) * count + 1;
    for (int64_t i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += "{\"id\":";
        body += std::to_string(first + i);
        body += tail;
    }
    body += ']';
    return body;
}

} // namespace

// The hold owned so far is released first, or its request would stay blocked with no handle left
// to free it. The self check keeps an assignment to itself from releasing its own hold.
HoldHandle& HoldHandle::operator=(HoldHandle&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

HoldHandle::~HoldHandle() {
    release();
}

// Returns at once if a request has already arrived, and false on timeout or for an empty handle.
// Since held is never reset, it also returns true after the release, unlike isHeld.
bool HoldHandle::waitUntilHeld(std::chrono::milliseconds timeout) const {
    if (!state_)
        return false;
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->held; });
}

bool HoldHandle::isHeld() const {
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->held && !state_->released;
}

// May be called repeatedly, and the destructor does so after an explicit release. The state is
// kept, so the handle can still be queried afterwards.
void HoldHandle::release() {
    if (!state_)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    // Notified after the mutex is given up, so the woken thread can take it straight away.
    state_->cv.notify_all();
}

// A request passes through the log, the latency, a matching hold and a matching fault, in that
// order, before it is routed. It is logged first so that a test can see it while it is still being
// held.
HttpReply TestShop::Impl::handle(const HttpRequest& req) {
    {
        std::lock_guard lock(logMutex);
        if (logEnabled)
            log.push_back({req.method, req.target, req.headers, req.body});
    }
    const std::string path = normalisePath(req.target);
    const size_t qm = req.target.find('?');
    const std::string query = qm == std::string::npos ? std::string() : req.target.substr(qm);

    // No mutex is held here, so delayed requests do not wait for one another.
    if (const int64_t ms = latencyMs.load(); ms > 0)
        server.waitOrStop(std::chrono::milliseconds(ms));

    std::shared_ptr<HoldHandle::State> heldBy;
    std::optional<Fault> fault;
    {
        // The hold and the fault are both picked here, before the waiting starts. Adding or
        // clearing faults while the request is held therefore does not change its outcome.
        std::lock_guard lock(faultMutex);
        for (auto& h : holds) {
            // The lock order is faultMutex first, then a hold's own mutex. Code that needs both
            // must keep it to avoid a deadlock.
            std::lock_guard hl(h->mutex);
            if (!h->claimed && h->route.matches(req.method, path, query)) {
                // A hold catches a single request; the next matching one passes it by. claimed
                // marks that choice, while held is set only once the request is really waiting.
                h->claimed = true;
                heldBy = h;
                break;
            }
        }
        // Claimed holds stay listed until they are released, so that releaseAll can still reach
        // them.
        std::erase_if(holds, [](const auto& h) {
            std::lock_guard hl(h->mutex);
            return h->released;
        });
        // The first match in the order of adding wins. A one-time fault is copied and then
        // removed, so two of them on the same route serve two successive requests. The loop must
        // end after the erase, which invalidates the iterator.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->route.matches(req.method, path, query)) {
                fault = it->fault;
                if (!it->persistent)
                    faults.erase(it);
                break;
            }
        }
    }
    // Waits without faultMutex, so other requests go on. Setting held wakes waitUntilHeld, and the
    // 100 ms limit makes the loop look at server.stopping() even if nobody notifies.
    if (heldBy) {
        std::unique_lock hl(heldBy->mutex);
        heldBy->held = true;
        heldBy->cv.notify_all();
        while (!heldBy->released && !server.stopping())
            heldBy->cv.wait_for(hl, std::chrono::milliseconds(100));
    }

    // Apart from Stall, these kinds answer without calling route, so a faulted write does not
    // change the shop's data.
    if (fault) {
        switch (fault->kind) {
        case Fault::Kind::Respond: {
            HttpReply r;
            r.status = fault->status;
            if (!fault->contentType.empty())
                r.headers.emplace_back("Content-Type", fault->contentType);
            r.headers.insert(r.headers.end(), fault->headers.begin(), fault->headers.end());
            r.body = (fault->byteOrderMark ? kByteOrderMark : "") + fault->body;
            return r;
        }
        case Fault::Kind::RecordPage: {
            // Only the page is taken from the query; the page size is the fault's count. A
            // missing, non-numeric or negative page counts as 1.
            const auto params = parseQuery(req.target);
            int64_t page = 1;
            if (auto it = params.find("page"); it != params.end())
                page = std::max<int64_t>(1, std::atoll(it->second.c_str()));
            HttpReply r;
            r.status = 200;
            r.headers.emplace_back("Content-Type", fault->contentType);
            r.body = (fault->byteOrderMark ? kByteOrderMark : "") +
                     recordPageBody(fault->record, fault->count, page);
            return r;
        }
        case Fault::Kind::Trickle: {
            HttpReply r;
            r.status = 200;
            r.headers.emplace_back("Content-Type", fault->contentType);
            r.body = fault->body;
            r.trickleEvery = fault->interval;
            return r;
        }
        case Fault::Kind::CloseConnection: {
            HttpReply r;
            r.action = HttpReply::Action::Close;
            return r;
        }
        case Fault::Kind::ResetConnection: {
            HttpReply r;
            r.action = HttpReply::Action::Reset;
            return r;
        }
        case Fault::Kind::Stall: {
            // The request is really carried out, so a write takes effect even if the client gives
            // up during the stall.
            HttpReply r = route(req, path);
            r.stallAfterHead = fault->stall;
            return r;
        }
        }
    }
    return route(req, path);
}

// Returns a copy, which stays unchanged while further requests are logged.
std::vector<RecordedRequest> TestShop::requests() const {
    std::lock_guard lock(d->logMutex);
    return d->log;
}

void TestShop::clearRequests() {
    std::lock_guard lock(d->logMutex);
    d->log.clear();
}

// Switching the log off keeps the entries already recorded.
void TestShop::setRequestLogEnabled(bool enabled) {
    std::lock_guard lock(d->logMutex);
    d->logEnabled = enabled;
}

// A persistent fault is not used up, so it hides later faults that match the same requests until
// clearFaults is called.
void TestShop::addFault(Route route, Fault fault, bool persistent) {
    std::lock_guard lock(d->faultMutex);
    d->faults.push_back({std::move(route), std::move(fault), persistent});
}

void TestShop::clearFaults() {
    std::lock_guard lock(d->faultMutex);
    d->faults.clear();
}

// The list and the handle share one state. The caller must keep the returned handle, because its
// destructor releases the hold.
HoldHandle TestShop::hold(Route route) {
    auto state = std::make_shared<HoldHandle::State>();
    state->route = std::move(route);
    std::lock_guard lock(d->faultMutex);
    d->holds.push_back(state);
    return HoldHandle(state);
}

void TestShop::releaseAll() {
    std::vector<std::shared_ptr<HoldHandle::State>> pending;
    {
        std::lock_guard lock(d->faultMutex);
        // Emptying the list under faultMutex keeps new requests from claiming these holds. They
        // are then released one by one without that mutex.
        pending.swap(d->holds);
    }
    for (auto& h : pending) {
        {
            std::lock_guard hl(h->mutex);
            h->released = true;
        }
        h->cv.notify_all();
    }
}

// Applies to requests that have not yet reached the delay in handle; those already waiting keep
// the old value.
void TestShop::setLatency(std::chrono::milliseconds latency) {
    d->latencyMs = latency.count();
}

} // namespace xq::testshop
