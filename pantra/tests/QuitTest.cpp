// The end of the quit, in a program of its own (QuitProbe.cpp) that ends as the application does:
// how it ends is what is checked, so it runs as a separate process.
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Ending {
    int status = -1;
    std::string out;
    std::string err;
};

Ending runProbe(const QStringList& arguments) {
    QProcess probe;
    probe.start(QStringLiteral(XQ_QUIT_PROBE), arguments);
    Ending ending;
    if (!probe.waitForStarted(60000))
        return ending;
    // Far above what any case takes: a quit that ran into its bound takes ten seconds at most.
    if (!probe.waitForFinished(90000)) {
        probe.kill();
        probe.waitForFinished(10000);
        ending.err = "the probe did not end";
        return ending;
    }
    ending.status = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -2;
    ending.out = probe.readAllStandardOutput().toStdString();
    ending.err = probe.readAllStandardError().toStdString();
    return ending;
}

bool says(const std::string& text, const char* line) {
    return text.find(line) != std::string::npos;
}

constexpr const char* leftLine = "Background work was still running when the quit's time was up";

} // namespace

// Downloads under way and tasks that start theirs as the quit begins all end well inside the
// quit's bound; the process then ends as usual: status 0, its static destructors run.
TEST(Quit, TasksOnTheNetworkEndWithinTheBoundAndTheProcessEndsAsUsual) {
    const struct { const char* mode; } cases[] = {{"transfers"}, {"first-use"}};
    for (const auto& c : cases) {
        const Ending ending = runProbe({QString::fromLatin1(c.mode)});
        EXPECT_EQ(ending.status, 0) << c.mode << "\n" << ending.out << ending.err;
        EXPECT_TRUE(says(ending.out, "quit finished")) << c.mode << "\n" << ending.out << ending.err;
        EXPECT_TRUE(says(ending.out, "static destructors ran")) << c.mode << "\n" << ending.out;
        EXPECT_FALSE(says(ending.err, leftLine)) << c.mode << "\n" << ending.err;
        EXPECT_FALSE(says(ending.err, "probe failed")) << c.mode << "\n" << ending.err;
    }
}

// A task that never ends: once the bound is spent the process ends with the status it was given,
// says so in one line, and runs no exit handlers or static destructors under the task.
TEST(Quit, ATaskThatNeverEndsLeavesTheProcessWithItsStatusAndWithoutItsExitHandlers) {
    const Ending ending = runProbe({QStringLiteral("stuck"), QStringLiteral("300")});
    EXPECT_EQ(ending.status, 3) << ending.out << ending.err;
    EXPECT_TRUE(says(ending.err, leftLine)) << ending.err;
    EXPECT_FALSE(says(ending.out, "static destructors ran")) << ending.out;
    EXPECT_FALSE(says(ending.out, "quit finished")) << ending.out;
    EXPECT_FALSE(says(ending.err, "probe failed")) << ending.err;
}

// A saved configuration's write whose sync does not end (a hung network home folder): the quit
// waits for it no longer than its bound, then ends with its status and says that work was left.
TEST(Quit, AWriteThatDoesNotEndHoldsTheQuitNoLongerThanItsBound) {
    const Ending ending =
        runProbe({QStringLiteral("slow-save"), QStringLiteral("300"), QStringLiteral("held")});
    EXPECT_EQ(ending.status, 4) << ending.out << ending.err;
    EXPECT_TRUE(says(ending.out, "sync started")) << ending.out;
    EXPECT_TRUE(says(ending.err, leftLine)) << ending.err;
    EXPECT_FALSE(says(ending.out, "quit finished")) << ending.out;
    EXPECT_FALSE(says(ending.err, "probe failed")) << ending.err;
}

// The same write, let go by the test once its sync has begun: the quit waits for it and the
// process ends as usual, saying nothing of work left.
TEST(Quit, AWriteThatEndsWithinTheBoundIsWaitedForAndNothingIsSaidOfWorkLeft) {
    QProcess probe;
    probe.start(QStringLiteral(XQ_QUIT_PROBE),
                {QStringLiteral("slow-save"), QStringLiteral("60000"), QStringLiteral("released")});
    ASSERT_TRUE(probe.waitForStarted(60000));
    std::string out;
    while (!says(out, "sync started") && probe.waitForReadyRead(60000))
        out += probe.readAllStandardOutput().toStdString();
    ASSERT_TRUE(says(out, "sync started")) << out;
    probe.write("go\n");
    ASSERT_TRUE(probe.waitForFinished(90000));
    out += probe.readAllStandardOutput().toStdString();
    const std::string err = probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 4) << out << err;
    EXPECT_TRUE(says(out, "quit finished")) << out;
    EXPECT_TRUE(says(out, "static destructors ran")) << out;
    EXPECT_FALSE(says(err, leftLine)) << err;
    EXPECT_FALSE(says(err, "probe failed")) << err;
}

// The quit's bound was spent before the pool is waited for, but nothing runs or waits: the
// process ends with its status, and no line says that work was left.
TEST(Quit, ABoundSpentWithNothingLeftToRunSaysNothingOfWorkLeft) {
    const Ending ending = runProbe({QStringLiteral("spent")});
    EXPECT_EQ(ending.status, 0) << ending.out << ending.err;
    EXPECT_FALSE(says(ending.err, leftLine)) << ending.err;
    EXPECT_FALSE(says(ending.err, "probe failed")) << ending.err;
}
