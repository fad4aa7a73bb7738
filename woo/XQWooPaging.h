#pragma once

// Reading a list that the shop sends page by page: the one paging loop of the system.

#include "XQWooRequest.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// A shop that ignores the page parameter would answer the same full page forever; no shop has
// this many pages of anything, so reaching the limit means the server is not paging.
inline constexpr int64_t XQWooMaxPages = 10000;

// When the loop stops.
struct XQWooPaging {
    // The memory budget of one whole-list download: the answer text of all its pages together
    // may bring at most this many bytes (the records read from it take about as much again).
    // Past it the list is cut and gives nothing, so no part of it is kept or cached.
    static constexpr std::size_t defaultBudgetBytes = std::size_t(256) << 20;
    // The budget a new XQWooPaging takes; tests lower it (a value below 1 is taken as 1).
    static std::size_t budgetBytes();
    static void setBudgetBytes(std::size_t bytes);
    // "256 MiB", "64 KiB" or "1000 bytes".
    static std::string budgetText(std::size_t bytes);

    // A page with fewer records than this is the last one; without a size, an empty page ends
    // the list (when the server picks the page size).
    std::optional<int64_t> pageSize;
    // How many pages are read at most.
    int64_t maxPages = XQWooMaxPages;
    // At the limit: keep the records read (capped) or give nothing (a server that is not paging).
    bool keepAtLimit = false;
    // The most answer text the pages may bring together (see defaultBudgetBytes).
    std::size_t budget = budgetBytes();
};

template <class Record> struct XQWooPages {
    // Every record of every page in order; nothing when a page failed or the limit was reached
    // without keepAtLimit (the pages already read are dropped).
    std::optional<std::vector<Record>> records;
    // The answer of the last page read: the failing one, when records is nothing.
    XQWooAnswer lastAnswer;
    // The page that failed (0 when none did).
    int64_t failedPage = 0;
    // The list stopped at the limit.
    bool capped = false;
    // The pages passed the budget: records is nothing and lastAnswer.reason says so.
    bool overBudget = false;
    // Bytes of answer text the pages read brought together.
    std::size_t answerBytes = 0;
};

// Requests pages 1, 2, ... one after the other; `fetchPage(page)` returns the page's reply
// (an XQWooReply<std::vector<Record>>, usually XQWooRequest::fetch).
template <class Record, class FetchPage>
XQWooPages<Record> xqWooReadPages(FetchPage&& fetchPage, const XQWooPaging& paging = {}) {
    XQWooPages<Record> pages;
    std::vector<Record> all;
    for (int64_t page = 1; page <= paging.maxPages; ++page) {
        XQWooReply<std::vector<Record>> reply = fetchPage(page);
        pages.lastAnswer = std::move(reply.answer);
        if (!reply.value) {
            pages.failedPage = page;
            return pages;
        }
        pages.answerBytes += pages.lastAnswer.body.size();
        if (pages.answerBytes > paging.budget) {
            // A shop whose pages do not end, or a list too large to hold: nothing of it is kept.
            pages.overBudget = true;
            pages.failedPage = page;
            pages.lastAnswer.body.clear();
            pages.lastAnswer.body.shrink_to_fit();
            pages.lastAnswer.reason =
                "The list is too large: it passed " + XQWooPaging::budgetText(paging.budget) + ".";
            pages.lastAnswer.detail = "the list passed its budget of " + std::to_string(paging.budget) +
                                      " bytes of answers at page " + std::to_string(page);
            return pages;
        }
        const int64_t count = int64_t(reply.value->size());
        all.insert(all.end(), std::make_move_iterator(reply.value->begin()),
                   std::make_move_iterator(reply.value->end()));
        const bool last = paging.pageSize ? count < *paging.pageSize : count == 0;
        if (last) {
            pages.records = std::move(all);
            return pages;
        }
    }
    pages.capped = true;
    if (paging.keepAtLimit)
        pages.records = std::move(all);
    else
        pages.lastAnswer.reason = "The shop sent " + std::to_string(paging.maxPages) +
                                  " pages without an end; it does not seem to page.";
    return pages;
}
