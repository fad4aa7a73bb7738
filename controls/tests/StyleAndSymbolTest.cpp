#include "TestSupport.h"
#include "XQBinding.h"
#include "XQSymbol.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

QImage iconImage(const QIcon& icon, int side = 24) {
    return icon.pixmap(QSize(side, side)).toImage();
}

} // namespace

class StyleTest : public ControlTest {};

TEST_F(StyleTest, TextStylesFollowTheApplicationFont) {
    const QFont saved = QApplication::font();
    QFont base = saved;
    base.setPointSizeF(13);
    QApplication::setFont(base);
    EXPECT_DOUBLE_EQ(XQUIStyle::font(XQUITextStyle::body).pointSizeF(), 13);
    EXPECT_DOUBLE_EQ(XQUIStyle::font(XQUITextStyle::caption).pointSizeF(), 10);
    EXPECT_DOUBLE_EQ(XQUIStyle::font(XQUITextStyle::title).pointSizeF(), 22);
    EXPECT_LT(XQUIStyle::font(XQUITextStyle::caption2).pointSizeF(), 10);
    EXPECT_GT(XQUIStyle::font(XQUITextStyle::headline).weight(), QFont::Normal);
    base.setPointSizeF(26);
    QApplication::setFont(base);
    EXPECT_DOUBLE_EQ(XQUIStyle::font(XQUITextStyle::caption).pointSizeF(), 20);
    QApplication::setFont(saved);
}

// At the platform's default font (9 points on a desktop of 96 dpi) the small styles and the
// fixed sizes of the window would shrink to capitals about 4 to 6 px high by their proportions
// alone; the readable minimum (9 px at that font) keeps their capitals at 6.5 px or more.
TEST_F(StyleTest, SmallTextsStayReadableAtThePlatformDefaultFont) {
    const QFont saved = QApplication::font();
    QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const struct {
        const char* name;
        QFont font;
    } cases[] = {
        {"callout", XQUIStyle::font(XQUITextStyle::callout)},
        {"subheadline", XQUIStyle::font(XQUITextStyle::subheadline)},
        {"footnote", XQUIStyle::font(XQUITextStyle::footnote)},
        {"caption", XQUIStyle::font(XQUITextStyle::caption)},
        {"caption2", XQUIStyle::font(XQUITextStyle::caption2)},
        {"system 9", XQUIStyle::systemFont(9)},
        {"system 11 bold", XQUIStyle::systemFont(11, QFont::Bold)},
    };
    const QFontMetricsF body(XQUIStyle::font(XQUITextStyle::body));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QFontMetricsF metrics(c.font);
        EXPECT_GE(metrics.capHeight(), 6.5);
        EXPECT_LE(metrics.height(), body.height());
    }
    // Still a step below the body, and the smallest no larger than the caption.
    EXPECT_LT(XQUIStyle::font(XQUITextStyle::caption).pointSizeF(),
              XQUIStyle::font(XQUITextStyle::body).pointSizeF());
    EXPECT_LE(XQUIStyle::font(XQUITextStyle::caption2).pointSizeF(),
              XQUIStyle::font(XQUITextStyle::caption).pointSizeF());
    // A font set in pixels gets the same floor.
    QFont pixels = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    pixels.setPixelSize(12);
    QApplication::setFont(pixels);
    EXPECT_GE(QFontMetricsF(XQUIStyle::font(XQUITextStyle::caption2)).capHeight(), 6.5);
    QApplication::setFont(saved);
}

