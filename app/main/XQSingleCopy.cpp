#include "XQSingleCopy.h"

#include "XQSingleCopyX11.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The socket this copy listens on, removed as a signal that ends the process comes (the
// process then ends as that signal ends it), and the folder of this user's own it is in, removed
// after it when nothing else is left there; empty when none.
char g_listeningSocket[sizeof(sockaddr_un{}.sun_path)] = {};
char g_socketFolder[sizeof(sockaddr_un{}.sun_path)] = {};
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void removeSocketAndEnd(int signal) {
    if (g_listeningSocket[0] != '\0')
        ::unlink(g_listeningSocket);
    if (g_socketFolder[0] != '\0')
        ::rmdir(g_socketFolder);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Removes `path`, then `folder` when given and empty, as a signal that ends the process comes, for
// the signals nothing handles.
void removeOnEndingSignals(const QByteArray& path, const QByteArray& folder) {
    if (path.size() >= qsizetype(sizeof g_listeningSocket) ||
        folder.size() >= qsizetype(sizeof g_socketFolder))
        return;
    std::memcpy(g_listeningSocket, path.constData(), size_t(path.size()) + 1);
    std::memcpy(g_socketFolder, folder.constData(), size_t(folder.size()) + 1);
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction handler {};
        handler.sa_handler = removeSocketAndEnd;
        sigemptyset(&handler.sa_mask);
        ::sigaction(signal, &handler, nullptr);
    }
}

void keepOnEndingSignals() {
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == removeSocketAndEnd) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            ::sigaction(signal, &fallback, nullptr);
        }
    }
    g_listeningSocket[0] = '\0';
    g_socketFolder[0] = '\0';
}

constexpr QByteArrayView kHeader = "XQWooTest come-forward 1";
constexpr QByteArrayView kAnswer = "ok\n";
// A later start that connects and sends nothing is let go after this long.
constexpr int kConnectionMs = 5000;
// No more later starts are heard at once.
constexpr int kMaxConnections = 16;

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

// Whether the later start at the other end of a connection has gone: it keeps its end open until
// it has the answer, and closes it as it gives up (or ends).
bool senderGone(const QLocalSocket* socket) {
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0 || socket->state() != QLocalSocket::ConnectedState)
        return true;
    pollfd end{int(descriptor), POLLRDHUP, 0};
    return ::poll(&end, 1, 0) != 0 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// Whether process `pid` of this machine is stopped (SIGSTOP, or Ctrl+Z in its terminal): its
// state in /proc/<pid>/stat is "T".
bool isStopped(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses of its own.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd > 0 && line.size() > nameEnd + 2 && line.at(nameEnd + 2) == 'T';
}

// Why `path` cannot hold the sockets of this user's copies; empty when it can. Made (0700) when
// missing and `make` says so (a missing one holds no socket to reach); taken only when it is a
// folder itself (no link), this user's, that only this user may use: in a temporary folder
// everyone may write to, another user could have put it there first.
QString privateFolderProblem(const QString& path, bool make) {
    const QByteArray name = QFile::encodeName(path);
    if (make && ::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700);
    else if (make && errno != EEXIST)
        return XQSingleCopy::tr("The folder %1 cannot be made: %2.")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat found {};
    if (::lstat(name.constData(), &found) != 0)
        return !make && errno == ENOENT ? QString()
                                        : XQSingleCopy::tr("The folder %1 cannot be read: %2.")
                                              .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(found.st_mode))
        return XQSingleCopy::tr("%1 is not a folder.").arg(path);
    if (found.st_uid != ::getuid())
        return XQSingleCopy::tr("The folder %1 belongs to another user.").arg(path);
    if ((found.st_mode & 07777) != 0700)
        return XQSingleCopy::tr("The folder %1 is open to other users (mode %2, not 0700).")
            .arg(path, QStringLiteral("%1").arg(found.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return {};
}

bool isPlainValue(QByteArrayView value) {
    if (value.isEmpty() || value.size() > XQComeForward::maxValueBytes)
        return false;
    for (char c : value)
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            return false;
    return true;
}

// A value from the environment, or nothing when it is not one a request can carry.
QByteArray plainEnvironmentValue(const char* name) {
    const QByteArray value = qgetenv(name);
    return isPlainValue(value) ? value : QByteArray();
}

// A text from a lock file, shortened for a message.
QString shortened(const QString& text, qsizetype most) {
    QString plain;
    for (QChar c : text)
        plain += c.isPrint() ? c : QChar(u'?');
    if (plain.size() <= most)
        return plain;
    return plain.left(most - 1) + QChar(0x2026);
}

} // namespace

