#include "PictrimFuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

// Under LeakSanitizer: a leak inside the system's AV1 decoder (reached through libheif) is not the
// readers' (the fuzzers use the same list, pictrim/fuzz/lsan-suppressions.txt).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

namespace {

// Each folder of the corpus belongs to one reader; every input goes through that reader again.
// A crash or a sanitizer report ends the test; a refusal of a damaged input is fine.
TEST(PictrimFuzzCorpus, EveryReaderSurvivesItsCorpus) {
    std::size_t readers = 0;
    for (const auto& folder : std::filesystem::directory_iterator(PICTRIM_FUZZ_CORPUS)) {
        const auto reader = pictrim::fuzz::readerNamed(folder.path().filename().string());
        ASSERT_TRUE(reader) << folder.path();
        std::size_t inputs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (!entry.is_regular_file())
                continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                                  std::istreambuf_iterator<char>()};
            pictrim::fuzz::decode(*reader, bytes.data(), bytes.size());
            ++inputs;
        }
        EXPECT_GE(inputs, 2u) << folder.path();
        ++readers;
    }
    EXPECT_EQ(readers, 7u);
}

} // namespace
