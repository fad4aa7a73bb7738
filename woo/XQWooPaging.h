#pragma once

// Reading a list that the shop sends page by page: the one paging loop of the system.
//
// Each page's text counts against the list's budget before it is read. The page is then read in
// one pass as it is parsed (xq::readJsonArray): each record is decoded as soon as its element is
// built, its part of the parsed text dropped as soon as its record is made, and what every record
// takes in memory (xq::footprint::bytes) counts against the list's budget and against the budget
// shared by every list being read at once. The records are counted in the same pass: a page
// holding more records than its request asked for (per_page; without one, more than WooCommerce's
// largest page) is refused at the first record past it, which is never built, and nothing of the
// page is kept.

#include "XQText.h"
#include "XQWooCoding.h"
#include "XQWooFootprint.h"
#include "XQWooRequest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A shop that ignores the page parameter would answer the same full page forever; no shop has
// this many pages of anything, so reaching the limit means the server is not paging.
inline constexpr int64_t XQWooMaxPages = 10000;

// The most records WooCommerce sends in one page (its per_page runs from 1 to 100): a page whose
// request asks no page size may hold at most this many.
inline constexpr int64_t XQWooLargestPage = 100;

// When the loop stops.
struct XQWooPaging {
    // The memory budget of one whole-list download: the answers' text of all its pages together
    // may bring at most this many bytes, and the records read from them may take at most as many
    // in memory, counted as they are held (xq::footprint::bytes: an order takes about 930 bytes
    // however short its text) and once more for the moment the pages are joined into one list.
    // Past either the list is cut and gives nothing, so no part of it is kept or cached.
    static constexpr std::size_t defaultBudgetBytes = std::size_t(256) << 20;
    // The budget a new XQWooPaging takes; tests lower it (a value below 1 is taken as 1).
    static std::size_t budgetBytes();
    static void setBudgetBytes(std::size_t bytes);
    // What the records of all the lists being read at once (several products' orders, the
    // products, the coupons, the e-mail collection, on the pool's threads) may take together,
    // counted as the list budget counts them. A list whose records would pass it fails, whatever
    // its own budget; a list holds its share from its first record until its reading ends.
    static constexpr std::size_t defaultSharedBudgetBytes = std::size_t(512) << 20;
    static std::size_t sharedBudgetBytes();
    static void setSharedBudgetBytes(std::size_t bytes);
    // What the lists being read hold of the shared budget now.
    static std::size_t bytesBeingRead();
    // "256 MiB", "64 KiB" or "1000 bytes".
    static std::string budgetText(std::size_t bytes);

    // A page with fewer records than this is the last one; without a size, an empty page ends
    // the list (when the server picks the page size).
    std::optional<int64_t> pageSize;
    // How many pages are read at most.
    int64_t maxPages = XQWooMaxPages;
    // At the limit: keep the records read (capped) or give nothing (a server that is not paging).
    bool keepAtLimit = false;
    // The most answer text the pages may bring together, and the most their records may take
    // (see defaultBudgetBytes).
    std::size_t budget = budgetBytes();
    // What earlier lists of one collection already brought and took under the same budget (the
    // e-mail collection reads every product's orders as one list): counted before the first page.
    std::size_t answerBytesBefore = 0;
    std::size_t recordBytesBefore = 0;
};

template <class Record> struct XQWooPages {
    // Every record of every page in order; nothing when a page failed or the limit was reached
    // without keepAtLimit (the pages already read are dropped).
    std::optional<std::vector<Record>> records;
    // The answer of the last page read: the failing one, when records is nothing. A page read
    // whole gives its body up once its records are made.
    XQWooAnswer lastAnswer;
    // The page that failed (0 when none did).
    int64_t failedPage = 0;
    // The list stopped at the limit.
    bool capped = false;
    // The list passed its budget or the shared one: records is nothing and lastAnswer.reason
    // says so.
    bool overBudget = false;
    // A page held more records than its request asked for: records is nothing and
    // lastAnswer.reason says so. The reading of that page stopped at the first record past the
    // page size, and nothing of the page is kept.
    bool tooManyRecords = false;
    // Bytes of answer text the pages read brought together.
    std::size_t answerBytes = 0;
    // What the records read take in memory (xq::footprint::bytes of each).
    std::size_t recordBytes = 0;
};

