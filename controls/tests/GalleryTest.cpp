/*
 * Renders every registered gallery page into a temporary folder and loads each picture back, to
 * show that it exists and is not tiny.
 */
#include "ControlPages.h"
#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

class GalleryTest : public ControlTest {};

TEST_F(GalleryTest, EveryPageRendersToAPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    XQGallery gallery;
    registerControlPages(gallery);
    registerGraphicsPages(gallery);
    // With no pages, the count would match at zero and the loop would check nothing.
    ASSERT_FALSE(gallery.pages().empty());
    EXPECT_EQ(gallery.renderAll(dir.path()), int(gallery.pages().size()));
    for (const XQGalleryPage& page : gallery.pages()) {
        SCOPED_TRACE(page.name.toStdString());
        const QImage image(QDir(dir.path()).filePath(page.name + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), 50);
        EXPECT_GT(image.height(), 20);
    }
}
