/*
 * Shows images in a label, with rounded corners, a border and loading from a URL. setImage()
 * queues a placeholder, then takes the image from the cache or downloads, decodes and caches it.
 * Pixmaps reach the label through the main queue, guarded by a QPointer because the view may be
 * gone by then. The look takes another path: setters store a value and call setup(), which copies
 * the values into m_layer, and paintEvent() draws from that layer. The placeholder and the cache
 * are shared by all views.
 */
#include "XQImageView.h"

#include "XQMain.h"
#include "XQQueue.h"
#include "XQResourceDownloader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <mutex>

namespace xq {

namespace {

std::mutex placeholderMutex;
XQImage::Ptr sharedPlaceholder;

// Shows the image on the main thread, after the current call, if the label still exists.
void handOver(QLabel* view, QPixmap pixmap) {
    // QPointer turns null when the label is destroyed, so the queued call can tell whether it
    // still has a target.
    QPointer<QLabel> guarded(view);
    XMain::execute([guarded, pixmap = std::move(pixmap)] {
        if (!guarded)
            return;
        if (pixmap.isNull())
            guarded->clear();
        else
            guarded->setPixmap(pixmap);
    });
}

} // namespace

QPixmap xqPixmap(const XQImage& image) {
    const XQPlatformImage& platform = image.image();
    if (!platform.hasRepresentation())
        return {};
    QPixmap pixmap = QPixmap::fromImage(platform.representation());
    // The ratio is pixels per point: 320 pixels over 160 points gives 2, and the pixmap then lays
    // out 160 wide. A zero or non-finite width would give a useless ratio, so the default stays.
    const double points = platform.width();
    if (points > 0 && std::isfinite(points))
        pixmap.setDevicePixelRatio(double(platform.representation().width()) / points);
    return pixmap;
}

XQImageView::XQImageView(QWidget* parent)
    : QLabel(parent), m_imageDownloader(std::make_shared<XQResourceDownloader>()) {
    setAlignment(Qt::AlignCenter);
    setup();
}

XQImageView::~XQImageView() = default;

void XQImageView::setRadius(double radius) {
    // Setting the same value again neither runs setup() nor causes a paint.
    if (radius == m_radius)
        return;
    m_radius = radius;
    setup();
}

void XQImageView::setBorder(double border) {
    if (border == m_border)
        return;
    m_border = border;
    setup();
}

void XQImageView::setBorderColor(const QColor& color) {
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    setup();
}

void XQImageView::setImageDownloader(std::shared_ptr<XQResourceDownloader> downloader) {
    m_imageDownloader = std::move(downloader);
}

void XQImageView::setup() {
    ++m_setupCount;
    const Layer next{true, m_radius, m_border, m_borderColor};
    const bool changed = next.enabled != m_layer.enabled || next.cornerRadius != m_layer.cornerRadius ||
                         next.borderWidth != m_layer.borderWidth || next.borderColor != m_layer.borderColor;
    m_layer = next;
    // A layer that changed is drawn again; the drawing itself runs setup(), which then changes
    // nothing and asks for no further paint.
    if (changed)
        QWidget::update();
}

void XQImageView::refresh() {
    setup();
    QWidget::update(rect());
}

void XQImageView::setTypePlaceholder(XQImage::Ptr placeholder) {
    std::lock_guard lock(placeholderMutex);
    sharedPlaceholder = std::move(placeholder);
}

XQImage::Ptr XQImageView::typePlaceholder() {
    std::lock_guard lock(placeholderMutex);
    return sharedPlaceholder;
}

XQCache<XQImage::Ptr>& XQImageView::imageCache() {
    // Allocated and not destroyed, so a download that ends while the program shuts down still
    // finds a live cache.
    static auto* cache = new XQCache<XQImage::Ptr>; // kept for the run
    return *cache;
}

QImage XQImageView::shownImage() const {
    const QPixmap shown = pixmap();
    return shown.isNull() ? QImage() : shown.toImage();
}

void XQImageView::showImageLater(const XQImage::Ptr& image) {
    handOver(this, xqPixmap(*image));
}

void XQImageView::showPlaceholder(const XQImage::Ptr& placeholder) {
    // The argument wins over the shared placeholder. With neither, nothing is queued and the label
    // keeps what it shows.
    if (placeholder) {
        showImageLater(placeholder);
    } else if (auto shared = typePlaceholder()) {
        showImageLater(shared);
    }
}

void XQImageView::setPlaceholder(const XQImage::Ptr& placeholder) {
    showPlaceholder(placeholder);
}

void XQImageView::setImage(const std::optional<QUrl>& url, const XQImage::Ptr& placeholder) {
    // Queued first, so that a cached image, queued after it, ends up on top.
    showPlaceholder(placeholder);
    if (!url)
        return;
    const std::string key = url->path(QUrl::FullyEncoded).toStdString();
    // Both the entry and the pointer within it are checked, since a cache entry can itself be a
    // null pointer.
    if (auto cached = imageCache().getCached(key); cached && *cached) {
        showImageLater(*cached);
        return;
    }
    // At once, so the old image is gone before the queued placeholder shows.
    clear();
    auto downloader = m_imageDownloader;
    // Without a downloader the call ends here, with the old image cleared and the placeholder
    // still on its way.
    if (!downloader)
        return;
    QPointer<QLabel> guarded(this);
    const std::string text = url->toString(QUrl::FullyEncoded).toStdString();
    downloader->asyncDownload(text, std::nullopt, true, [guarded, key](std::optional<std::string> bytes) {
        // Missing bytes or a failed decode leave the placeholder standing and put nothing in the
        // cache, so a later call tries the download again.
        if (!bytes)
            return;
        auto image = XQImage::fromData(*bytes, XQImage::AuxiliaryVars::create);
        if (!image)
            return;
        QPixmap pixmap = xqPixmap(*image);
        XMain::execute([guarded, pixmap = std::move(pixmap)] {
            if (guarded)
                guarded->setPixmap(pixmap);
        });
        // The image is cached even if the view has gone, and serves the next view that asks for
        // the same key.
        imageCache().setCached(key, image);
    });
}

void XQImageView::setImageFromHttpPath(const std::optional<QString>& httpPath,
                                       const XQImage::Ptr& placeholder) {
    if (httpPath) {
        const QUrl url(*httpPath, QUrl::StrictMode);
        // A relative path such as "pictures/a.png" parses as a URL but has no scheme or host, so
        // it gets only the placeholder.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
            setImage(url, placeholder);
            return;
        }
    }
    showPlaceholder(placeholder);
}

