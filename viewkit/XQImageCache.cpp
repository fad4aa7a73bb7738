#include "XQImageCache.h"

#include "XQFileWriter.h"
#include "XQFolders.h"
#include "XQMain.h"
#include "XQNet.h"
#include "XQQueue.h"
#include "XQRasterFormat.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <algorithm>

namespace {

// The largest frame wins: favicons (.ico) often carry 16, 32 and 48 pixel versions.
QImage decode(const QByteArray& bytes, int maxDimension) {
    // Only the raster readers, chosen by the bytes: Qt would otherwise pick any reader it has by
    // guessing, the SVG one among them, which reads the files and pipes an image names.
    const char* format = xq::rasterImageFormat(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!format)
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    QImage best;
    const int frames = std::max(1, reader.imageCount());
    for (int i = 0; i < frames; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        QImage frame = reader.read();
        if (!frame.isNull() &&
            (best.isNull() || frame.width() * frame.height() > best.width() * best.height()))
            best = std::move(frame);
    }
    if (best.isNull())
        return best;
    if (maxDimension > 0 && std::max(best.width(), best.height()) > maxDimension)
        best = best.scaled(maxDimension, maxDimension, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    // Whole or not at all: a reader in another process never sees half an image, and a full disk
    // leaves the old entry as it was (the image is then kept in memory only).
    return xq::writeWholeFile(QFile::encodeName(path).toStdString(),
                              std::string_view(bytes.constData(), size_t(bytes.size())),
                              {.mode = xq::FileWriteMode::privateFile, .makeFolders = true})
        .ok();
}

bool fetchable(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

} // namespace

XQImageCache::XQImageCache(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {
    m_memory.setMaxCost(int(std::max<qint64>(1, m_settings.memoryLimitBytes / 1024)));
    m_settings.maxConcurrentLoads = std::max(1, m_settings.maxConcurrentLoads);
}

// Loads still running deliver to nobody: they hold no pointer to the cache.
XQImageCache::~XQImageCache() = default;

XQImageCache::Loader XQImageCache::networkLoader() {
    return [](const QString& url, LoaderDone done) {
        // 15 s without a byte ends a stalled server; 60 s bounds the whole image. A product
        // photo far larger than a camera's is not one worth holding in memory.
        constexpr std::size_t maxImageBytes = std::size_t(32) << 20;
        xq::XQNet::startSource(url.toStdString(), std::nullopt, 15, 60, maxImageBytes,
                               [done = std::move(done)](std::optional<std::string> body) {
                                   if (!body)
                                       done(std::nullopt);
                                   else
                                       done(QByteArray(body->data(), qsizetype(body->size())));
                               });
    };
}

QString XQImageCache::defaultDiskDirectory() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/XQWooTest/images");
}

QString XQImageCache::diskPath(const QString& url) const {
    if (m_settings.diskDirectory.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_settings.diskDirectory + QLatin1Char('/') + QString::fromLatin1(hash);
}

bool XQImageCache::isDiskEntryName(std::string_view name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void XQImageCache::pruneDisk(const QString& directory, std::chrono::seconds olderThan) {
    // No age at all would make every file old: nothing goes.
    if (olderThan.count() <= 0 || directory.isEmpty())
        return;
    // Only the files this cache names (the hex SHA-256 of a URL), directly in the folder; no
    // link, the folder's own place included, leads the removal out.
    const xq::XQCacheFolderEntries entries(std::filesystem::path(directory.toStdString()), &isDiskEntryName);
    const double limit = double(QDateTime::currentSecsSinceEpoch() - qint64(olderThan.count()));
    entries.removeModifiedBefore([limit] { return limit; });
}

std::optional<QImage> XQImageCache::cachedImage(const QString& url) const {
    if (const QImage* image = m_memory.object(url))
        return *image;
    return std::nullopt;
}

void XQImageCache::clearMemory() {
    m_memory.clear();
    m_failedAt.clear();
}

void XQImageCache::request(const QString& url, QObject* context, Completion done) {
    if (const QImage* image = m_memory.object(url)) {
        done(*image);
        return;
    }
    // A URL that failed a moment ago is not asked for again at every repaint of a list.
    const auto failed = m_failedAt.constFind(url);
    const bool recentlyFailed =
        failed != m_failedAt.cend() && failed->elapsed() < qint64(m_settings.failureRetryAfter.count());
    if (!fetchable(url) || recentlyFailed) {
        QMetaObject::invokeMethod(
            this,
            [context = QPointer<QObject>(context), done = std::move(done)] {
                if (context)
                    done(QImage());
            },
            Qt::QueuedConnection);
        return;
    }

    auto& waiters = m_waiting[url];
    waiters.push_back({QPointer<QObject>(context), std::move(done)});
    if (waiters.size() > 1)
        return; // already on its way
    m_pending.push_back(url);
    startLoads();
}

void XQImageCache::startLoads() {
    while (m_loading < m_settings.maxConcurrentLoads && !m_pending.empty()) {
        const QString url = m_pending.front();
        m_pending.pop_front();
        // Rows scrolled away or rebuilt before their turn came need nothing loaded.
        auto waiting = m_waiting.find(url);
        if (waiting == m_waiting.end())
            continue;
        const bool wanted = std::any_of(waiting->begin(), waiting->end(),
                                        [](const Waiter& waiter) { return !waiter.context.isNull(); });
        if (!wanted) {
            m_waiting.erase(waiting);
            continue;
        }

        ++m_loading;
        QPointer<XQImageCache> self(this);
        const auto deliver = [self, url](const QImage& image) {
            xq::XMain::execute([self, url, image] {
                if (self)
                    self->finish(url, image);
            });
        };
        xq::Queue::execute(xq::Queue::Priority::normal, [deliver, url, path = diskPath(url),
                                                         loader = m_settings.loader,
                                                         maxAge = m_settings.diskMaxAge,
                                                         maxDimension = m_settings.maxDimension] {
            QImage image;
            QByteArray stale;
            if (!path.isEmpty()) {
                const QFileInfo info(path);
                if (info.exists()) {
                    const QByteArray bytes = readFile(path);
                    const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
                    if (age >= 0 && age < qint64(maxAge.count()))
                        image = decode(bytes, maxDimension);
                    else
                        stale = bytes;
                }
            }
            if (!image.isNull() || !loader) {
                // An old copy beats the placeholder when there is nothing to fetch with.
                if (image.isNull() && !stale.isEmpty())
                    image = decode(stale, maxDimension);
                deliver(image);
                return;
            }
            // The network is waited for without a thread of the pool; the bytes are decoded on
            // the pool as they come.
            loader(url, [deliver, path, stale, maxDimension](std::optional<QByteArray> bytes) {
                xq::Queue::execute(xq::Queue::Priority::normal,
                                   [deliver, path, stale, maxDimension, bytes = std::move(bytes)] {
                                       QImage image;
                                       if (bytes) {
                                           image = decode(*bytes, maxDimension);
                                           // Only what decodes is kept, so an error page never poisons the
                                           // cache.
                                           if (!image.isNull() && !path.isEmpty())
                                               writeFile(path, *bytes);
                                       }
                                       // An old copy beats the placeholder when the network fails.
                                       if (image.isNull() && !stale.isEmpty())
                                           image = decode(stale, maxDimension);
                                       deliver(image);
                                   });
            });
        });
    }
}

void XQImageCache::finish(const QString& url, const QImage& image) {
    --m_loading;
    if (image.isNull()) {
        m_failedAt[url].start();
    } else {
        m_failedAt.remove(url);
        m_memory.insert(url, new QImage(image), int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    }
    const std::vector<Waiter> waiters = m_waiting.take(url);
    for (const auto& waiter : waiters)
        if (waiter.context)
            waiter.done(image);
    startLoads();
}
