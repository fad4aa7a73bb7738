// One running copy per configuration folder, without a display: the request a later start sends
// and what the running copy does with bytes that are not one, the lock as another copy or a
// machine left it, a copy stopped in a process of its own, and the socket's place. The program
// itself on a display: DesktopTest's OneCopy tables.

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
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// How the lock file stands when a start comes.
enum class LockPlace {
    File,     // a file no process holds
    HeldFile, // a file a process holds the lock of (this test, on a descriptor of its own)
    Folder,   // a folder where the lock file stands
};

struct LockRow {
    const char* name;
    LockPlace place;
    // The lock file's bytes for this machine and process `gone` (a process that has ended).
    std::function<QByteArray(qint64 gone)> lock;
    XQSingleCopy::Outcome outcome;
    bool lockKept; // the lock file is left as it was
    // Words the later start's message holds ("%lock": the lock file, "%pid": the process the lock
    // names), and words it never holds.
    std::vector<std::string> says, never;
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

QByteArray liveCopyLock(qint64) {
    return lockOf(QCoreApplication::applicationPid(), thisProgram(), QSysInfo::machineHostName().toUtf8(),
                  QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId());
}

std::string replaced(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// The lock as another copy or machine left it: taken over when its process is gone from this
// machine (killed) or nobody holds a lock file nobody can read; never when a process of this
// machine holds it or another machine does. What the later start says names no process the lock
// does not name, and no way to end a copy it could not reach.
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
    QFile held(path);
    if (row.place == LockPlace::Folder) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else {
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        held.write(bytes);
        held.flush();
        if (row.place == LockPlace::HeldFile)
            ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        else
            held.close();
    }
    XQSingleCopy copy(folder());
    EXPECT_EQ(copy.claim({}, 300ms), row.outcome);
    if (row.place == LockPlace::Folder) {
        EXPECT_TRUE(QFileInfo(path).isDir()) << "the folder at the lock's place was taken away";
        EXPECT_FALSE(copy.listening());
    } else {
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
    }
    if (row.outcome == XQSingleCopy::Outcome::First)
        return;
    const XQSingleCopy::Message message = copy.message(row.outcome);
    const std::string words = (message.text + u'\n' + message.informative).toStdString();
    for (const std::string& said : row.says) {
        const std::string expected =
            replaced(replaced(said, "%lock", path.toStdString()), "%pid", std::to_string(copy.holderPid()));
        EXPECT_NE(words.find(expected), std::string::npos) << "no '" << expected << "' in: " << words;
    }
    for (const std::string& never : row.never)
        EXPECT_EQ(words.find(never), std::string::npos) << "'" << never << "' in: " << words;
}

const std::vector<std::string> kNoEnding{"process 0", "kill", "end process"};

INSTANTIATE_TEST_SUITE_P(
    Locks, SingleCopyLock,
    ::testing::Values(
        LockRow{"KilledCopy",
                LockPlace::File,
                [](qint64 gone) {
                    return lockOf(gone, "XQWooTest", QSysInfo::machineHostName().toUtf8(),
                                  QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId());
                },
                XQSingleCopy::Outcome::First,
                false,
                {},
                {}},
        LockRow{"EmptyNobodyHolds",
                LockPlace::File,
                [](qint64) { return QByteArray(); },
                XQSingleCopy::Outcome::First,
                false,
                {},
                {}},
        LockRow{"BytesThatDoNotParseNobodyHolds",
                LockPlace::File,
                [](qint64) { return QByteArray("not a lock\n\x01\x02\n"); },
                XQSingleCopy::Outcome::First,
                false,
                {},
                {}},
        LockRow{"BytesThatDoNotParseHeld",
                LockPlace::HeldFile,
                [](qint64) { return QByteArray("not a lock\n\x01\x02\n"); },
                XQSingleCopy::Outcome::Unreadable,
                true,
                {"XQWooTest cannot read its lock file %lock.", "remove %lock and start XQWooTest again"},
                kNoEnding},
        LockRow{"AFolderAtTheLocksPlace",
                LockPlace::Folder,
                [](qint64) { return QByteArray(); },
                XQSingleCopy::Outcome::Unreadable,
                true,
                {"XQWooTest cannot read its lock file %lock.", "remove %lock and start XQWooTest again"},
                kNoEnding},
        // The copy the lock names runs, but nothing listens on its socket.
        LockRow{"LiveCopyNotListening",
                LockPlace::File,
                liveCopyLock,
                XQSingleCopy::Outcome::Unreachable,
                true,
                {"XQWooTest is already running (process %pid), but this start cannot reach it."},
                kNoEnding},
        LockRow{"OtherMachine",
                LockPlace::File,
                [](qint64) {
                    return lockOf(4242, "XQWooTest", "far-away.example", "0123456789abcdef0123456789abcdef",
                                  "01234567-89ab-cdef-0123-456789abcdef");
                },
                XQSingleCopy::Outcome::OtherMachine,
                true,
                {"XQWooTest is already running on far-away.example (process 4242)", "remove %lock"},
                {"kill"}}),
    [](const ::testing::TestParamInfo<LockRow>& info) { return std::string(info.param.name); });

// Reads `process`'s output until it holds `line` or the process ends; its output so far.
std::string outputUntil(QProcess& process, const std::string& line) {
    std::string output;
    while (output.find(line) == std::string::npos && process.state() == QProcess::Running &&
           process.waitForReadyRead(30000))
        output += process.readAllStandardOutput().toStdString();
    return output + process.readAllStandardOutput().toStdString();
}

// A copy holding the lock, in a process of its own; it ends with the test.
class SingleCopyInAnotherProcess : public SingleCopy {
protected:
    void SetUp() override {
        holder.start(QStringLiteral(XQ_SINGLE_COPY_HOLDER), {folder()});
        ASSERT_TRUE(holder.waitForStarted(30000));
        ASSERT_NE(outputUntil(holder, "first\n").find("first\n"), std::string::npos)
            << "the other process did not take the lock";
        pid = pid_t(holder.processId());
    }
    void TearDown() override {
        if (holder.state() == QProcess::NotRunning)
            return;
        ::kill(pid, SIGCONT);
        holder.closeWriteChannel();
        if (!holder.waitForFinished(30000)) {
            holder.kill();
            holder.waitForFinished(30000);
        }
    }
    // Stops the copy, as SIGSTOP or Ctrl+Z in its terminal do, and waits until it is.
    bool stop() {
        if (::kill(pid, SIGSTOP) != 0)
            return false;
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid), &info, WSTOPPED) == 0;
    }

    QProcess holder;
    pid_t pid = 0;
};

