#pragma once

// One running copy of the program per configuration folder.
//
// The first start takes a lock in the configuration folder (QLockFile "running.lock") and
// listens on a local socket only this user can reach, named after the folder. A later start with
// the same folder finds the lock held, connects and asks the running copy to come forward (its
// window unminimized, on the current desktop, raised and given the keyboard), then ends without
// having written anything. When the running copy does not answer within the bound, is stopped,
// cannot be reached, or the lock is held on another machine (a home shared over the network) or
// cannot be read, the later start says so and ends. A running copy acts only on a request whose
// later start still waits for the answer.

#include <QByteArray>
#include <QByteArrayView>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QWidget;

// What a later start hands the running copy so that the window manager lets it take the
// keyboard: the later start's user time on the X server and its startup notification id, or its
// Wayland activation token.
struct XQComeForward {
    quint32 userTime = 0;       // an X server timestamp; 0 when none
    QByteArray startupId;       // DESKTOP_STARTUP_ID; empty when none
    QByteArray activationToken; // XDG_ACTIVATION_TOKEN; empty when none

    bool operator==(const XQComeForward&) const = default;

    // The request's bytes: a first line naming it, one line per value given, an empty line.
    QByteArray encode() const;
    // The request in `bytes`, which must be one whole request and nothing else; nothing when it is
    // malformed (an unknown or repeated line, a value too long or with control bytes, past
    // maxBytes).
    static std::optional<XQComeForward> decode(QByteArrayView bytes);

    // No request is longer; a longer one is refused.
    static constexpr qsizetype maxBytes = 4096;
    // No value is longer.
    static constexpr qsizetype maxValueBytes = 1024;
};

class XQSingleCopy : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,        // this is the one running copy: it holds the lock and listens
        HandedOver,   // a running copy took the request and comes forward
        NotAnswering, // a running copy on this machine took the request but did not answer in time
        Stopped,      // the running copy on this machine is stopped (a job stopped in its terminal)
        Unreachable,  // a running copy holds the lock, but its socket cannot be used
        OtherMachine, // the lock is held on another machine
        Unreadable,   // the lock file cannot be read (nor taken over): it names no copy
        NoLock,       // the lock could not be made (the folder cannot be written)
    };

    // The configuration folder, made (0700) when missing by the first start.
    explicit XQSingleCopy(QString folder, QObject* parent = nullptr);
    ~XQSingleCopy() override;

    // Takes the lock, or hands `request` to the copy that holds it, within `bound`. A copy that has
    // taken the lock but does not listen yet is asked again until the bound; a stopped one is asked
    // only once it runs again within the bound. A request given up on closes its connection.
    Outcome claim(const XQComeForward& request,
                  std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

    // What the lock says of the copy that holds it, after claim().
    qint64 holderPid() const { return m_holderPid; }
    QString holderHost() const { return m_holderHost; }
    QString lockPath() const;
    // Why the lock could not be made (NoLock), the socket not listened on, or not reached
    // (Unreachable), in words; empty when nothing more is known.
    QString problem() const { return m_problem; }
    // Whether the first copy listens for later starts.
    bool listening() const;

    // The socket a copy with configuration folder `folder` listens on, named after a hash of the
    // canonical folder: in $XDG_RUNTIME_DIR when set ("XQWooTest-<hash>"), else in a folder only
    // this user may use under the temporary folder ("XQWooTest-<uid>/<hash>"; in /tmp when the
    // temporary folder's path is too long), which the first copy makes (0700) and removes as it
    // ends when no other socket is left in it; always a path that fits a local socket's address. Empty, with
    // the reason in `problem`, when that folder is another user's, is open to others or cannot be made.
    static QString socketPath(const QString& folder, QString* problem = nullptr);

    // The title, text and informative text a later start shows for `outcome` (any but First and
    // HandedOver).
    struct Message {
        QString title, text, informative;
    };
    Message message(Outcome outcome) const;

    // Brings `window` forward as `request` asks: unminimized (a maximized window stays so), on the
    // current desktop, raised and given the keyboard (the modal window over it, if one shows).
    static void bringForward(QWidget* window, const XQComeForward& request);

signals:
    // A later start asked this copy to come forward.
    void comeForward(const XQComeForward& request);

private:
    // Where the socket goes: its path, and the folder of this user's own that holds it when it is
    // not in $XDG_RUNTIME_DIR. That folder is made when missing and `make` says so.
    struct SocketPlace {
        QString path, privateFolder;
    };
    static SocketPlace socketPlace(const QString& folder, bool make, QString* problem);

    void listen();
    void accept();
    void read(QLocalSocket* socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    qint64 m_holderPid = 0;
    QString m_holderHost;
    QString m_problem;
    QString m_socketFolder; // the folder of this user's own the socket is in; empty when none
};

// The later start's part, from main(): what it hands over, read before the application object
// takes the startup id out of the environment.
XQComeForward comeForwardFromEnvironment();
// Completes `request` with a fresh X server timestamp when the program runs on X.
void addUserTime(XQComeForward& request);