void XQImageView::paintEvent(QPaintEvent*) {
    // Brings m_layer up to date before it is read below.
    setup();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    // The radius is limited to half the shorter side: at 160 by 120, anything above 60 draws as
    // 60.
    const double radius =
        std::clamp(m_layer.cornerRadius, 0.0, std::min(bounds.width(), bounds.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);

    const QPixmap shown = pixmap();
    if (!shown.isNull()) {
        // Scaled down to fit, never up, centred; the rounded corners clip it.
        const QSizeF natural = shown.deviceIndependentSize();
        // A picture of 320 by 120 in a view of 160 by 120 gives min(0.5, 1) = 0.5, so it is drawn
        // 160 by 60 with its top at 30.
        double f = std::min(bounds.width() / natural.width(), bounds.height() / natural.height());
        f = std::min(f, 1.0);
        const QSizeF drawn = natural * f;
        const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        // Saved and restored so that the clip applies to the picture and not to the border drawn
        // after it.
        p.save();
        p.setClipPath(shape);
        // The target is in points but the source rectangle in pixels, so a pixmap with ratio 2 is
        // still drawn whole.
        p.drawPixmap(target, shown, QRectF(QPointF(0, 0), QSizeF(shown.size())));
        p.restore();
    }
    if (m_layer.borderWidth > 0 && m_layer.borderColor.alpha() > 0) {
        // The border lies inside the bounds and follows the corners.
        const double w = m_layer.borderWidth;
        QPainterPath outer, inner;
        outer.addRoundedRect(bounds, radius, radius);
        const QRectF innerRect = bounds.adjusted(w, w, -w, -w);
        // When the border leaves no inner area, the inner path stays empty and the whole rounded
        // shape is filled with the border colour.
        if (innerRect.width() > 0 && innerRect.height() > 0) {
            // Reducing the radius by the border width keeps the band even around the corners:
            // radius 16 with border 3 gives 13 inside.
            const double innerRadius = std::max(0.0, radius - w);
            inner.addRoundedRect(innerRect, innerRadius, innerRadius);
        }
        p.fillPath(outer.subtracted(inner), m_layer.borderColor);
    }
}

void xqSetImage(QLabel* view, const XQImage::Ptr& image) {
    // A null image leaves the label as it is, unlike an unknown name in xqSet(), which clears it.
    if (!view || !image)
        return;
    handOver(view, xqPixmap(*image));
}

void xqSet(QLabel* view, const QString& name) {
    if (!view)
        return;
    auto image = XQImage::named(name.toStdString());
    // A name that finds no image becomes a null pixmap, which handOver() turns into clear().
    handOver(view, image ? xqPixmap(*image) : QPixmap());
}

} // namespace xq
