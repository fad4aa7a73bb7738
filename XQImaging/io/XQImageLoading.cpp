/*
 * Turns URLs, local files and file types into images, and sends images to a server as JPEG. A
 * cached request first tries the cache file on the pool, then fetches over the network, answers
 * the caller and writes the cache last. Icons come from the desktop theme where there is one and
 * are drawn here otherwise. The upload server is state shared by the whole process and guarded by
 * uploadMutex; a value set in code takes precedence over the environment.
 */
#include "XQImageLoading.h"

#include "XQFolders.h"
#include "XQId.h"
#include "XQImageHelper.h"
#include "XQNet.h"
#include "XQQueue.h"
#include "XQResourceDownloader.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace xq {

namespace fs = std::filesystem;

namespace {

// Blocking: the bytes of the URL, nothing on any failure.
std::optional<std::string> fetch(const std::string& url) {
    if (!XQNet::isAcceptedUrl(url))
        return std::nullopt;
    return XQNet::source(url, std::nullopt, XQImageLoading::idleTimeoutSeconds,
                         XQImageLoading::transferTimeoutSeconds, XQImageLoading::maxDownloadBytes);
}

// Fetches the URL on the network's thread; `done` gets the bytes, or nothing, on the pool.
void startFetch(const std::string& url, std::function<void(std::optional<std::string>)> done) {
    // A refused URL is answered at once on the calling thread. getCachedImage calls from the pool,
    // so its callback still runs there. `done` must not be empty.
    if (!XQNet::isAcceptedUrl(url)) {
        done(std::nullopt);
        return;
    }
    XQNet::startSource(url, std::nullopt, XQImageLoading::idleTimeoutSeconds,
                       XQImageLoading::transferTimeoutSeconds, XQImageLoading::maxDownloadBytes,
                       std::move(done), Queue::Priority::high);
}

// ---- File icons

constexpr int kIconSides[] = {16, 32, 64, 128, 256, 512, 1024};

// The representation for the rectangle: the smallest that covers it, else the largest.
QSize bestSide(const QList<QSize>& available, CGSize rect) {
    // Sorted by area, in 64 bits so that large sides cannot overflow. With the drawn sizes, 100 by
    // 100 gives 128 and 2000 by 2000 gives 1024. An empty list gives an invalid size, which the
    // caller has to check.
    QList<QSize> sizes = available;
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    });
    for (QSize s : sizes)
        if (s.width() >= rect.width && s.height() >= rect.height)
            return s;
    return sizes.isEmpty() ? QSize() : sizes.back();
}

QList<QSize> drawnSizes() {
    QList<QSize> sizes;
    for (int side : kIconSides)
        sizes.push_back(QSize(side, side));
    return sizes;
}

// Our own page icon, for a process without a desktop theme: a sheet with a folded corner and a
// band whose colour tells the kind of file.
QImage drawnIcon(int side, const QMimeType& type) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of the side, so the icon keeps its shape at any size: a side of
    // 100 puts the sheet from 17 to 83 across and 6 to 94 down.
    const double s = side;
    const double left = s * 0.17, right = s * 0.83, top = s * 0.06, bottom = s * 0.94, fold = s * 0.2;
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom);
    sheet.lineTo(left, bottom);
    sheet.closeSubpath();
    // The outline grows with the icon but never falls below one pixel: 16 / 64 would be 0.25 and
    // becomes 1, while 256 gives 4.
    p.setPen(QPen(QColor(150, 150, 150), std::max(1.0, s / 64)));
    p.setBrush(QColor(250, 250, 250));
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    corner.closeSubpath();
    p.setBrush(QColor(215, 215, 215));
    p.drawPath(corner);
    // The part before the slash, so "image/png" gives "image". PDF has no such group of its own
    // and is matched by its full name.
    const QString kind = type.name().section('/', 0, 0);
    QColor band(120, 120, 120);
    if (kind == "image")
        band = QColor(52, 152, 219);
    else if (kind == "text")
        band = QColor(90, 90, 90);
    else if (kind == "audio")
        band = QColor(155, 89, 182);
    else if (kind == "video")
        band = QColor(231, 76, 60);
    else if (type.name() == "application/pdf")
        band = QColor(192, 57, 43);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRect(QRectF(left, s * 0.62, right - left, s * 0.16));
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

