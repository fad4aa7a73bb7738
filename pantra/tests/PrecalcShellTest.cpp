/*
 * Tests a bounded memo of computed JSON values and a helper that runs a program directly and
 * returns its output. The memo is checked by counting how often the calculation runs, the helper
 * by comparing what real programs print.
 */
#include "XQPrecalc.h"
#include "XQShell.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(XQPrecalc, ComputesEachKeyOnceAndForgetsTheOldestPastTheBound) {
    xq::XQPrecalc memo(2, "");
    int runs = 0;
    // Each call builds a calculation that counts its own runs, so a remembered value shows as an
    // unchanged count.
    auto calc = [&](double v) {
        return [&runs, v] {
            ++runs;
            return nlohmann::json(v);
        };
    };
    EXPECT_EQ(memo.getValueOrCalc("0.5", false, calc(1.5)), 1.5);
    EXPECT_EQ(memo.getValueOrCalc("0.5", false, calc(9.0)), 1.5);
    EXPECT_EQ(runs, 1);
    memo.getValueOrCalc("0.25", false, calc(2.0));
    memo.getValueOrCalc("1.0", false, calc(3.0));
    EXPECT_EQ(memo.count(), 2u);
    // The runs so far are 0.5, 0.25 and 1.0. With a bound of two, the third pushed out 0.5, so
    // this call is the fourth run.
    EXPECT_EQ(memo.getValueOrCalc("0.5", false, calc(4.0)), 4.0); // forgotten, computed again
    EXPECT_EQ(runs, 4);
}

TEST(Shell2, PassesArgumentsUnchangedAndDropsOneTrailingLineBreak) {
    const std::vector<std::string> args{"a b", "it's", "; rm -rf /", "$(echo x)", "`id`", ""};
    // printf prints each argument between brackets, one a line.
    std::vector<std::string> printfArgs{"[%s]\\n"};
    printfArgs.insert(printfArgs.end(), args.begin(), args.end());
    EXPECT_EQ(xq::shell2("/usr/bin/printf", printfArgs),
              "[a b]\n[it's]\n[; rm -rf /]\n[$(echo x)]\n[`id`]\n[]");
    EXPECT_EQ(xq::shell2("/usr/bin/printf", {"DONE\\n\\n"}), "DONE\n");
}

TEST(Shell2, NeitherSearchesThePathNorStartsAMissingProgram) {
    EXPECT_EQ(xq::shell2("printf", {"x"}), ""); // a bare name is no path
    EXPECT_EQ(xq::shell2("/nonexistent/program", {}), "");
    // A file made by ofstream has no execute permission. The process id in its name keeps parallel
    // runs apart.
    const auto notExecutable =
        std::filesystem::temp_directory_path() / ("xq-shell2-" + std::to_string(getpid()));
    std::ofstream(notExecutable) << "#!/bin/sh\necho DONE\n";
    EXPECT_EQ(xq::shell2(notExecutable.string(), {}), "");
    std::filesystem::remove(notExecutable);
}

} // namespace