// One page as the shop answered it, not yet read, and the page size its request asked for.
struct XQWooPageAnswer {
    XQWooAnswer answer;
    // The request's per_page; nothing when it asked none (then XQWooLargestPage is the limit).
    std::optional<int64_t> perPage;
};

// The per_page the request asks for (a query item "per_page" of decimal digits), else nothing.
std::optional<int64_t> xqWooPerPage(const XQWooRequest& request);
// Sends the request without reading the body (the paging reads it). Blocking: not for tasks of
// the pool.
XQWooPageAnswer xqWooSendPage(const XQWooRequest& request, const XQWoo& woo,
                              const XQWooTransport& transport = {});

// How a record is made of its element: the record's own from_json.
template <class Record> struct XQWooDecodeRecord {
    Record operator()(const xq::coding::Json& element) const {
        Record record;
        from_json(element, record);
        return record;
    }
};

namespace xq::woo {

// The reason a page of more records than asked for is refused with.
std::string tooManyRecordsReason(std::optional<int64_t> perPage);
// The reason a list past its own budget (shared: past the budget of the lists read at once) fails with.
std::string overBudgetReason(std::size_t budget, bool shared);

// A list's share of the shared budget (XQWooPaging::sharedBudgetBytes): taken record by record
// and given back whole when it goes.
class ReadingShare {
public:
    ReadingShare() = default;
    ~ReadingShare();
    ReadingShare(const ReadingShare&) = delete;
    ReadingShare& operator=(const ReadingShare&) = delete;
    // Takes the bytes; false, taking nothing, when the lists being read would pass the budget.
    bool take(std::size_t bytes);

private:
    std::size_t m_held = 0;
};

} // namespace xq::woo

