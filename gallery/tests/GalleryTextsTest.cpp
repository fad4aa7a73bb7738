#include "XQGallery.h"
#include "XQUIStyle.h"
#include "XQUIWholeTextCheck.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

// Every UI library's pages (generated from gallery/CMakeLists.txt).
void registerEveryLibrarysPages(XQGallery& gallery);

namespace {

// The desktop's font, read once before any case changes the application's.
const QFont& desktopFont() {
    static const QFont font = QApplication::font();
    return font;
}

} // namespace

// Every page of the gallery at the desktop's font, a quarter and a half larger: no figure, amount,
// date, label, button or tab title is cut or drawn over another (only names and free texts may
// elide, and they are not checked), and every wrapped text shows all its lines.
class GalleryTextsTest : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
        QFont scaled = desktopFont();
        if (scaled.pointSizeF() > 0)
            scaled.setPointSizeF(scaled.pointSizeF() * GetParam());
        else
            scaled.setPixelSize(qRound(scaled.pixelSize() * GetParam()));
        QApplication::setFont(scaled);
    }
    void TearDown() override {
        QApplication::setFont(desktopFont());
        XQUIStyle::setAnimationsEnabled(true);
    }
};

TEST_P(GalleryTextsTest, EveryPageShowsItsWholeTextsWhole) {
    XQGallery gallery;
    registerEveryLibrarysPages(gallery);
    ASSERT_FALSE(gallery.pages().empty());
    for (const XQGalleryPage& page : gallery.pages()) {
        SCOPED_TRACE(page.name.toStdString());
        QWidget* shot = nullptr;
        const std::unique_ptr<QWidget> widget = XQGallery::show(page, shot);
        const QStringList faults = XQUIWholeText::faults(shot) + XQUIWholeText::wrappedFaults(shot);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(DesktopFont, GalleryTextsTest, ::testing::Values(1.0, 1.25, 1.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "times" + std::to_string(int(info.param * 100));
                         });