QByteArray XQComeForward::encode() const {
    QByteArray bytes = kHeader.toByteArray() + '\n';
    if (userTime != 0)
        bytes += "user-time " + QByteArray::number(userTime) + '\n';
    if (isPlainValue(startupId))
        bytes += "startup-id " + startupId + '\n';
    if (isPlainValue(activationToken))
        bytes += "activation-token " + activationToken + '\n';
    return bytes + '\n';
}

std::optional<XQComeForward> XQComeForward::decode(QByteArrayView bytes) {
    if (bytes.size() > maxBytes || !bytes.endsWith("\n\n"))
        return std::nullopt;
    QList<QByteArrayView> lines;
    const QByteArrayView body = bytes.chopped(2);
    for (qsizetype at = 0; at <= body.size();) {
        qsizetype end = body.indexOf('\n', at);
        if (end < 0)
            end = body.size();
        lines.append(body.sliced(at, end - at));
        at = end + 1;
    }
    if (lines.front() != kHeader)
        return std::nullopt;
    XQComeForward request;
    bool time = false, startup = false, token = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return std::nullopt;
        const QByteArrayView key = line.first(space);
        const QByteArrayView value = line.sliced(space + 1);
        if (!isPlainValue(value))
            return std::nullopt;
        if (key == "user-time" && !time) {
            bool ok = false;
            const qulonglong number = value.toULongLong(&ok);
            if (!ok || number == 0 || number > 0xffffffffULL || value.front() == '+' || value.front() == '0')
                return std::nullopt;
            request.userTime = quint32(number);
            time = true;
        } else if (key == "startup-id" && !startup) {
            request.startupId = value.toByteArray();
            startup = true;
        } else if (key == "activation-token" && !token) {
            request.activationToken = value.toByteArray();
            token = true;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

XQSingleCopy::XQSingleCopy(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {}

XQSingleCopy::~XQSingleCopy() {
    if (m_server && m_server->isListening()) {
        keepOnEndingSignals();
        m_server->close();
        // The folder of this user's own goes with the last socket in it.
        if (!m_socketFolder.isEmpty())
            ::rmdir(QFile::encodeName(m_socketFolder).constData());
    }
    if (m_lock)
        m_lock->unlock();
}

QString XQSingleCopy::lockPath() const {
    return QDir(m_folder).filePath(QStringLiteral("running.lock"));
}

bool XQSingleCopy::listening() const {
    return m_server && m_server->isListening();
}

QString XQSingleCopy::socketPath(const QString& folder, QString* problem) {
    return socketPlace(folder, false, problem).path;
}

XQSingleCopy::SocketPlace XQSingleCopy::socketPlace(const QString& folder, bool make, QString* problem) {
    if (problem)
        problem->clear();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(
            (canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical).toUtf8(),
            QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    const QString name = QStringLiteral("XQWooTest-") + QString::fromLatin1(hash);
    // A local socket's address holds a path of fewer than sizeof(sun_path) bytes.
    const auto fits = [](const QString& path) {
        return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un{}.sun_path));
    };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && fits(QDir(runtime).filePath(name)))
        return {QDir(runtime).filePath(name), {}};
    // The folder names the program: the socket in it is the hash alone. "/tmp/XQWooTest-<uid>/<hash>"
    // always fits.
    const QString own = QStringLiteral("XQWooTest-%1").arg(::getuid());
    const QString hashName = QString::fromLatin1(hash);
    QString place = QDir(QDir::tempPath()).filePath(own);
    if (!QDir::isAbsolutePath(place) || !fits(QDir(place).filePath(hashName)))
        place = QStringLiteral("/tmp/") + own;
    const QString refused = privateFolderProblem(place, make);
    if (!refused.isEmpty()) {
        if (problem)
            *problem = refused;
        return {};
    }
    return {QDir(place).filePath(hashName), place};
}

XQSingleCopy::Outcome XQSingleCopy::claim(const XQComeForward& given, std::chrono::milliseconds bound) {
    QDeadlineTimer deadline(bound);
    if (!QFileInfo::exists(m_folder)) {
        QDir().mkpath(m_folder);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone from this machine is stale, never one that is merely old.
    m_lock->setStaleLockTime(0);
    XQComeForward request = given;
    bool timed = false;
    bool first = true;
    bool named = false; // the lock named a copy of this machine
    bool asked = false; // the request reached the socket of the copy the lock names
    for (;;) {
        const int wait = first ? 0 : int(std::clamp<qint64>(deadline.remainingTime(), 0, 100));
        first = false;
        if (m_lock->tryLock(wait)) {
            listen();
            return Outcome::First;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_problem = m_lock->error() == QLockFile::PermissionError
                            ? tr("The lock file %1 cannot be made: permission denied.").arg(lockPath())
                            : tr("The lock file %1 cannot be made.").arg(lockPath());
            return Outcome::NoLock;
        }
        qint64 pid = 0;
        QString host, app;
        if (m_lock->getLockInfo(&pid, &host, &app)) {
            named = true;
            m_holderPid = pid;
            m_holderHost = host;
            if (!host.isEmpty() && host != QSysInfo::machineHostName())
                return Outcome::OtherMachine;
            // A stopped copy would take the request only as it continues, whenever that is: it is
            // asked once it runs.
            if (!isStopped(pid)) {
                const QString path = socketPath(m_folder, &m_problem);
                if (path.isEmpty())
                    return Outcome::Unreachable;
                QLocalSocket socket;
                socket.connectToServer(path);
                if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
                    if (!peerIsThisUser(socket.socketDescriptor())) {
                        m_problem = tr("The socket %1 belongs to another user.").arg(path);
                        return Outcome::Unreachable;
                    }
                    if (!timed) {
                        addUserTime(request);
                        timed = true;
                    }
                    asked = true;
                    socket.write(request.encode());
                    socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1)));
                    QByteArray answer;
                    while (!deadline.hasExpired() && answer.size() < kAnswer.size() &&
                           socket.state() == QLocalSocket::ConnectedState) {
                        if (socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
                            answer += socket.read(kAnswer.size() - answer.size());
                    }
                    answer += socket.read(kAnswer.size() - answer.size());
                    if (answer == kAnswer)
                        return Outcome::HandedOver;
                    // Given up: the connection closes here, and the copy, should it come to the
                    // request later (continued, or no longer busy), leaves it.
                    break;
                }
            }
        }
        // The copy holding the lock does not listen yet (it is just starting), is stopped, or
        // has ended.
        if (deadline.hasExpired())
            break;
    }
    if (!named) {
        // A lock file nobody can read (an empty one left by a machine that stopped as it was
        // written) is stale once no process holds it.
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
            listen();
            return Outcome::First;
        }
        return Outcome::Unreadable;
    }
    if (isStopped(m_holderPid))
        return Outcome::Stopped;
    return asked ? Outcome::NotAnswering : Outcome::Unreachable;
}

