// What a decoded record takes, as the list budget counts it (xq::footprint::bytes), against what
// the allocator really hands out for it: this program counts every block operator new gives (as
// glibc's malloc holds it, malloc_usable_size and its header), so the count can be compared with
// the records' own.

#include "XQWooCoding.h"
#include "XQWooFootprint.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XQ_FOOTPRINT_COUNTED 0 // the sanitizers have allocators of their own
#else
#define XQ_FOOTPRINT_COUNTED 1

namespace {
// The bytes of every live block operator new handed out, as glibc's malloc holds them.
std::atomic<long long> liveBytes{0};

long long chunkOf(void* p) {
    return p ? (long long)malloc_usable_size(p) + 8 : 0;
}
} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    liveBytes += chunkOf(p);
    return p;
}
void operator delete(void* p) noexcept {
    liveBytes -= chunkOf(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
#endif

namespace {

using xq::coding::Json;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A list of records of every shape: texts within a string's own buffer and beyond it, empty and
// full vectors, nested records, maps.
[[maybe_unused]] std::string ordersText() {
    Json orders = xq::coding::parseText(readFile(XQ_WOO_TEST_DATA "/orders-page.json"));
    for (int i = 0; i < 200; ++i) {
        Json order = {{"id", 10000 + i}};
        if (i % 3 == 0)
            order["customer_note"] = std::string(std::size_t(i * 37), 'n');
        if (i % 4 == 0)
            order["line_items"] =
                Json::array({{{"id", i},
                              {"name", "A thing with a long enough name"},
                              {"product_id", 5},
                              {"quantity", 2},
                              {"meta_data", Json::array({{{"key", "k"}, {"value", "v"}}})}}});
        if (i % 5 == 0)
            order["billing"] = {{"email", "someone.with.a.long.address@example.com"}, {"city", "Roma"}};
        if (i % 7 == 0)
            order["xq_serial_numbers"] =
                Json::array({{{"id", i},
                              {"serial_key", "KEY-0123456789-ABCDEF"},
                              {"extra", {{"a", "1"}, {"a much longer key than fifteen", "value"}}}}});
        orders.push_back(order);
    }
    return orders.dump();
}

[[maybe_unused]] std::string productsText() {
    Json products = Json::array();
    for (int i = 0; i < 300; ++i) {
        Json product = {{"id", i}, {"name", i % 2 ? "Mug" : "A product name past the short buffer"}};
        Json images = Json::array();
        for (int k = 0; k < i % 4; ++k)
            images.push_back(
                {{"id", k}, {"src", "https://shop.example/wp-content/uploads/" + std::to_string(k)}});
        product["images"] = images;
        if (i % 3 == 0)
            product["description"] = std::string(std::size_t(i * 11), 'd');
        products.push_back(product);
    }
    return products.dump();
}

#if XQ_FOOTPRINT_COUNTED
// What decoding the text into a list leaves allocated (the parsed tree gone), and what the list
// budget counts for that list: the vector's block and every record's owned heap.
template <class Record> std::pair<long long, long long> measured(const std::string& text) {
    (void)xq::coding::decodeText<std::vector<Record>>(text); // what the decoders make once, at first use
    const long long before = liveBytes.load();
    auto list = std::make_unique<std::vector<Record>>(xq::coding::decodeText<std::vector<Record>>(text));
    list->shrink_to_fit();
    const long long allocated = liveBytes.load() - before - chunkOf(list.get());
    return {allocated, (long long)xq::footprint::owned(*list)};
}
#endif

TEST(WooFootprint, ARecordCountsWhatTheAllocatorHandsOutForIt) {
#if XQ_FOOTPRINT_COUNTED
    for (const auto& [what, result] : {std::pair{"orders", measured<XQWooOrder>(ordersText())},
                                       std::pair{"products", measured<XQWooProduct>(productsText())}}) {
        SCOPED_TRACE(what);
        const auto [allocated, counted] = result;
        EXPECT_GT(allocated, 0);
        // Each block as malloc sizes it; now and then malloc hands out a block 16 bytes larger,
        // when what would be left of a free block is too small to keep.
        EXPECT_GE(allocated, counted);
        EXPECT_LE(allocated - counted, counted / 100);
    }
#else
    GTEST_SKIP() << "a sanitizer's allocator holds blocks its own way";
#endif
}

// The smallest records still take their whole size: the text of {"id":7} is 8 bytes.
TEST(WooFootprint, ARecordOfAlmostNoTextStillTakesItsSize) {
    const auto orders = xq::coding::decodeText<std::vector<XQWooOrder>>(R"([{"id":7}])");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(xq::footprint::bytes(orders[0]), sizeof(XQWooOrder));
    EXPECT_GT(sizeof(XQWooOrder), 900u);
    const auto products =
        xq::coding::decodeText<std::vector<XQWooProduct>>(R"([{"id":7,"name":"","images":[]}])");
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(xq::footprint::bytes(products[0]), sizeof(XQWooProduct));
    EXPECT_GT(sizeof(XQWooProduct), 300u);
}

TEST(WooFootprint, TextsVectorsAndMapsCountTheirBlocks) {
    using xq::footprint::block;
    using xq::footprint::bytes;
    EXPECT_EQ(block(0), 0u);
    EXPECT_EQ(block(1), 32u);
    EXPECT_EQ(block(24), 32u);
    EXPECT_EQ(block(25), 48u);
    EXPECT_EQ(bytes(std::string("short")), sizeof(std::string));
    std::string longText(100, 'x');
    EXPECT_EQ(bytes(longText), sizeof(std::string) + block(longText.capacity() + 1));
    std::vector<int64_t> numbers(10);
    EXPECT_EQ(bytes(numbers), sizeof numbers + block(numbers.capacity() * 8));
    std::optional<std::string> none;
    EXPECT_EQ(bytes(none), sizeof none);
}

} // namespace
