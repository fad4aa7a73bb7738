#pragma once

#include <QByteArray>
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Remote images for the views: a bounded memory cache shared by every view of the process, a
// disk cache of the downloaded bytes (one file per URL, named by the SHA-256 of the URL), and
// downloads that wait on the network's own thread and decode on the framework's pool, never on
// the user interface's thread.
//
// The memory cache and the bookkeeping are touched on the main thread only; workers read and
// write the disk, call the loader and decode what it gives, then hand their result back through
// XMain::execute. At most a few images load at a time, so a long list of thumbnails never asks a
// server for all of them at once.
class XQImageCache : public QObject {
    Q_OBJECT
public:
    // Fetches the bytes at an http(s) URL without holding the calling thread (a task of the
    // pool): `done` is called once, from any thread, with the bytes or nothing on any failure.
    using LoaderDone = std::function<void(std::optional<QByteArray>)>;
    using Loader = std::function<void(const QString& url, LoaderDone done)>;
    // Called on the main thread; a null image means the image could not be had.
    using Completion = std::function<void(const QImage&)>;

    struct Settings {
        QString diskDirectory;                        // empty: no disk cache
        Loader loader;                                // none: every download fails
        qint64 memoryLimitBytes = 64ll * 1024 * 1024; // decoded pixels kept in memory
        int maxDimension = 512;                       // longest side kept in memory
        int maxConcurrentLoads = 2;
        std::chrono::seconds diskMaxAge = std::chrono::hours(24 * 7);
        std::chrono::milliseconds failureRetryAfter = std::chrono::seconds(60);
    };

    explicit XQImageCache(Settings settings, QObject* parent = nullptr);
    ~XQImageCache() override;

    // The process-wide cache: disk under ${XDG_CACHE_HOME:-~/.cache}/XQWooTest/images/,
    // downloads through networkLoader(). Made on first use, on the main thread.
    static XQImageCache& shared();
    static QString defaultDiskDirectory();
    // A GET through the framework's network door (XQNet::startSource: waited for on the network's
    // thread), with idle and overall time limits.
    static Loader networkLoader();
    // Removes the files of a disk cache folder not written for `olderThan`; blocking (worker
    // threads). The shared cache runs it once per process, so the folder cannot only grow. Only
    // regular files named as entries go; links are never followed (the folder's own place
    // included), and an age of zero or less removes nothing.
    static void pruneDisk(const QString& directory, std::chrono::seconds olderThan);
    // Whether a file name is one the disk cache writes (64 lower-case hex digits).
    static bool isDiskEntryName(std::string_view name);

    // Delivers the image of `url` to `done` unless `context` is gone by then: at once when the
    // memory cache holds it, else later from the disk or the network. Only http and https URLs
    // are fetched. Requests for a URL already on its way share that one download.
    void request(const QString& url, QObject* context, Completion done);

    // The image when the memory cache holds it.
    std::optional<QImage> cachedImage(const QString& url) const;
    void clearMemory();

    // Where the disk copy of a URL lives (it may not exist).
    QString diskPath(const QString& url) const;

    // Images waiting for a free loading slot, and loading now.
    int pendingCount() const { return int(m_pending.size()); }
    int loadingCount() const { return m_loading; }

private:
    struct Waiter {
        QPointer<QObject> context;
        Completion done;
    };
    void startLoads();
    void finish(const QString& url, const QImage& image);

    Settings m_settings;
    std::deque<QString> m_pending;
    int m_loading = 0;
    QCache<QString, QImage> m_memory; // cost in KiB
    QHash<QString, std::vector<Waiter>> m_waiting;
    QHash<QString, QElapsedTimer> m_failedAt;
};
