#include "EditorGalleryPages.h"

#include "XQGallery.h"
#include "XQGallerySheets.h"
#include "XQUITextField.h"
#include "XQWooProductEditorView.h"
#include "XQWooStore.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

QWidget* editor() {
    XQWoo offline("gallery", "Atelier Rossi", "", "ck_gallery", "cs_gallery", std::nullopt, std::nullopt);
    auto* view = new XQWooProductEditorView(XQWooStore::create(offline), std::nullopt);
    view->resize(520, 640);
    return view;
}

// A picture with a transparent corner, so the checkerboard shows through.
QString samplePicture() {
    QImage image(320, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 120, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(30, 20, 160, 160));
    p.setBrush(QColor(60, 140, 220));
    p.drawRoundedRect(QRectF(150, 60, 140, 110), 16, 16);
    p.end();
    // In a folder of the process's own, removed at its end: a fixed name in the shared temporary
    // folder could be another user's link, and would be left behind.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("product.png"));
    image.save(path);
    return path;
}

} // namespace

void registerEditorPages(XQGallery& gallery) {
    gallery.add(QStringLiteral("product-editor-empty"), [] { return editor(); });
    gallery.add(
        QStringLiteral("product-editor-small-screen"), [] { return editor(); },
        XQGallerySheets::withinSmallScreen);
    gallery.add(
        QStringLiteral("product-editor-dropped-image"), [] { return editor(); },
        [](QWidget* page) {
            auto* view = static_cast<XQWooProductEditorView*>(page);
            QTest::keyClicks(view->nameField()->lineEdit(), QStringLiteral("Watercolour Brushes Pro"));
            view->nameField()->commit();
            view->handleDrop({QUrl::fromLocalFile(samplePicture())});
            (void)QTest::qWaitFor([&] { return view->form().newImageData.has_value(); }, 2000);
            return page;
        });
}