// A stopped copy: the later start says it is stopped and how to continue or end it, naming its
// process. A request a later start gave up on meanwhile (its connection closed) is left when the
// copy continues: only the request of a start still waiting brings it forward.
TEST_F(SingleCopyInAnotherProcess, AStoppedCopyIsNamedAndLeavesTheRequestsItsStartsGaveUpOn) {
    ASSERT_TRUE(stop());
    XQSingleCopy later(folder());
    EXPECT_EQ(later.claim({0, "while-stopped", {}}, 300ms), XQSingleCopy::Outcome::Stopped);
    EXPECT_EQ(later.holderPid(), qint64(pid));
    const XQSingleCopy::Message message = later.message(XQSingleCopy::Outcome::Stopped);
    const QString n = QString::number(pid);
    EXPECT_EQ(message.text,
              QStringLiteral("XQWooTest is already running (process %1) but is stopped.").arg(n));
    for (const QString& advice :
         {QStringLiteral("\u201Ckill -CONT %1\u201D").arg(n), QStringLiteral("\u201Cfg\u201D"),
          QStringLiteral("\u201Ckill -9 %1\u201D").arg(n)})
        EXPECT_TRUE(message.informative.contains(advice))
            << advice.toStdString() << " not in: " << message.informative.toStdString();

    {
        // A later start that sent its request and gave up while the copy was stopped.
        QLocalSocket gaveUp;
        gaveUp.connectToServer(XQSingleCopy::socketPath(folder()));
        ASSERT_TRUE(gaveUp.waitForConnected(15000));
        gaveUp.write(XQComeForward{0, "gave-up", {}}.encode());
        ASSERT_TRUE(gaveUp.waitForBytesWritten(15000));
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // A start after the one that gave up: the copy comes to it after the other.
    XQSingleCopy again(folder());
    EXPECT_EQ(again.claim({0, "waiting", {}}, 15s), XQSingleCopy::Outcome::HandedOver);
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    const std::string output = holder.readAllStandardOutput().toStdString();
    EXPECT_EQ(output, "come forward waiting\n");
}

// Sets environment variables for one test, and puts them back.
class Environment {
public:
    void set(const char* name, const QByteArray& value) {
        keep(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        keep(name);
        qunsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : m_kept) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    void keep(const char* name) {
        if (!m_kept.count(name))
            m_kept[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    std::map<std::string, std::optional<QByteArray>> m_kept;
};

struct SocketFolderRow {
    const char* name;
    // Puts something at the socket folder's place; empty when nothing is there.
    std::function<bool(const QString& place)> make;
    bool usable;
};

void PrintTo(const SocketFolderRow& row, std::ostream* out) {
    *out << row.name;
}

class SingleCopySocketFolder : public SingleCopy, public ::testing::WithParamInterface<SocketFolderRow> {};

// Without XDG_RUNTIME_DIR the socket goes in a folder of this user's own under the temporary
// folder, which only this user may use: made so when missing (and gone with the last copy that
// used it), refused when it is another user's, open to others or no folder of its own. A copy that cannot
// listen there still runs, and a later start that cannot reach it says so without advising to end it.
TEST_P(SingleCopySocketFolder, WithoutARuntimeFolderOnlyThisUsersOwnFolderHoldsTheSocket) {
    const SocketFolderRow& row = GetParam();
    // A short temporary folder: the socket's path must fit its address.
    const QTemporaryDir shortTmp(QDir::tempPath() + QStringLiteral("/s.XXXXXX"));
    ASSERT_TRUE(shortTmp.isValid());
    const QString tmp = shortTmp.path();
    const QString place = QDir(tmp).filePath(QStringLiteral("XQWooTest-%1").arg(::getuid()));
    if (QFile::encodeName(place).size() + 26 > 107)
        GTEST_SKIP() << "the temporary folder's path is too long for a socket in it: " << tmp.toStdString();
    Environment environment;
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", QFile::encodeName(tmp));
    if (row.make && !row.make(place))
        GTEST_SKIP() << "this user cannot make " << row.name;

    std::optional<XQSingleCopy> first(std::in_place, folder());
    ASSERT_EQ(first->claim({}), XQSingleCopy::Outcome::First);
    QString problem;
    const QString path = XQSingleCopy::socketPath(folder(), &problem);
    XQSingleCopy later(folder());
    if (row.usable) {
        ASSERT_TRUE(first->listening()) << first->problem().toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), place);
        struct stat found {};
        ASSERT_EQ(::lstat(QFile::encodeName(place).constData(), &found), 0);
        EXPECT_EQ(found.st_mode & 07777, 0700u);
        EXPECT_EQ(found.st_uid, ::getuid());
        QSignalSpy asked(&*first, &XQSingleCopy::comeForward);
        XQSingleCopy::Outcome outcome = XQSingleCopy::Outcome::First;
        ASSERT_TRUE(runBeside([&] { outcome = later.claim({}, 15s); }));
        EXPECT_EQ(outcome, XQSingleCopy::Outcome::HandedOver);
        EXPECT_EQ(asked.size(), 1);
        // The last copy that used the folder takes it along as it ends.
        first.reset();
        EXPECT_FALSE(QFileInfo::exists(place)) << "the folder stayed after its last copy ended";
        return;
    }
    EXPECT_TRUE(path.isEmpty()) << path.toStdString();
    EXPECT_TRUE(problem.contains(place)) << problem.toStdString();
    EXPECT_FALSE(first->listening());
    EXPECT_EQ(first->problem(), problem);
    XQSingleCopy::Outcome outcome = XQSingleCopy::Outcome::First;
    ASSERT_TRUE(runBeside([&] { outcome = later.claim({}, 300ms); }));
    EXPECT_EQ(outcome, XQSingleCopy::Outcome::Unreachable);
    const XQSingleCopy::Message message = later.message(outcome);
    const std::string words = (message.text + u'\n' + message.informative).toStdString();
    EXPECT_NE(words.find(problem.toStdString()), std::string::npos) << words;
    for (const std::string& never : kNoEnding)
        EXPECT_EQ(words.find(never), std::string::npos) << "'" << never << "' in: " << words;
}

bool folderWithMode(const QString& place, mode_t mode) {
    const QByteArray name = QFile::encodeName(place);
    return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Places, SingleCopySocketFolder,
    ::testing::Values(
        SocketFolderRow{"Missing", {}, true},
        SocketFolderRow{"OwnFolder", [](const QString& place) { return folderWithMode(place, 0700); }, true},
        SocketFolderRow{"OpenToOthers", [](const QString& place) { return folderWithMode(place, 0777); },
                        false},
        SocketFolderRow{"OpenToTheGroup", [](const QString& place) { return folderWithMode(place, 0750); },
                        false},
        SocketFolderRow{"AnotherUsersFolder",
                        [](const QString& place) {
                            // Only the superuser may give a folder away.
                            return folderWithMode(place, 0700) &&
                                   ::chown(QFile::encodeName(place).constData(), 65534, 65534) == 0;
                        },
                        false},
        SocketFolderRow{"ALinkToAFolderOfOurOwn",
                        [](const QString& place) {
                            const QString target = place + QStringLiteral(".target");
                            return folderWithMode(target, 0700) && QFile::link(target, place);
                        },
                        false},
        SocketFolderRow{"AFile",
                        [](const QString& place) {
                            QFile file(place);
                            return file.open(QIODevice::WriteOnly);
                        },
                        false}),
    [](const ::testing::TestParamInfo<SocketFolderRow>& info) { return std::string(info.param.name); });

} // namespace
