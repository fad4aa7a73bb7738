// One running copy per configuration folder, without a display: the request a later start sends
// and what the running copy does with bytes that are not one, and the lock as another copy or a
// machine left it. The program itself on a display: DesktopTest's OneCopy tables.

#include "XQSingleCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// --- The request ---

TEST(ComeForwardRequest, CarriesWhatALaterStartHandsOver) {
    const XQComeForward full{4000000000u, "xterm-123-host-_TIME55", "token.with-dashes_1"};
    EXPECT_EQ(XQComeForward::decode(full.encode()), full);
    EXPECT_EQ(XQComeForward::decode(XQComeForward{}.encode()), XQComeForward{});
}

struct Malformed {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const Malformed& row, std::ostream* out) {
    *out << row.name;
}

class ComeForwardMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(ComeForwardMalformed, IsRefused) {
    EXPECT_FALSE(XQComeForward::decode(GetParam().bytes).has_value());
}

const QByteArray kHeader = "XQWooTest come-forward 1\n";

INSTANTIATE_TEST_SUITE_P(
    Requests, ComeForwardMalformed,
    ::testing::Values(Malformed{"Empty", ""}, Malformed{"OtherHeader", "XQWooTest come-forward 2\n\n"},
                      Malformed{"NoEnd", kHeader + "user-time 5\n"},
                      Malformed{"AfterTheEnd", kHeader + "\nuser-time 5\n\n"},
                      Malformed{"UnknownLine", kHeader + "display :0\n\n"},
                      Malformed{"RepeatedLine", kHeader + "user-time 5\nuser-time 6\n\n"},
                      Malformed{"TimeNotANumber", kHeader + "user-time 5x\n\n"},
                      Malformed{"TimeSigned", kHeader + "user-time +5\n\n"},
                      Malformed{"TimePast32Bits", kHeader + "user-time 4294967296\n\n"},
                      Malformed{"ControlByte", kHeader + "startup-id a\tb\n\n"},
                      Malformed{"EmptyValue", kHeader + "startup-id \n\n"},
                      Malformed{"ValueTooLong",
                                kHeader + "activation-token " + QByteArray(1025, 'a') + "\n\n"},
                      Malformed{"PastTheBound", kHeader + QByteArray(XQComeForward::maxBytes, '\n')}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// --- The lock and the socket ---

// Every file in `folder`, with its bytes.
std::map<QString, QByteArray> filesIn(const QString& folder) {
    std::map<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        found[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return found;
}

// Runs `work` on a thread of its own (a later start, which waits without an event loop) while
// this thread's event loop serves the running copy; true when it ended within 30 s.
bool runBeside(const std::function<void()>& work) {
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    return thread->wait(30000);
}

class SingleCopy : public ::testing::Test {
protected:
    QString folder() const { return dir.filePath(QStringLiteral("XQWooTest")); }

    QTemporaryDir dir;
};

// The later start hands its request over, the running copy takes it, and the later start wrote
// nothing on its way.
TEST_F(SingleCopy, ALaterStartHandsItsRequestToTheRunningCopy) {
    XQSingleCopy first(folder());
    ASSERT_EQ(first.claim({}), XQSingleCopy::Outcome::First);
    ASSERT_TRUE(first.listening()) << first.problem().toStdString();
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the folder made is open to others";
    QSignalSpy asked(&first, &XQSingleCopy::comeForward);
    const auto before = filesIn(folder());

    const XQComeForward request{0, "launcher-7-host-_TIME42", {}};
    XQSingleCopy::Outcome outcome = XQSingleCopy::Outcome::First;
    ASSERT_TRUE(runBeside([&] {
        XQSingleCopy later(folder());
        outcome = later.claim(request, 15s);
    }));
    EXPECT_EQ(outcome, XQSingleCopy::Outcome::HandedOver);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).value<XQComeForward>(), request);
    EXPECT_EQ(filesIn(folder()), before);
}

// Bytes that are not one request (malformed, or past the bound before their end) are dropped
// with the connection, unanswered; the running copy does nothing.
TEST_F(SingleCopy, BytesThatAreNoRequestAreDropped) {
    XQSingleCopy first(folder());
    ASSERT_EQ(first.claim({}), XQSingleCopy::Outcome::First);
    QSignalSpy asked(&first, &XQSingleCopy::comeForward);
    for (const QByteArray& bytes :
         {kHeader + "window 12\n\n", QByteArray(XQComeForward::maxBytes + 1, 'a')}) {
        QLocalSocket socket;
        QSignalSpy ended(&socket, &QLocalSocket::disconnected);
        socket.connectToServer(XQSingleCopy::socketPath(folder()));
        ASSERT_TRUE(socket.waitForConnected(15000));
        socket.write(bytes);
        ASSERT_TRUE(ended.wait(15000))
            << "the running copy kept the connection of " << bytes.left(40).toStdString();
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
    EXPECT_EQ(asked.size(), 0);
}

struct LockRow {
    const char* name;
    // The lock file's bytes for this machine and process `gone` (a process that has ended).
    std::function<QByteArray(qint64 gone)> lock;
    XQSingleCopy::Outcome outcome;
    bool lockKept; // the lock file is left as it was
};

void PrintTo(const LockRow& row, std::ostream* out) {
    *out << row.name;
}

class SingleCopyLock : public SingleCopy, public ::testing::WithParamInterface<LockRow> {};

QByteArray lockOf(qint64 pid, const QByteArray& app, const QByteArray& host, const QByteArray& machine,
                  const QByteArray& boot) {
    return QByteArray::number(pid) + '\n' + app + '\n' + host + '\n' + machine + '\n' + boot + '\n';
}

QByteArray thisProgram() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', -1).toUtf8();
}

// The lock as another copy or machine left it: taken over when its process is gone from this
// machine (killed) or nobody can read it; never when a process of this machine holds it (which
// does not answer then) or another machine does.
TEST_P(SingleCopyLock, IsTakenOverOnlyWhenNoCopyHoldsIt) {
    const LockRow& row = GetParam();
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(15000));
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(15000));
    QDir().mkpath(folder());
    const QString path = QDir(folder()).filePath(QStringLiteral("running.lock"));
    const QByteArray bytes = row.lock(gone);
    {
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(bytes);
    }
    XQSingleCopy copy(folder());
    EXPECT_EQ(copy.claim({}, 300ms), row.outcome);
    QFile lock(path);
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const QByteArray after = lock.readAll();
    if (row.lockKept) {
        EXPECT_EQ(after, bytes);
        EXPECT_FALSE(copy.listening());
    } else {
        EXPECT_TRUE(after.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'))
            << after.toStdString();
        EXPECT_TRUE(copy.listening());
    }
    if (row.outcome == XQSingleCopy::Outcome::OtherMachine) {
        EXPECT_EQ(copy.holderHost(), QStringLiteral("far-away.example"));
        EXPECT_EQ(copy.holderPid(), 4242);
    }
    if (row.outcome == XQSingleCopy::Outcome::NotAnswering) {
        EXPECT_EQ(copy.holderPid(), QCoreApplication::applicationPid());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, SingleCopyLock,
    ::testing::Values(LockRow{"KilledCopy",
                              [](qint64 gone) {
                                  return lockOf(gone, "XQWooTest", QSysInfo::machineHostName().toUtf8(),
                                                QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId());
                              },
                              XQSingleCopy::Outcome::First, false},
                      LockRow{"Unreadable", [](qint64) { return QByteArray(); }, XQSingleCopy::Outcome::First,
                              false},
                      LockRow{"LiveCopy",
                              [](qint64) {
                                  return lockOf(QCoreApplication::applicationPid(), thisProgram(),
                                                QSysInfo::machineHostName().toUtf8(),
                                                QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId());
                              },
                              XQSingleCopy::Outcome::NotAnswering, true},
                      LockRow{"OtherMachine",
                              [](qint64) {
                                  return lockOf(4242, "XQWooTest", "far-away.example",
                                                "0123456789abcdef0123456789abcdef",
                                                "01234567-89ab-cdef-0123-456789abcdef");
                              },
                              XQSingleCopy::Outcome::OtherMachine, true}),
    [](const ::testing::TestParamInfo<LockRow>& info) { return std::string(info.param.name); });

} // namespace
