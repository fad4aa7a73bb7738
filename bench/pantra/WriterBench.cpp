// Whole-file writes (xq::writeWholeFile) into an empty folder and into one that holds many
// entries, the library's writer beside the writers of earlier commits (built in as xq_<commit>
// when the tree holds them, see CMakeLists.txt). The writers take turns round by round in the same
// folders: each round writes `writes` new files of `bytes` bytes with each writer, timing every
// write, and removes them again, so the folder holds the same entries for both. With --fill N each
// writer then fills an empty folder with N files, timed as a whole. Prints Markdown tables.
//
//   build/bench/pantra/bench_file_writer [--entries N] [--writes N] [--rounds N] [--bytes N]
//                                        [--fill N] [--only <commit>|after] [--folder DIR]

#include "EarlierWriters.h"
#include "XQFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A false from `write` ends the whole run through `fail`, so a failed write never enters the
// timings.
struct Writer {
    std::string name;
    std::function<bool(const fs::path&, std::string_view)> write;
};

// Takes its values by copy because sorting reorders them: the caller's samples stay in the order
// they were measured, which the fill's first and last thousand depend on. An even count averages
// the two middle values, so 1, 2, 4, 9 gives 3.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest rank, without interpolation: p is scaled to the last index and rounded by adding 0.5.
// With 1,000 samples, 0.1 gives 99.9 + 0.5, cut to index 100, and 0.9 gives index 899.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Does not return, so callers go on without a branch for the failed case.
void fail(const std::string& what) {
    std::fprintf(stderr, "bench_file_writer: %s\n", what.c_str());
    std::exit(1);
}

// `count` empty files, as a cache folder holds its entries.
void fill(const fs::path& folder, size_t count) {
    // With a count of 0 this is all that happens, which gives the empty folder of the first table
    // rows.
    fs::create_directories(folder);
    char name[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "entry-%07zu", i);
        // O_EXCL turns a name that already exists into an error, so a filled folder has gained
        // exactly `count` new entries.
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            fail("could not make " + (folder / name).string() + ": " + std::strerror(errno));
        ::close(fd);
    }
}

// The value is the argument after the first match of `name`. The loop stops one short of the end
// so that argv[i + 1] is an argument, and a name given last, without a value, yields the fallback.
// Text without leading digits reads as 0.
size_t argument(int argc, char** argv, const char* name, size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return size_t(std::strtoull(argv[i + 1], nullptr, 10));
    return fallback;
}

