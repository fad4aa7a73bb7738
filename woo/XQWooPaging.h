#pragma once

// Reading a list that the shop sends page by page: the one paging loop of the system.

#include "XQWooRequest.h"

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
    // A page with fewer records than this is the last one; without a size, an empty page ends
    // the list (when the server picks the page size).
    std::optional<int64_t> pageSize;
    // How many pages are read at most.
    int64_t maxPages = XQWooMaxPages;
    // At the limit: keep the records read (capped) or give nothing (a server that is not paging).
    bool keepAtLimit = false;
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