void XQSingleCopy::listen() {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The folder of this user's own may go just then, as the last copy that used it ends: it is
    // made once more.
    for (int attempt = 0; attempt < 2 && !m_server->isListening(); ++attempt) {
        const SocketPlace place = socketPlace(m_folder, true, &m_problem);
        if (place.path.isEmpty())
            return;
        // A socket left by a copy that was killed: the lock says no copy listens on it any more.
        QLocalServer::removeServer(place.path);
        if (m_server->listen(place.path))
            m_socketFolder = place.privateFolder;
        else
            m_problem = m_server->errorString();
    }
    if (!m_server->isListening())
        return;
    m_problem.clear();
    // Ended by a signal (the session's end, a terminal's Ctrl+C), the copy leaves no socket behind.
    removeOnEndingSignals(QFile::encodeName(m_server->fullServerName()), QFile::encodeName(m_socketFolder));
    connect(m_server.get(), &QLocalServer::newConnection, this, &XQSingleCopy::accept);
}

void XQSingleCopy::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxConnections ||
            !peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kConnectionMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        read(socket);
    }
}

void XQSingleCopy::read(QLocalSocket* socket) {
    QByteArray bytes = socket->property("request").toByteArray();
    bytes += socket->read(XQComeForward::maxBytes + 1 - bytes.size());
    if (bytes.size() > XQComeForward::maxBytes) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!bytes.endsWith("\n\n")) {
        socket->setProperty("request", bytes);
        return;
    }
    const std::optional<XQComeForward> request = XQComeForward::decode(bytes);
    if (!request || socket->bytesAvailable() > 0) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("request", QByteArray());
    // A later start that gave up meanwhile (this copy was stopped or busy) has said so already:
    // its request is left, and no window comes forward for it.
    if (senderGone(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    emit comeForward(*request);
    socket->write(kAnswer.data(), kAnswer.size());
    socket->disconnectFromServer();
}

XQSingleCopy::Message XQSingleCopy::message(Outcome outcome) const {
    const QString title = QStringLiteral("XQWooTest");
    const QString pid = QString::number(m_holderPid);
    const auto withProblem = [this](const QString& advice) {
        return m_problem.isEmpty() ? advice : m_problem + QLatin1Char(' ') + advice;
    };
    switch (outcome) {
    case Outcome::NotAnswering:
        return {title, tr("XQWooTest is already running (process %1) but does not answer.").arg(pid),
                tr("Wait a moment and start XQWooTest again. If it still does not answer, end process %1 "
                   "(for example with \u201Ckill %1\u201D in a terminal) and start XQWooTest again.")
                    .arg(pid)};
    case Outcome::Stopped:
        return {title, tr("XQWooTest is already running (process %1) but is stopped.").arg(pid),
                tr("Continue it (with \u201Ckill -CONT %1\u201D in a terminal, or \u201Cfg\u201D in the "
                   "terminal it was started from) or end it (with \u201Ckill -9 %1\u201D), then start "
                   "XQWooTest again.")
                    .arg(pid)};
    case Outcome::Unreachable:
        return {title,
                tr("XQWooTest is already running (process %1), but this start cannot reach it.").arg(pid),
                withProblem(tr("Switch to its window (it may be minimized or on another desktop), or quit "
                               "it and start XQWooTest again."))};
    case Outcome::OtherMachine:
        return {title,
                tr("XQWooTest is already running on %1 (process %2) with this configuration folder.")
                    .arg(shortened(m_holderHost, 64), pid),
                tr("Quit it there first. If that copy is gone (the machine stopped), remove %1 and start "
                   "XQWooTest again.")
                    .arg(lockPath())};
    case Outcome::Unreadable:
        return {title, tr("XQWooTest cannot read its lock file %1.").arg(lockPath()),
                tr("It cannot tell whether another copy is running. If none is, remove %1 and start "
                   "XQWooTest again.")
                    .arg(lockPath())};
    case Outcome::NoLock:
        return {title, tr("XQWooTest cannot use its configuration folder %1.").arg(m_folder),
                m_problem + QLatin1Char(' ') +
                    tr("Make the folder writable for you and start XQWooTest again.")};
    case Outcome::First:
    case Outcome::HandedOver:
        break;
    }
    return {title, {}, {}};
}

void XQSingleCopy::bringForward(QWidget* window, const XQComeForward& request) {
    if (!window)
        return;
    const Qt::WindowStates states = window->windowState();
    if (states & Qt::WindowMinimized)
        window->setWindowState(states & ~Qt::WindowMinimized);
    window->show();
    // A sheet or question over the window holds the keyboard while it shows.
    QWidget* target = window;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->window() != window)
        target = modal->window();
    if (target != window)
        target->show();
    window->raise();
    target->raise();
    if (xq::x11::available()) {
        xq::x11::activate(*target, request.userTime, request.startupId);
        return;
    }
    if (!request.activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", request.activationToken);
    target->activateWindow();
}

XQComeForward comeForwardFromEnvironment() {
    XQComeForward request;
    request.startupId = plainEnvironmentValue("DESKTOP_STARTUP_ID");
    request.activationToken = plainEnvironmentValue("XDG_ACTIVATION_TOKEN");
    return request;
}

void addUserTime(XQComeForward& request) {
    if (xq::x11::available())
        request.userTime = xq::x11::freshTimestamp();
}
