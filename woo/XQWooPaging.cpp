/*
 * Keeps the process-wide byte budgets for list downloads, tracks what running reads hold of the
 * shared one, and sends page requests. The budgets and the counter are atomics, since lists are
 * read on several threads at once. Each unread answer is paired with the page size its request
 * asked for, which the page reader needs to refuse a page with too many records.
 */
#include "XQWooPaging.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace {
std::atomic<std::size_t> listBudget{XQWooPaging::defaultBudgetBytes};
std::atomic<std::size_t> sharedBudget{XQWooPaging::defaultSharedBudgetBytes};
// What the lists being read hold of the shared budget.
std::atomic<std::size_t> beingRead{0};
} // namespace

std::size_t XQWooPaging::budgetBytes() {
    return listBudget.load();
}

void XQWooPaging::setBudgetBytes(std::size_t bytes) {
    // Reaches only XQWooPaging objects made afterwards, as each copies the budget when it is
    // built. The shared budget is looked up on every take() and so also affects lists already
    // being read.
    listBudget.store(std::max<std::size_t>(bytes, 1));
}

std::size_t XQWooPaging::sharedBudgetBytes() {
    return sharedBudget.load();
}

void XQWooPaging::setSharedBudgetBytes(std::size_t bytes) {
    sharedBudget.store(std::max<std::size_t>(bytes, 1));
}

std::size_t XQWooPaging::bytesBeingRead() {
    return beingRead.load();
}

// Uses the largest unit that divides evenly: 1572864 bytes give "1536 KiB", not a fraction of a
// MiB.
std::string XQWooPaging::budgetText(std::size_t bytes) {
    constexpr std::size_t kib = 1024;
    constexpr std::size_t mib = kib * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::optional<int64_t> xqWooPerPage(const XQWooRequest& request) {
    for (const auto& item : request.query) {
        if (item.name != "per_page" || !item.value)
            continue;
        const std::string& text = *item.value;
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a positive number: "50x", "0" and "-5" are passed over, and the
        // search goes on to a later per_page item.
        if (error == std::errc() && end == text.data() + text.size() && value > 0)
            return value;
    }
    return std::nullopt;
}

XQWooPageAnswer xqWooSendPage(const XQWooRequest& request, const XQWoo& woo,
                              const XQWooTransport& transport) {
    return XQWooPageAnswer{request.send(woo, transport), xqWooPerPage(request)};
}

void xqWooStartPage(const XQWooRequest& request, const XQWoo& woo, XQWooPageDone done,
                    const XQWooTransport& transport, xq::Queue::Priority priority) {
    // The page size is captured by value now, so the callback does not need the request object
    // when the answer arrives.
    request.start(
        woo,
        [done = std::move(done), perPage = xqWooPerPage(request)](XQWooAnswer answer) {
            done(XQWooPageAnswer{std::move(answer), perPage});
        },
        transport, priority);
}

namespace xq::woo {

std::string tooManyRecordsReason(std::optional<int64_t> perPage) {
    if (perPage)
        return "The list is too large: the shop sent more than the " + std::to_string(*perPage) +
               " records a page that were asked for.";
    return "The list is too large: the shop sent more than " + std::to_string(XQWooLargestPage) +
           " records in a page, more than WooCommerce ever sends.";
}

std::string overBudgetReason(std::size_t budget, bool shared) {
    if (shared)
        return "The lists being downloaded at once passed " + XQWooPaging::budgetText(budget) +
               " together; try again when fewer are downloading.";
    return "The list is too large: it passed " + XQWooPaging::budgetText(budget) + ".";
}

ReadingShare::~ReadingShare() {
    beingRead.fetch_sub(m_held);
}

// With a limit of 100 and 70 held, 30 bytes are granted and 31 refused. Testing bytes > limit
// first keeps the subtraction from wrapping. When another thread changes the counter in between,
// the failed exchange reloads now and the check runs again.
bool ReadingShare::take(std::size_t bytes) {
    const std::size_t limit = XQWooPaging::sharedBudgetBytes();
    std::size_t now = beingRead.load();
    do {
        if (bytes > limit || now > limit - bytes)
            return false;
    } while (!beingRead.compare_exchange_weak(now, now + bytes));
    // Grows only after the exchange succeeded, so the destructor gives back exactly what was
    // taken.
    m_held += bytes;
    return true;
}

} // namespace xq::woo