// Reads the pages of one list as they come, one after the other, under the list's budgets.
template <class Record, class DecodeRecord = XQWooDecodeRecord<Record>> class XQWooPageReader {
public:
    explicit XQWooPageReader(const XQWooPaging& paging, DecodeRecord decodeRecord = {})
        : m_paging(paging), m_decodeRecord(std::move(decodeRecord)) {}
    XQWooPageReader(const XQWooPageReader&) = delete;
    XQWooPageReader& operator=(const XQWooPageReader&) = delete;

    // Reads the answer of the page: the list's outcome when it ended there (whole, failed or
    // cut), nothing when the next page is to be asked for.
    std::optional<XQWooPages<Record>> take(int64_t page, XQWooPageAnswer fetched) {
        using xq::coding::DecodeError;
        auto& pages = m_pages;
        const auto& paging = m_paging;
        // A list too large to hold, or a shop whose pages do not end: nothing of it is kept.
        const auto cut = [&](int64_t page, std::string reason, std::string detail) {
            pages.failedPage = page;
            pages.lastAnswer.body.clear();
            pages.lastAnswer.body.shrink_to_fit();
            pages.lastAnswer.reason = std::move(reason);
            pages.lastAnswer.detail = std::move(detail);
            return std::move(pages);
        };
        const auto overBudget = [&](int64_t page, const char* what, bool shared) {
            pages.overBudget = true;
            const std::size_t budget = shared ? XQWooPaging::sharedBudgetBytes() : paging.budget;
            return cut(page, xq::woo::overBudgetReason(budget, shared),
                       std::string(shared ? "the lists being read passed their shared budget of "
                                          : "the list passed its budget of ") +
                           std::to_string(budget) + " bytes of " + what + " at page " + std::to_string(page));
        };
        pages.lastAnswer = std::move(fetched.answer);
        XQWooAnswer& answer = pages.lastAnswer;
        if (!answer.isDecoded()) {
            pages.failedPage = page;
            return std::move(pages);
        }
        const int64_t asked = fetched.perPage.value_or(XQWooLargestPage);
        pages.answerBytes += answer.body.size();
        if (paging.answerBytesBefore + pages.answerBytes > paging.budget)
            return overBudget(page, "answers", false);
        // The page is read record by record as it is parsed: each record is decoded as soon as its
        // element is built, and its part of the parsed text goes before the next is built. The
        // records are counted in the same pass, and the reading stops at the first past the page
        // size asked for, before it is built.
        std::vector<Record> records;
        records.reserve(std::size_t(std::min(asked, XQWooLargestPage)));
        enum class Budget { within, list, shared } passed = Budget::within;
        try {
            const xq::JsonArrayRead reading = xq::coding::readArrayText(
                answer.body, std::size_t(asked), [&](const xq::coding::Json& element) {
                    const std::size_t index = records.size();
                    try {
                        records.push_back(m_decodeRecord(element));
                    } catch (const DecodeError& error) {
                        throw DecodeError(error.kind(),
                                          "record at index " + std::to_string(index) + ": " + error.what());
                    } catch (const std::exception& error) {
                        throw DecodeError("record at index " + std::to_string(index) + ": " + error.what());
                    }
                    // The record as the list holds it, and its own size once more for the join.
                    const std::size_t bytes = xq::footprint::bytes(records.back()) + sizeof(Record);
                    pages.recordBytes += bytes - sizeof(Record);
                    if (paging.recordBytesBefore + pages.recordBytes +
                            (m_recordCount + records.size()) * sizeof(Record) >
                        paging.budget)
                        passed = Budget::list;
                    else if (!m_share.take(bytes))
                        passed = Budget::shared;
                    return passed == Budget::within;
                });
            if (!reading.notArray.empty())
                throw DecodeError("expected an array of records, found " + reading.notArray);
            if (passed != Budget::within)
                return overBudget(page, "records", passed == Budget::shared);
            if (reading.overLimit) {
                pages.tooManyRecords = true;
                return cut(page, xq::woo::tooManyRecordsReason(fetched.perPage),
                           "page " + std::to_string(page) + " held more than " + std::to_string(asked) +
                               " records where " + std::to_string(asked) + " were asked for");
            }
        } catch (const std::exception& error) {
            pages.lastAnswer = xq::woo::undecodableAnswer(std::move(answer), error);
            pages.failedPage = page;
            return std::move(pages);
        }
        answer.body.clear();
        answer.body.shrink_to_fit();
        const int64_t count = int64_t(records.size());
        m_recordCount += records.size();
        m_read.push_back(std::move(records));
        const bool last = paging.pageSize ? count < *paging.pageSize : count == 0;
        if (last) {
            pages.records = join();
            return std::move(pages);
        }
        return std::nullopt;
    }

    // The outcome after paging.maxPages pages without an end.
    XQWooPages<Record> atLimit() {
        m_pages.capped = true;
        if (m_paging.keepAtLimit)
            m_pages.records = join();
        else
            m_pages.lastAnswer.reason = "The shop sent " + std::to_string(m_paging.maxPages) +
                                        " pages without an end; it does not seem to page.";
        return std::move(m_pages);
    }

private:
    std::vector<Record> join() {
        std::vector<Record> all;
        all.reserve(m_recordCount);
        for (auto& records : m_read) {
            all.insert(all.end(), std::make_move_iterator(records.begin()),
                       std::make_move_iterator(records.end()));
            std::vector<Record>().swap(records);
        }
        return all;
    }

    XQWooPaging m_paging;
    DecodeRecord m_decodeRecord;
    XQWooPages<Record> m_pages;
    xq::woo::ReadingShare m_share;
    std::vector<std::vector<Record>> m_read; // page by page, joined at the end
    std::size_t m_recordCount = 0;
};