namespace {

// A font the style gives, the size in points of a 13-point body its screen text is named with, and
// its weight.
struct NamedText {
    const char* text;
    std::function<QFont()> font;
    qreal points;
    QFont::Weight weight;
};

std::vector<NamedText> screenTexts() {
    const auto fixed = [](XQUIFixedTextStyle s) { return [s] { return XQUIStyle::font(s); }; };
    const auto named = [](XQUITextStyle s, QFont::Weight w = QFont::Normal) {
        return [s, w] { return XQUIStyle::font(s, w); };
    };
    return {
        {"product row: name", fixed(XQUIFixedTextStyle::rowTitle), 12, QFont::Medium},
        {"product row: sales count and stock", fixed(XQUIFixedTextStyle::rowFigure), 10, QFont::Bold},
        {"product header: counter value", fixed(XQUIFixedTextStyle::figure), 11, QFont::Bold},
        {"product header: ORDERS, ITEMS, STOCK", fixed(XQUIFixedTextStyle::counterCaption), 7,
         QFont::DemiBold},
        {"product header: SALES TARGET", fixed(XQUIFixedTextStyle::fieldCaption), 8, QFont::Bold},
        {"product header: ring percent", fixed(XQUIFixedTextStyle::ringFigure), 8, QFont::Bold},
        {"product header: gross revenue", fixed(XQUIFixedTextStyle::largeFigure), 18, QFont::Bold},
        {"product header: net line", fixed(XQUIFixedTextStyle::secondaryFigure), 11, QFont::Medium},
        {"order list: column titles", fixed(XQUIFixedTextStyle::columnTitle), 10, QFont::Bold},
        {"order list: corner Loading...", fixed(XQUIFixedTextStyle::smallLabel), 9, QFont::Normal},
        {"order card: customer", named(XQUITextStyle::body, QFont::Bold), 13, QFont::Bold},
        {"order card: date, total and net", named(XQUITextStyle::callout), 12, QFont::Normal},
        {"order card: net share", fixed(XQUIFixedTextStyle::figureShare), 8, QFont::Normal},
        {"order card: payment method and address", named(XQUITextStyle::caption), 10, QFont::Normal},
        {"analytics card: header", fixed(XQUIFixedTextStyle::cardHeader), 8, QFont::Bold},
        {"analytics card: value", fixed(XQUIFixedTextStyle::cardValue), 11, QFont::DemiBold},
        {"sales chart: title", named(XQUITextStyle::caption, QFont::Bold), 10, QFont::Bold},
        {"sales chart: axis labels and average", fixed(XQUIFixedTextStyle::chartLabel), 8, QFont::Normal},
        {"launch date: LAUNCH DATE", fixed(XQUIFixedTextStyle::fieldCaption), 8, QFont::Bold},
        {"sidebar: STORES", [] { return XQUIStyle::systemFont(11, QFont::Bold); }, 11, QFont::Bold},
        {"shop row: title", [] { return XQUIStyle::systemFont(12, QFont::Medium); }, 12, QFont::Medium},
        {"shop row: host", [] { return XQUIStyle::systemFont(9); }, 9, QFont::Normal},
        {"coupon detail: Copied!", [] { return XQUIStyle::systemFont(14, QFont::DemiBold); }, 14,
         QFont::DemiBold},
        {"empty state: No Store Selected", named(XQUITextStyle::title3, QFont::Bold), 15, QFont::Bold},
        {"dashboard: Dashboard", named(XQUITextStyle::caption), 10, QFont::Normal},
        {"product editor: title", named(XQUITextStyle::title2, QFont::Bold), 17, QFont::Bold},
    };
}

// The one scale: the size times the application font over 13, and a text smaller than the body
// never under the readable minimum (nor over the application font itself).
qreal onTheScale(qreal points, qreal applicationPoints) {
    const qreal size = points * applicationPoints / 13.0;
    if (points >= 13)
        return size;
    return std::max(size, std::min(applicationPoints, XQUIStyle::readableMinimumPointSize()));
}

} // namespace

// Every size a screen names, fixed or a named style, is drawn through one scale, so the texts keep
// their order at every application font: a larger named size is never drawn smaller, and two
// different sizes are drawn alike only where both sit on the readable minimum.
TEST_F(StyleTest, EveryScreenTextIsDrawnAtItsSizeOnTheOneScale) {
    const QFont saved = QApplication::font();
    const auto texts = screenTexts();
    for (const qreal application : {9.0, 10.0, 11.0, 13.0, 16.0}) {
        SCOPED_TRACE(application);
        QFont base = saved;
        base.setPointSizeF(application);
        QApplication::setFont(base);
        const qreal floor = std::min(application, XQUIStyle::readableMinimumPointSize());
        for (const NamedText& t : texts) {
            SCOPED_TRACE(t.text);
            const QFont f = t.font();
            EXPECT_NEAR(f.pointSizeF(), onTheScale(t.points, application), 1e-9);
            EXPECT_GE(f.pointSizeF(), floor - 1e-9);
            EXPECT_EQ(f.weight(), t.weight);
        }
        for (const NamedText& larger : texts)
            for (const NamedText& smaller : texts) {
                if (larger.points <= smaller.points)
                    continue;
                SCOPED_TRACE(std::string(larger.text) + " over " + smaller.text);
                const qreal big = larger.font().pointSizeF();
                const qreal small = smaller.font().pointSizeF();
                EXPECT_GE(big, small);
                if (big == small) {
                    EXPECT_NEAR(big, floor, 1e-9) << "equal sizes off the readable minimum";
                }
            }
    }
    QApplication::setFont(saved);
}

