/*
 * Asks the cache for an image once, at construction, and paints a tinted shape until the answer
 * arrives in receive, which stores image and state, then repaints and signals.
 */
#include "XQCachedImage.h"

#include "XQImageCache.h"

#include <QPainter>
#include <QPainterPath>

XQCachedImage::XQCachedImage(const QUrl& url, qreal cornerRadius, QWidget* parent, XQImageCache* cache)
    : QWidget(parent), m_url(url), m_cornerRadius(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    XQImageCache& source = cache ? *cache : XQImageCache::shared();
    // If the cache answers within this call, stateChanged is emitted before a caller can connect;
    // read state() after construction.
    source.request(url.toString(QUrl::FullyEncoded), this, [this](const QImage& image) { receive(image); });
}

void XQCachedImage::setContentMode(ContentMode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    update();
}

QSize XQCachedImage::sizeHint() const {
    return {32, 32};
}

void XQCachedImage::receive(const QImage& image) {
    m_image = image;
    m_state = image.isNull() ? State::Failed : State::Loaded;
    update();
    emit stateChanged(m_state);
}

void XQCachedImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);

    // Covers both loading and failure, as neither has an image.
    if (m_image.isNull()) {
        QColor tint = palette().color(QPalette::WindowText);
        tint.setAlphaF(0.12f);
        painter.fillPath(clip, tint);
        return;
    }

    const QSizeF imageSize = m_image.size();
    // In a 32x32 widget, a 100x50 image becomes 64x32 with Fill, losing 16 pixels at each side to
    // the clip, and 32x16 with Fit.
    QSizeF drawn = imageSize.scaled(
        bounds.size(), m_mode == ContentMode::Fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRectF target(QPointF(), drawn);
    target.moveCenter(bounds.center());
    painter.drawImage(target, m_image);
}
