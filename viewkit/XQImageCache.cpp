#include "XQImageCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

namespace {

// The largest frame wins: favicons (.ico) often carry 16, 32 and 48 pixel versions.
QImage decode(const QByteArray& bytes, int maxDimension) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage best;
    const int frames = std::max(1, reader.imageCount());
    for (int i = 0; i < frames; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        QImage frame = reader.read();
        if (!frame.isNull() && (best.isNull() || frame.width() * frame.height() > best.width() * best.height()))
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

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Whole or not at all: a reader in another process never sees half an image.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

bool fetchable(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !parsed.host().isEmpty();
}

} // namespace

XQImageCache::XQImageCache(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {
    // Downloads block a thread each; a pool of our own keeps them from starving the global one.
    m_pool.setMaxThreadCount(4);
    m_memory.setMaxCost(int(std::max<qint64>(1, m_settings.memoryLimitBytes / 1024)));
}

XQImageCache::~XQImageCache() {
    waitForIdle();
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

std::optional<QImage> XQImageCache::cachedImage(const QString& url) const {
    if (const QImage* image = m_memory.object(url))
        return *image;
    return std::nullopt;
}

void XQImageCache::clearMemory() {
    m_memory.clear();
    m_failedAt.clear();
}

void XQImageCache::waitForIdle() {
    m_pool.waitForDone();
}

void XQImageCache::request(const QString& url, QObject* context, Completion done) {
    if (const QImage* image = m_memory.object(url)) {
        done(*image);
        return;
    }
    // A URL that failed a moment ago is not asked for again at every repaint of a list.
    const auto failed = m_failedAt.constFind(url);
    const bool recentlyFailed = failed != m_failedAt.cend()
                                && failed->elapsed() < qint64(m_settings.failureRetryAfter.count());
    if (!fetchable(url) || recentlyFailed) {
        QMetaObject::invokeMethod(
            this, [context = QPointer<QObject>(context), done = std::move(done)] {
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

    const QString path = diskPath(url);
    m_pool.start([this, url, path, loader = m_settings.loader, maxAge = m_settings.diskMaxAge,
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
        if (image.isNull() && loader) {
            if (const auto bytes = loader(url)) {
                image = decode(*bytes, maxDimension);
                // Only what decodes is kept, so an error page never poisons the cache.
                if (!image.isNull() && !path.isEmpty())
                    writeFile(path, *bytes);
            }
        }
        // An old copy beats the placeholder when the network fails.
        if (image.isNull() && !stale.isEmpty())
            image = decode(stale, maxDimension);
        QMetaObject::invokeMethod(this, [this, url, image] { finish(url, image); }, Qt::QueuedConnection);
    });
}

void XQImageCache::finish(const QString& url, const QImage& image) {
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
}
