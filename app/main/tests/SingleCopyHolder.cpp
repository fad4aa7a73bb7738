// A running copy for the single-copy tests, in a process of its own that a test can stop and
// continue: it claims the configuration folder given as its argument and says so ("first", or
// the outcome's number), says every request it comes forward for ("come forward <startup id>"),
// and ends when its standard input closes.

#include "XQSingleCopy.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CONFIGURATION-FOLDER\n", argv[0]);
        return 2;
    }
    XQSingleCopy copy(QString::fromLocal8Bit(argv[1]));
    const XQSingleCopy::Outcome outcome = copy.claim({});
    if (outcome != XQSingleCopy::Outcome::First || !copy.listening()) {
        std::printf("%d %s\n", int(outcome), qPrintable(copy.problem()));
        return 1;
    }
    QObject::connect(&copy, &XQSingleCopy::comeForward, &app, [](const XQComeForward& request) {
        std::printf("come forward %s\n", request.startupId.constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[64];
        if (::read(STDIN_FILENO, bytes, sizeof bytes) <= 0)
            QCoreApplication::quit();
    });
    std::printf("first\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