XQImage::Ptr iconImage(const fs::path& file, CGSize rect) {
    const QString path = QString::fromStdString(file.string());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QImage representation;
    // Theme icons need pixmaps, and pixmaps a QGuiApplication.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The exact type's icon is tried first, then the one for its wider group.
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (!icon.isNull()) {
            QList<QSize> sizes = icon.availableSizes();
            if (sizes.isEmpty())
                sizes = drawnSizes(); // a scalable icon renders at any size
            const QSize side = bestSide(sizes, rect);
            if (side.isValid()) {
                // The ratio 1.0 asks for plain pixels, whatever the scaling of the screen.
                QPixmap pixmap = icon.pixmap(side, 1.0);
                if (!pixmap.isNull())
                    representation = pixmap.toImage();
            }
        }
    }
    // Reached without a GUI application, without a theme icon or when its pixmap is null.
    if (representation.isNull()) {
        const QSize side = bestSide(drawnSizes(), rect);
        representation = drawnIcon(side.width(), type);
    }
    if (representation.isNull())
        return nullptr;
    const CGSize points(representation.width(), representation.height());
    return XQImage::fromImage(XQPlatformImage(representation, points), XQImage::AuxiliaryVars::dontCreate);
}

// ---- The upload endpoint

std::mutex uploadMutex;
std::optional<std::string> uploadServer;
// Tells "never set", where the environment decides, from "set to none", which turns the default
// server off.
bool uploadServerSet = false;

// Accepts a scheme, a host and an optional port, with at most a single slash as path.
std::optional<std::string> validOrigin(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !(url.path().isEmpty() || url.path() == "/"))
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Rebuilt from its parts, so a trailing slash is gone and uploadEndpoint can append a path
    // that starts with one.
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    const std::string result = origin.toString(QUrl::FullyEncoded).toStdString();
    if (!XQNet::isAcceptedUrl(result))
        return std::nullopt;
    // Plain http is accepted for the local machine only.
    if (scheme != "https" && !(scheme == "http" && XQNet::isLoopbackUrl(result)))
        return std::nullopt;
    return result;
}

} // namespace

XQImage::Ptr XQImageLoading::fromHttpUrl(const std::string& url) {
    // Blocks the calling thread until the transfer ends.
    auto bytes = fetch(url);
    if (!bytes)
        return nullptr;
    return XQImage::fromData(*bytes, XQImage::AuxiliaryVars::create);
}

fs::path XQImageLoading::imageCacheFolder() {
    // Set up on first use, once even with several threads, and the same path for the rest of the
    // process.
    static const fs::path folder = [] {
        fs::path f = cacheFolder() / "XQImageCache";
        makePrivateFolders(f);
        return f;
    }();
    return folder;
}

std::optional<fs::path> XQImageLoading::cacheFile(const std::string& url) {
    // Without a scheme there is no cache file, and getCachedImage then answers null without using
    // the network.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::nullopt;
    const fs::path folder = imageCacheFolder();
    makePrivateFolders(folder); // made again when something removed it
    return folder / (XQId::md5(parsed.path(QUrl::FullyEncoded).toStdString()) + ".jpg");
}

void XQImageLoading::getCachedImage(const std::string& url, std::function<void(XQImage::Ptr)> callback) {
    const auto file = cacheFile(url);
    // The lambda is copied into several closures; through the shared pointer they all use one
    // callback, which may be empty.
    auto call = [callback = std::make_shared<std::function<void(XQImage::Ptr)>>(std::move(callback))](
                    XQImage::Ptr image) {
        if (*callback)
            (*callback)(std::move(image));
    };
    // The cached file is read and the image decoded on the pool; the network is waited for on its
    // own thread in between.
    Queue::execute(Queue::Priority::high, [url, file, call] {
        if (!file) {
            call(nullptr);
            return;
        }
        std::error_code ec;
        // A file that exists but does not decode falls through to the download, which then
        // replaces it.
        if (fs::exists(*file, ec))
            if (auto kept = XQImage::fromUrl(*file, false)) {
                call(std::move(kept));
                return;
            }
        // Captured by value, because the answer arrives after this task has ended.
        startFetch(url, [file, call](std::optional<std::string> bytes) {
            if (!bytes) {
                call(nullptr);
                return;
            }
            auto image = XQImage::fromData(*bytes, XQImage::AuxiliaryVars::create);
            if (!image) {
                call(nullptr);
                return;
            }
            // The callback may hand its image to another thread; the cache writes its own copy.
            auto copy = image->detachedCopy();
            // The caller is answered before the slower write to disk. The copy has to be taken
            // earlier, since `image` is moved away here.
            call(std::move(image));
            // The cache holds a JPEG at quality 0.75, so a later read may differ slightly from the
            // image just delivered.
            XQImageHelper::saveToJpeg(copy, 0.75, std::nullopt, *file);
        });
    });
}