// At the desktop's own default font, the texts a screen sets apart by size are drawn apart: a
// value larger than its header, a row's name larger than its figures, column titles smaller than
// the cards' texts under them.
TEST_F(StyleTest, TextsSetApartBySizeStayApartAtTheDefaultFont) {
    const QFont saved = QApplication::font();
    QFont base = saved;
    base.setPointSizeF(9.0);
    QApplication::setFont(base);
    const struct {
        const char* pair;
        XQUIFixedTextStyle smaller;
        QFont larger;
    } pairs[] = {
        {"analytics card header under its value", XQUIFixedTextStyle::cardHeader,
         XQUIStyle::font(XQUIFixedTextStyle::cardValue)},
        {"product row figures under its name", XQUIFixedTextStyle::rowFigure,
         XQUIStyle::font(XQUIFixedTextStyle::rowTitle)},
        {"SALES TARGET under the net line", XQUIFixedTextStyle::fieldCaption,
         XQUIStyle::font(XQUIFixedTextStyle::secondaryFigure)},
        {"column titles under the order card's texts", XQUIFixedTextStyle::columnTitle,
         XQUIStyle::font(XQUITextStyle::callout)},
        {"the net line under the gross revenue", XQUIFixedTextStyle::secondaryFigure,
         XQUIStyle::font(XQUIFixedTextStyle::largeFigure)},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.pair);
        const qreal small = XQUIStyle::font(p.smaller).pointSizeF();
        EXPECT_GE(p.larger.pointSizeF() - small, 0.5);
        EXPECT_GE(small, XQUIStyle::readableMinimumPointSize() - 1e-9);
    }
    QApplication::setFont(saved);
}

TEST_F(StyleTest, DarkAppearanceUsesFusionAndDarkSemanticColours) {
    EXPECT_EQ(qApp->style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_TRUE(XQUIStyle::isDark());
    EXPECT_GT(XQUIStyle::color(XQUIColor::primary).lightnessF(), 0.8);
    EXPECT_LT(XQUIStyle::color(XQUIColor::controlBackground).lightnessF(), 0.2);
    EXPECT_LT(XQUIStyle::color(XQUIColor::secondary).alphaF(), 1.0);
    EXPECT_EQ(XQUIStyle::color(XQUIColor::clear).alpha(), 0);
    EXPECT_NEAR(XQUIStyle::color(XQUIColor::accent, 0.15).alphaF(), 0.15, 0.01);
}

TEST_F(StyleTest, SameTextIsExactButCanonical) {
    EXPECT_TRUE(XQUISameText(QStringLiteral("café"), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(XQUISameText(QStringLiteral("Sale"), QStringLiteral("sale")));
    EXPECT_FALSE(XQUISameText(QStringLiteral("a "), QStringLiteral("a")));
}

// The desktop's switch for animations is read from the settings KDE and GTK keep in the user's
// configuration folder; a file that says nothing, or is no regular file, leaves them on.
TEST_F(StyleTest, AnimationsFollowTheDesktopsSwitch) {
    const struct {
        const char* name;
        const char* file;
        const char* text; // nullptr: a named pipe in the file's place
        bool off;
    } cases[] = {
        {"nothing said", nullptr, "", false},
        {"KDE's instant animation speed", "kdeglobals", "[KDE]\nAnimationDurationFactor=0\n", true},
        {"KDE's slower animations", "kdeglobals", "[KDE]\nAnimationDurationFactor=2\n", false},
        {"GTK 3 without animations", "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n",
         true},
        {"GTK 4 without animations", "gtk-4.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n", true},
        {"GTK with animations", "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=true\n", false},
        {"a named pipe in kdeglobals' place", "kdeglobals", nullptr, false},
    };
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        if (c.file) {
            const QString path = config.filePath(QString::fromLatin1(c.file));
            QDir().mkpath(QFileInfo(path).path());
            if (c.text) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(c.text);
            } else {
                ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            }
        }
        XQUIStyle::readDesktopAnimations();
        EXPECT_EQ(XQUIStyle::desktopAnimationsOff(), c.off);
        XQUIStyle::setAnimationsEnabled(true);
        EXPECT_EQ(XQUIStyle::animationsEnabled(), !c.off);
    }
    qputenv("XDG_CONFIG_HOME", savedConfig);
    XQUIStyle::readDesktopAnimations();
    EXPECT_TRUE(XQUIStyle::animationsEnabled());
}

TEST(BindingTest, ReadsAndWritesThroughItsTarget) {
    struct Coupon {
        QString code;
    } coupon{QStringLiteral("SUMMER")};
    auto code = XQBinding<QString>::member(&coupon, &Coupon::code);
    EXPECT_EQ(code.get(), QStringLiteral("SUMMER"));
    code.set(QStringLiteral("WINTER"));
    EXPECT_EQ(coupon.code, QStringLiteral("WINTER"));
    auto copy = code; // copies share the target
    copy.set(QStringLiteral("AUTUMN"));
    EXPECT_EQ(code.get(), QStringLiteral("AUTUMN"));
    auto held = XQBinding<int>::holding(3);
    auto heldCopy = held;
    heldCopy.set(4);
    EXPECT_EQ(held.get(), 4);
    EXPECT_FALSE(XQBinding<int>().isValid());
    EXPECT_EQ(XQBinding<int>().get(), 0);
}

class SymbolTest : public ControlTest {};

TEST_F(SymbolTest, EveryRegisteredNameDrawsAGlyph) {
    for (const QString& name : XQSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = XQSymbol::icon(name);
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(hasVisiblePixels(iconImage(icon)));
    }
}

TEST_F(SymbolTest, DrawingsStandInWhenTheThemeIsMissing) {
    const QString saved = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    for (const QString& name : XQSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(XQSymbol::usesThemeIcon(name));
        EXPECT_TRUE(hasVisiblePixels(iconImage(XQSymbol::icon(name))));
    }
    QIcon::setThemeName(saved);
}

TEST_F(SymbolTest, ThemeIconsAreTintedToTheTextColour) {
    if (!XQSymbol::usesThemeIcon(QStringLiteral("magnifyingglass")))
        GTEST_SKIP() << "the Adwaita icon theme is not installed";
    const QImage image = iconImage(XQSymbol::icon(QStringLiteral("magnifyingglass"), Qt::red), 32);
    bool sawRed = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                EXPECT_EQ(c, QColor(Qt::red));
                sawRed = true;
            }
        }
    EXPECT_TRUE(sawRed);
}

