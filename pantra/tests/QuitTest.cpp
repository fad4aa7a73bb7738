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