// Requests pages 1, 2, ... one after the other; `fetchPage(page)` returns the page's answer
// (an XQWooPageAnswer), and `decodeRecord` makes a record of each element (throwing
// xq::coding::DecodeError, or anything else, on a misfit). Blocking as fetchPage is.
template <class Record, class FetchPage, class DecodeRecord = XQWooDecodeRecord<Record>>
XQWooPages<Record> xqWooReadPages(FetchPage&& fetchPage, const XQWooPaging& paging = {},
                                  const DecodeRecord& decodeRecord = {}) {
    XQWooPageReader<Record, DecodeRecord> reader(paging, decodeRecord);
    for (int64_t page = 1; page <= paging.maxPages; ++page)
        if (auto ended = reader.take(page, fetchPage(page)))
            return std::move(*ended);
    return reader.atLimit();
}

// Gives the answer of one page to whoever asked for it.
using XQWooPageDone = std::function<void(XQWooPageAnswer)>;

// Starts the request of a page; `done` gets its answer on the pool, unread.
void xqWooStartPage(const XQWooRequest& request, const XQWoo& woo, XQWooPageDone done,
                    const XQWooTransport& transport = {},
                    xq::Queue::Priority priority = xq::Queue::Priority::normal);

// The reading of xqWooReadPages without a waiting thread: `startPage(page, give)` asks for the
// page and hands its answer to `give` (usually through xqWooStartPage); each page is read on the
// pool as it comes and the next asked for, and `done` gets the outcome on the pool. Nothing
// holds a thread while a page is on its way.
template <class Record, class StartPage, class DecodeRecord = XQWooDecodeRecord<Record>>
void xqWooStartReadingPages(StartPage startPage, const XQWooPaging& paging,
                            std::function<void(XQWooPages<Record>)> done, DecodeRecord decodeRecord = {}) {
    struct Reading : std::enable_shared_from_this<Reading> {
        Reading(StartPage start, const XQWooPaging& paging, std::function<void(XQWooPages<Record>)> done,
                DecodeRecord decode)
            : start(std::move(start)), maxPages(paging.maxPages), done(std::move(done)) {
            reader.emplace(paging, std::move(decode));
        }
        void ask(int64_t page) {
            if (page > maxPages) {
                finish(reader->atLimit());
                return;
            }
            start(page, [self = this->shared_from_this(), page](XQWooPageAnswer answer) {
                std::optional<XQWooPages<Record>> ended;
                try {
                    ended = self->reader->take(page, std::move(answer));
                } catch (const std::exception& error) {
                    XQWooPages<Record> failed;
                    failed.lastAnswer = xq::woo::undecodableAnswer(XQWooAnswer{}, error);
                    failed.failedPage = page;
                    ended = std::move(failed);
                }
                if (ended)
                    self->finish(std::move(*ended));
                else
                    self->ask(page + 1);
            });
        }
        void finish(XQWooPages<Record> pages) {
            reader.reset(); // its share of the lists being read goes back first
            auto give = std::move(done);
            if (give)
                give(std::move(pages));
        }
        StartPage start;
        int64_t maxPages;
        std::function<void(XQWooPages<Record>)> done;
        std::optional<XQWooPageReader<Record, DecodeRecord>> reader;
    };
    auto reading =
        std::make_shared<Reading>(std::move(startPage), paging, std::move(done), std::move(decodeRecord));
    reading->ask(1);
}

// One page read as a whole list (a search answered in one page), with the same checks.
template <class Record, class DecodeRecord = XQWooDecodeRecord<Record>>
XQWooPages<Record> xqWooReadOnePage(XQWooPageAnswer page, std::size_t budget = XQWooPaging::budgetBytes(),
                                    const DecodeRecord& decodeRecord = {}) {
    XQWooPaging paging;
    paging.maxPages = 1;
    paging.keepAtLimit = true;
    paging.budget = budget;
    XQWooPages<Record> pages =
        xqWooReadPages<Record>([&](int64_t) { return std::move(page); }, paging, decodeRecord);
    pages.capped = false;
    return pages;
}