void XQImageLoading::asyncDownloadXQImage(const XQResourceDownloader& downloader, const std::string& url,
                                          std::optional<double> timeOut, bool useDiskCache,
                                          std::function<void(XQImage::Ptr)> completion) {
    downloader.asyncDownload(url, timeOut, useDiskCache,
                             [completion = std::move(completion)](std::optional<std::string> bytes) {
                                 // Stays null when no bytes arrive, so the completion is told of a
                                 // failure too.
                                 XQImage::Ptr image;
                                 if (bytes)
                                     image = XQImage::fromData(*bytes, XQImage::AuxiliaryVars::create);
                                 if (completion)
                                     completion(std::move(image));
                             });
}

// 1024 is the largest side the drawn icons have.
XQImage::Ptr XQImageLoading::forFile(const fs::path& file) {
    return iconImage(file, CGSize(1024, 1024));
}

// `size` is what the icon should cover, not its exact result: the next larger representation is
// returned, or the largest there is.
XQImage::Ptr XQImageLoading::forFile(const fs::path& file, CGSize size) {
    return iconImage(file, size);
}

XQImage::Ptr XQImageLoading::forBundle(const fs::path& bundle) {
    return forFile(bundle);
}

// The image is loaded before this returns, so the future is ready at once and the caller waits
// here.
std::future<XQImage::Ptr> XQImageLoading::download(const std::string& fromFileUrl) {
    std::promise<XQImage::Ptr> promise;
    XQImage::Ptr image;
    const QString text = QString::fromStdString(fromFileUrl);
    // A leading slash marks a plain path, which is used as it stands and not parsed as a URL.
    // Other text must be a URL of a local file; anything else gives a null image.
    if (text.startsWith('/')) {
        image = XQImage::fromUrl(fromFileUrl);
    } else {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            image = XQImage::fromUrl(url.toLocalFile().toStdString());
    }
    promise.set_value(std::move(image));
    return promise.get_future();
}

bool XQImageLoading::setUploadServer(const std::optional<std::string>& origin) {
    std::lock_guard lock(uploadMutex);
    uploadServerSet = true;
    // The old server is dropped before the new one is checked. After a refused origin the function
    // returns false and no server is set, and the environment is not asked either.
    uploadServer.reset();
    if (!origin)
        return true;
    uploadServer = validOrigin(*origin);
    return uploadServer.has_value();
}

std::optional<std::string> XQImageLoading::uploadEndpoint() {
    std::optional<std::string> server;
    {
        // The lock covers only the choice of server. While nothing has been set, the variable is
        // read and checked again on each call.
        std::lock_guard lock(uploadMutex);
        if (uploadServerSet) {
            server = uploadServer;
        } else if (const char* env = std::getenv("XQ_IMAGE_UPLOAD_SERVER"); env && *env) {
            server = validOrigin(env);
        }
    }
    if (!server)
        return std::nullopt;
    return *server + "/ledra/filePost.php";
}

void XQImageLoading::uploadAsJpeg(const XQImage::Ptr& image, const std::optional<std::string>& to,
                                  const std::string& withName, double quality,
                                  std::function<void(bool)> done) {
    // Only for failures before the upload starts; these reach `done` on the calling thread.
    auto finish = [&](bool ok) {
        if (done)
            done(ok);
    };
    // A missing image is treated like one that cannot be encoded.
    std::optional<std::string> bytes = image ? image->jpegData(quality) : std::nullopt;
    if (!bytes) {
        finish(false);
        return;
    }
    // An address given by the caller goes before the configured server.
    const std::optional<std::string> endpoint = to ? to : uploadEndpoint();
    if (!endpoint) {
        finish(false); // no place to send to: nothing leaves the machine
        return;
    }
    // The server is waited for on the network's thread; `done` runs on the pool.
    XQNet::startUpload(
        *endpoint, *bytes, withName + ".jpg", "application/octet-stream",
        [done = std::move(done)](bool ok) {
            // `done` was moved into this closure, so it lives until the upload ends.
            if (done)
                done(ok);
        },
        Queue::Priority::high);
}

} // namespace xq
