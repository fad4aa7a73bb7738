// What the paging loop costs per list: a product's 5,000 orders read through XQWoo::orderPages, in
// pages of 10 (the shop's default page size) and of 100 (the largest, the order search's size),
// every check of the loop included (the page size, the budgets, the records' footprint).
//   bench_woo_paging [google-benchmark flags]
// The orders are those of a generated test shop (realistic records, line items, billing and
// shipping), made once; the pages come from memory through the request door's transport, so the
// figures are the client's own work, not the network's or a shop's. The program uses only what the
// client library had before the paging checks changed too (XQWoo::orderPages with a transport), so
// the same source builds against either (bench/woo/paging.sh).

#include "TestShop.h"
#include "XQWoo.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kOrders = 5000;

// The orders of the generated shop as page texts of `perPage` orders each, in listing order.
const std::vector<std::string>& pages(int perPage) {
    static std::map<int, std::vector<std::string>> made;
    auto& texts = made[perPage];
    if (!texts.empty())
        return texts;
    xq::testshop::TestShop shop;
    shop.generate(50, kOrders, 1);
    const xq::testshop::Json orders = shop.orders();
    for (std::size_t first = 0; first < orders.size(); first += std::size_t(perPage)) {
        xq::testshop::Json page = xq::testshop::Json::array();
        for (std::size_t i = first; i < orders.size() && i < first + std::size_t(perPage); ++i)
            page.push_back(orders[i]);
        texts.push_back(page.dump());
    }
    return texts;
}

// The transport of a shop that answers page N of the orders from memory, "[]" past the last.
XQWooTransport pageServer(const std::vector<std::string>& texts) {
    return xqWooAnsweringTransport(
        [&texts](const xq::XQNet::Request& request) -> std::optional<xq::XQNet::Response> {
            const auto at = request.url.find("page=");
            const long page =
                at == std::string::npos ? 1 : std::strtol(request.url.c_str() + at + 5, nullptr, 10);
            xq::XQNet::Response response;
            response.status = 200;
            response.body =
                page >= 1 && std::size_t(page) <= texts.size() ? texts[std::size_t(page - 1)] : "[]";
            return response;
        });
}

void orderPages(benchmark::State& state) {
    const int perPage = int(state.range(0));
    const auto& texts = pages(perPage);
    const XQWooTransport transport = pageServer(texts);
    const XQWoo woo("bench", "bench", "http://127.0.0.1:1", "ck_bench", "cs_bench", std::nullopt,
                    std::nullopt);
    std::size_t bytes = 0;
    for (const auto& text : texts)
        bytes += text.size();
    for (auto _ : state) {
        auto read = woo.orderPages(5, transport);
        if (!read.records || read.records->size() != std::size_t(kOrders)) {
            state.SkipWithError(("the orders were not read: " + read.lastAnswer.reason).c_str());
            return;
        }
        benchmark::DoNotOptimize(read.records->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["pages"] = double(texts.size() + 1);
}

BENCHMARK(orderPages)
    ->Name("orderPages/5000 orders/per page")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