std::string textArgument(int argc, char** argv, const char* name, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const size_t entries = argument(argc, argv, "--entries", 50000);
    const size_t writes = argument(argc, argv, "--writes", 200);
    const size_t rounds = argument(argc, argv, "--rounds", 5);
    const size_t bytes = argument(argc, argv, "--bytes", 4096);
    const size_t fillCount = argument(argc, argv, "--fill", 0);
    const std::string only = textArgument(argc, argv, "--only", "");
    const char* tmp = std::getenv("TMPDIR");
    // --folder wins over TMPDIR, and an unset or empty TMPDIR gives /tmp. The process id keeps
    // runs at the same time apart, and lets the clean-up at the end delete the whole of `base`.
    const fs::path base = fs::path(textArgument(argc, argv, "--folder", tmp && *tmp ? tmp : "/tmp")) /
                          ("writer-bench-" + std::to_string(::getpid()));

    std::vector<Writer> writers;
// The commit serves both as a token, pasted into the namespace name, and as text, for the label
// and the match with --only. X must be defined before the list is expanded.
#define X(commit)                                                                                            \
    if (only.empty() || only == #commit)                                                                     \
        writers.push_back({"before (" #commit ")", [](const fs::path& p, std::string_view b) {               \
                               return xq_##commit::writeWholeFile(p, b).ok();                                \
                           }});
    XQ_EARLIER_WRITERS
#undef X
    if (only.empty() || only == "after")
        writers.push_back(
            {"after", [](const fs::path& p, std::string_view b) { return xq::writeWholeFile(p, b).ok(); }});
    // An --only that matches no writer ends here; further down, `writers.size() - 1` would wrap
    // around on an empty list.
    if (writers.empty())
        fail("no writer to time");
    const std::string content(bytes, 'x');

    std::printf(
        "Writes of new files of %zu bytes, %zu a round and writer, %zu rounds, the writers taking turns"
        " (the first alternating); ms a write.\n\n",
        bytes, writes, rounds);
    std::printf("| folder | writer | median ms | 10th–90th pct ms | × after (median of rounds, min–max) |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    // Each pass builds its folder anew and removes it at the end, so --entries 0, which gives both
    // passes the same name, doesn't collide with itself in `fill`.
    for (const size_t held : {size_t(0), entries}) {
        const fs::path folder = base / ("holding-" + std::to_string(held));
        fill(folder, held);
        std::vector<std::vector<double>> times(writers.size());
        std::vector<std::vector<double>> roundMedians(writers.size());
        for (size_t round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < writers.size(); ++k) {
                // Odd rounds run the list backwards: three writers go 0, 1, 2, then 2, 1, 0.
                const size_t w = round % 2 ? writers.size() - 1 - k : k;
                std::vector<double> these;
                for (size_t i = 0; i < writes; ++i) {
                    const fs::path file = folder / ("new-" + std::to_string(i) + ".png");
                    // The clock starts after the path is built, so only the write and the check of
                    // its result are timed.
                    const auto start = Clock::now();
                    if (!writers[w].write(file, content))
                        fail("a write of " + file.string() + " failed");
                    these.push_back(msSince(start));
                }
                // Removed outside the timing and before the next writer's turn, so that writer
                // also creates new files instead of replacing these.
                for (size_t i = 0; i < writes; ++i)
                    fs::remove(folder / ("new-" + std::to_string(i) + ".png"));
                // The round's median feeds the ratios, while the pooled times give the median and
                // percentile columns.
                roundMedians[w].push_back(median(these));
                times[w].insert(times[w].end(), these.begin(), these.end());
            }
        }
        // The library's writer is added last, so the last index is the base of the ratios. A
        // writer left alone by --only is measured against itself and shows 1.00.
        const size_t after = writers.size() - 1;
        for (size_t w = 0; w < writers.size(); ++w) {
            std::vector<double> ratios;
            // Dividing within a round keeps load that changes between rounds out of the ratio:
            // medians of 0.30 and 0.20 ms give 1.50.
            for (size_t r = 0; r < rounds; ++r)
                ratios.push_back(roundMedians[w][r] / roundMedians[after][r]);
            std::printf("| %zu entries | %s | %.3f | %.3f–%.3f | %.2f (%.2f–%.2f) |\n", held,
                        writers[w].name.c_str(), median(times[w]), percentile(times[w], 0.1),
                        percentile(times[w], 0.9), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        }
        fs::remove_all(folder);
    }

    if (fillCount > 0) {
        std::printf(
            "\nFilling an empty folder with %zu new files of %zu bytes, one writer after the other.\n\n",
            fillCount, bytes);
        std::printf("| writer | whole fill s | ms a write, first 1,000 | ms a write, last 1,000 |\n");
        std::printf("|---|---:|---:|---:|\n");
        // No turns here: each writer fills the folder alone, and its removal afterwards gives the
        // next one an empty start.
        for (const Writer& writer : writers) {
            const fs::path folder = base / "fill";
            fs::create_directories(folder);
            std::vector<double> times;
            const auto start = Clock::now();
            for (size_t i = 0; i < fillCount; ++i) {
                const fs::path file = folder / ("entry-" + std::to_string(i) + ".png");
                // `one` times the write alone, while `start` covers the whole loop, path building
                // included.
                const auto one = Clock::now();
                if (!writer.write(file, content))
                    fail("a write of " + file.string() + " failed");
                times.push_back(msSince(one));
            }
            const double whole = msSince(start) / 1000;
            // With fewer than 1,000 files both columns cover all of them; with 1,500 the two
            // ranges share the middle 500.
            const size_t edge = std::min<size_t>(1000, times.size());
            std::printf("| %s | %.2f | %.3f | %.3f |\n", writer.name.c_str(), whole,
                        median({times.begin(), times.begin() + long(edge)}),
                        median({times.end() - long(edge), times.end()}));
            fs::remove_all(folder);
        }
    }
    fs::remove_all(base);
    return 0;
}
