#include "XQGallery.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"

#include <QApplication>
#include <QFont>
#include <QMap>
#include <gtest/gtest.h>

// Every UI library's pages (generated from gallery/CMakeLists.txt).
void registerEveryLibrarysPages(XQGallery& gallery);

namespace {

// Pages whose texts do not yet take the room they need at one and a half times the desktop's font,
// each with what is cut; they are checked at the smaller sizes.
const QString kProductListFooter =
    QStringLiteral("the product list's footer squeezes \"+ Product\" at one and a half times the text");
const QMap<QString, QString> kKnownExceptions{
    {QStringLiteral("products-selected"), kProductListFooter},
    {QStringLiteral("products-smallest-window"), kProductListFooter},
    {QStringLiteral("products-smallest-window-target-100"), kProductListFooter},
    {QStringLiteral("products-smallest-window-target-100-analytics"), kProductListFooter},
    {QStringLiteral("products-smallest-window-target-10"), kProductListFooter},
    {QStringLiteral("products-smallest-window-target-10-analytics"), kProductListFooter},
    {QStringLiteral("products-no-orders"), kProductListFooter},
    {QStringLiteral("products-loading"), kProductListFooter},
    {QStringLiteral("products-download-failed"), kProductListFooter},
};

// The desktop's font, read once before any case changes the application's.
const QFont& desktopFont() {
    static const QFont font = QApplication::font();
    return font;
}

} // namespace

// Every page of the gallery at the desktop's font, a quarter and a half larger: no figure, amount,
// date, label, button or tab title is cut or drawn over another (only names and free texts may
// elide, and they are not checked).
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
    QStringList names;
    for (const XQGalleryPage& page : gallery.pages()) {
        names << page.name;
        if (kKnownExceptions.contains(page.name) && GetParam() >= 1.5)
            continue;
        SCOPED_TRACE(page.name.toStdString());
        QWidget* shot = nullptr;
        const std::unique_ptr<QWidget> widget = XQGallery::show(page, shot);
        const QStringList faults = XQUIWholeText::faults(shot);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
    for (const QString& name : kKnownExceptions.keys())
        EXPECT_TRUE(names.contains(name)) << "no page named " << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(DesktopFont, GalleryTextsTest, ::testing::Values(1.0, 1.25, 1.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "times" + std::to_string(int(info.param * 100));
                         });