TEST_F(SymbolTest, UnknownNameGivesAPlaceholderNotANullIcon) {
    EXPECT_FALSE(XQSymbol::isRegistered(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(hasVisiblePixels(iconImage(XQSymbol::icon(QStringLiteral("no.such.symbol")))));
}

// Every symbol name written in the project's sources is one the registry knows.
TEST_F(SymbolTest, EveryNameUsedInTheSourcesIsRegistered) {
    const QRegularExpression use(QStringLiteral(R"(XQSymbol::icon\(\s*(?:QStringLiteral\(\s*)?"([^"]+)\")"));
    // A capsule button's symbol given as a literal second argument.
    const QRegularExpression capsule(QStringLiteral(
        R"(XQUICapsuleButton\(\s*[^,;()]*(?:\([^()]*\))?\s*,\s*(?:QStringLiteral\(\s*)?"([a-z0-9.]+)\")"));
    QStringList used;
    QDirIterator it(QStringLiteral(XQ_SOURCE_ROOT), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Build trees hold generated copies; only the project's own folders count.
        const QString relative = QDir(QStringLiteral(XQ_SOURCE_ROOT)).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("build")) || relative.startsWith(QLatin1Char('.')))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (const QRegularExpression* re : {&use, &capsule}) {
            for (auto m = re->globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (name != QLatin1String("no.such.symbol"))
                    used << name;
            }
        }
    }
    used.removeDuplicates();
    EXPECT_GE(used.size(), 8) << "the scan found too few uses to be looking at the sources";
    for (const QString& name : used)
        EXPECT_TRUE(XQSymbol::isRegistered(name)) << name.toStdString();
}

// A label inside a list or on a button draws with the Text or ButtonText role, not WindowText:
// a colour given through the style reaches it whatever its parent is.
TEST_F(StyleTest, ATextColourReachesALabelOnEveryBacking) {
    const QPalette::ColorRole backings[] = {QPalette::Window, QPalette::Base, QPalette::Button};
    for (const QPalette::ColorRole backing : backings) {
        SCOPED_TRACE(int(backing));
        QWidget parent;
        parent.setBackgroundRole(backing);
        auto* label = new QLabel(QStringLiteral("host.example"), &parent);
        const QColor secondary = XQUIStyle::color(XQUIColor::secondary, label);
        XQUIStyle::setTextColor(label, secondary);
        EXPECT_EQ(label->palette().color(label->foregroundRole()), secondary);
    }
}
