/*
 * Builds a gallery page with four image views side by side, showing rounded corners, borders,
 * fitting and the placeholder. The pictures are drawn in code, so the page needs no files or
 * network. makeView() sets up a view, captioned() wraps it with its label, and buildImageViews()
 * puts the results in a row. The images reach the views through the main queue, so they appear
 * only once queued work has run.
 */
#include "XQGallery.h"
#include "XQImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using xq::XQImage;
using xq::XQImageView;

namespace {

// A photograph stand-in: a sky, a hill and a sun, so that corners and borders show against it.
XQImage::Ptr landscape(int w, int h) {
    // The pixels start out uninitialised; the sky below must cover the whole rectangle before
    // anything else is drawn.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(190, 220, 245));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 205, 70));
    p.drawEllipse(QPointF(w * 0.72, h * 0.3), h * 0.14, h * 0.14);
    p.setBrush(QColor(70, 140, 70));
    // The centre lies below the bottom edge, so only the top of the ellipse shows. At height 120
    // it is centred at 126 with a vertical radius of 54, and the hill rises to 72.
    p.drawEllipse(QPointF(w * 0.3, h * 1.05), w * 0.6, h * 0.45);
    // Painting must be finished before the image is handed on.
    p.end();
    return XQImage::fromCGImage(image);
}

XQImage::Ptr placeholderImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(225, 225, 225));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 160, 160), side / 24.0));
    p.setBrush(Qt::NoBrush);
    const double m = side * 0.28;
    // The offset of 1.2 m and the height less 2.4 m keep the frame centred. For side 120, m is
    // 33.6 and the frame runs from 40.32 to 79.68.
    p.drawRoundedRect(QRectF(m, m * 1.2, side - 2 * m, side - 2.4 * m), side / 24.0, side / 24.0);
    p.setBrush(QColor(160, 160, 160));
    p.drawEllipse(QPointF(side * 0.42, side * 0.45), side * 0.05, side * 0.05);
    p.end();
    return XQImage::fromCGImage(image);
}

// Returns a box without a parent that owns the view and label through its layout; adding the box
// to another layout passes the ownership on.
QWidget* captioned(QWidget* view, const QString& caption) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(view, 0, Qt::AlignHCenter);
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return box;
}

XQImageView* makeView(double radius, double border, QColor borderColor) {
    auto* view = new XQImageView;
    view->setFixedSize(160, 120);
    view->setRadius(radius);
    view->setBorder(border);
    view->setBorderColor(borderColor);
    return view;
}

QWidget* buildImageViews() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);

    // With width 0 and a fully transparent colour, the view paints no border.
    auto* standard = makeView(6, 0, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.0f));
    xq::xqSetImage(standard, landscape(160, 120));
    row->addWidget(captioned(standard, "Radius 6, no border"));

    auto* bordered = makeView(16, 3, QColor(128, 128, 128));
    xq::xqSetImage(bordered, landscape(160, 120));
    row->addWidget(captioned(bordered, "Radius 16, grey border 3"));

    auto* fitted = makeView(10, 1, QColor(60, 60, 60));
    // A 3:4 picture in a 4:3 view is limited by height, so bands stay free at the left and right.
    xq::xqSetImage(fitted, landscape(90, 120));
    row->addWidget(captioned(fitted, "Narrow image, fitted"));

    auto* waiting = makeView(6, 1, QColor(200, 200, 200));
    // No URL: the placeholder alone, as while a download runs.
    waiting->setImage(std::nullopt, placeholderImage(120));
    row->addWidget(captioned(waiting, "Placeholder"));
    return page;
}

} // namespace

void registerImagingViewPages(XQGallery& gallery) {
    gallery.add("imaging-image-views", buildImageViews);
}
