#pragma once

#include "XQDecode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xq::detail {

// A shop that ignores the page parameter would answer the same full page forever; no shop has
// this many pages of anything, so reaching the limit means the server is not paging.
inline constexpr int64_t maxDownloadPages = 10000;

// Requests pages 1, 2, ... one after the other until the first empty page and returns the
// records of all pages in order. A missing body, a body that is not an array of records (JSON
// null included) or reaching `maxPages` gives nothing, and the pages already read are dropped.
// `fetchPage(page)` returns the body of one page or nothing.
template <class Record, class FetchPage>
std::optional<std::vector<Record>> downloadPages(FetchPage&& fetchPage, int64_t maxPages = maxDownloadPages) {
    std::vector<Record> result;
    for (int64_t page = 1; page <= maxPages; ++page) {
        std::optional<std::string> body = fetchPage(page);
        if (!body)
            return std::nullopt;
        auto records = xq::decode<std::vector<Record>>(*body);
        if (!records)
            return std::nullopt;
        if (records->empty())
            return result;
        result.insert(result.end(), std::make_move_iterator(records->begin()),
                      std::make_move_iterator(records->end()));
    }
    return std::nullopt;
}

} // namespace xq::detail
