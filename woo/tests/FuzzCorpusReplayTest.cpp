/*
 * Runs every regular file of the fuzz corpus, subfolders included, through the order-list and
 * product-list checks, so that stored inputs are tried again in an ordinary test run.
 */
#include "WooFuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

TEST(FuzzCorpus, EveryInputPassesBothChecks) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(XQ_WOO_FUZZ_CORPUS)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
        EXPECT_TRUE(xq::fuzz::checkOrderList(bytes.data(), bytes.size())) << entry.path();
        EXPECT_TRUE(xq::fuzz::checkProductList(bytes.data(), bytes.size())) << entry.path();
        ++files;
    }
    // Guards against passing on an empty or mostly missing corpus.
    EXPECT_GE(files, 8u);
}

} // namespace
