/*
 * Turns named text styles, colours and motions into the fonts, colours, durations and curves that
 * widgets use. Named text styles pass through sized(), which scales a size meant for a 13-point
 * body to the application font and keeps small text readable. Colours come from a palette or from
 * fixed light and dark variants, chosen by the lightness of the window colour. Two flags shared by
 * the whole process, the program's and the desktop's, must both allow animations;
 * XQUIAnimatedValue asks them whenever it sets off for a new target.
 */
#include "XQUIStyle.h"

#include "XQSymbol.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace XQUIStyle {

namespace {

bool g_animationsEnabled = true;
// The desktop's own switch, read at start-up (readDesktopAnimations).
bool g_desktopAnimationsOff = false;

// A default font of 9 points (12 px) gives the smallest texts 9 px, whose capitals are about 6.5 px
// high: small captions stay readable, and the sizes from 10 points of a 13-point body up keep
// their proportions at the default font instead of all sitting on the minimum.
constexpr double kReadableFraction = 0.75;

// The size of the body in the points the screens name their sizes in.
constexpr double kBodyPoints = 13.0;

// Asks for the font the application holds for the widget's class, not the widget's own font, so a
// scaled font already set on the widget is not scaled again.
QFont applicationFont(const QWidget* widget) {
    return widget ? QApplication::font(widget) : QApplication::font();
}

// `points` (of a 13-point body) on a body of `body` units, never under `floor` units for a text
// smaller than the body, nor above the body itself by that floor.
double onScale(double points, double body, double floor) {
    const double size = body * points / kBodyPoints;
    if (points >= kBodyPoints)
        return size;
    // With a body of 9 points and a floor of 6.75, 7 design points would come to 4.85 and are
    // raised to 6.75, while 10 come to 6.92 and stay. With a body of 6 the floor gives way to 6,
    // so a caption is not larger than the body text.
    return std::max(size, std::min(body, floor));
}

// The application font at `points` of the one scale; a font sized in pixels stays in pixels.
QFont sized(QFont f, double points) {
    if (f.pointSizeF() > 0) {
        f.setPointSizeF(std::max(1.0, onScale(points, f.pointSizeF(), readableMinimumPointSize())));
    } else if (f.pixelSize() > 0) {
        // The minimum comes in points, so it is turned into pixels at 96 to the inch: 6.75 points
        // are 9 pixels.
        const double size = onScale(points, f.pixelSize(), readableMinimumPointSize() * 96.0 / 72.0);
        f.setPixelSize(std::max(1, int(std::lround(size))));
    }
    return f;
}

} // namespace

qreal designPoints(XQUITextStyle style) {
    // The desktop text styles of a 13-point body.
    switch (style) {
    case XQUITextStyle::title:
        return 22;
    case XQUITextStyle::title2:
        return 17;
    case XQUITextStyle::title3:
        return 15;
    case XQUITextStyle::headline:
    case XQUITextStyle::body:
        return 13;
    case XQUITextStyle::callout:
        return 12;
    case XQUITextStyle::subheadline:
        return 11;
    case XQUITextStyle::footnote:
    case XQUITextStyle::caption:
        return 10;
    case XQUITextStyle::caption2:
        return 9.5;
    }
    return kBodyPoints;
}

qreal designPoints(XQUIFixedTextStyle style) {
    switch (style) {
    case XQUIFixedTextStyle::largeFigure:
        return 18;
    case XQUIFixedTextStyle::rowTitle:
        return 12;
    case XQUIFixedTextStyle::figure:
    case XQUIFixedTextStyle::secondaryFigure:
    case XQUIFixedTextStyle::cardValue:
        return 11;
    case XQUIFixedTextStyle::rowFigure:
    case XQUIFixedTextStyle::columnTitle:
        return 10;
    case XQUIFixedTextStyle::smallLabel:
        return 9;
    case XQUIFixedTextStyle::fieldCaption:
    case XQUIFixedTextStyle::ringFigure:
    case XQUIFixedTextStyle::cardHeader:
    case XQUIFixedTextStyle::figureShare:
    case XQUIFixedTextStyle::chartLabel:
        return 8;
    case XQUIFixedTextStyle::counterCaption:
        return 7;
    }
    return kBodyPoints;
}

QFont::Weight designWeight(XQUIFixedTextStyle style) {
    switch (style) {
    case XQUIFixedTextStyle::largeFigure:
    case XQUIFixedTextStyle::figure:
    case XQUIFixedTextStyle::rowFigure:
    case XQUIFixedTextStyle::columnTitle:
    case XQUIFixedTextStyle::fieldCaption:
    case XQUIFixedTextStyle::ringFigure:
    case XQUIFixedTextStyle::cardHeader:
        return QFont::Bold;
    case XQUIFixedTextStyle::counterCaption:
    case XQUIFixedTextStyle::cardValue:
        return QFont::DemiBold;
    case XQUIFixedTextStyle::rowTitle:
    case XQUIFixedTextStyle::secondaryFigure:
        return QFont::Medium;
    case XQUIFixedTextStyle::smallLabel:
    case XQUIFixedTextStyle::figureShare:
    case XQUIFixedTextStyle::chartLabel:
        return QFont::Normal;
    }
    return QFont::Normal;
}

QFont font(XQUITextStyle style, const QWidget* widget) {
    QFont f = sized(applicationFont(widget), designPoints(style));
    if (style == XQUITextStyle::headline)
        f.setWeight(QFont::DemiBold);
    return f;
}

QFont font(XQUIFixedTextStyle style, const QWidget* widget) {
    return systemFont(designPoints(style), designWeight(style), widget);
}

qreal scaledPoints(qreal points, const QWidget* widget) {
    const QFont f = sized(applicationFont(widget), points);
    return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / 96.0;
}

QFont systemFont(qreal points, QFont::Weight weight, const QWidget* widget) {
    QFont f = sized(applicationFont(widget), points);
    f.setWeight(weight);
    return f;
}

// Unlike sized(), this applies no readable minimum; the caller's factor decides alone. Pixel sizes
// are cut down rather than rounded, 12 at 0.7 giving 8, and stop at 1 because Qt refuses a pixel
// size of zero.
QFont shrunkFont(const QFont& font, qreal factor) {
    QFont shrunk = font;
    if (font.pointSizeF() > 0)
        shrunk.setPointSizeF(font.pointSizeF() * factor);
    else
        shrunk.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
    return shrunk;
}

QFont monospacedFont(qreal points, const QWidget* widget) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Just the size is taken from the application font, in whichever unit it uses, so that
    // fixed-width text matches the text beside it; the family stays the desktop's fixed one.
    const QFont sized = systemFont(points, QFont::Normal, widget);
    if (sized.pointSizeF() > 0)
        mono.setPointSizeF(sized.pointSizeF());
    else
        mono.setPixelSize(sized.pixelSize());
    return mono;
}

qreal readableMinimumPointSize() {
    // The desktop's general font is read, not the application's, so a larger application font does
    // not raise the minimum. A platform that reports no size counts as 9 points, which gives 6.75.
    const QFont platform = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    qreal points = platform.pointSizeF();
    if (points <= 0 && platform.pixelSize() > 0)
        points = platform.pixelSize() * 72.0 / 96.0;
    if (points <= 0)
        points = 9.0;
    return points * kReadableFraction;
}

QFont font(XQUITextStyle style, QFont::Weight weight, const QWidget* widget) {
    QFont f = font(style, widget);
    f.setWeight(weight);
    return f;
}

QColor color(XQUIColor which, const QWidget* widget) {
    return color(which, widget ? widget->palette() : QApplication::palette());
}

QColor color(XQUIColor which, const QPalette& pal) {
    // Judged from the palette passed in, so a widget with a palette of its own gets the variants
    // that suit it. The window colour of darkPalette(), 0x2B in each channel, has a lightness of
    // about 0.17 and counts as dark.
    const bool dark = pal.color(QPalette::Window).lightnessF() < 0.5;
    switch (which) {
    case XQUIColor::accent:
        // The active group is named because a palette otherwise answers for its current group, and
        // the colour could change when the window loses activation or the widget is disabled.
        return pal.color(QPalette::Active, QPalette::Highlight);
    case XQUIColor::primary:
        return pal.color(QPalette::Active, QPalette::WindowText);
    case XQUIColor::secondary:
        return withOpacity(pal.color(QPalette::Active, QPalette::WindowText), 0.55);
    case XQUIColor::gray:
        return QColor(0x8E, 0x8E, 0x93);
    case XQUIColor::clear:
        return QColor(0, 0, 0, 0);
    case XQUIColor::controlBackground:
        return pal.color(QPalette::Active, QPalette::Base);
    case XQUIColor::onAccent:
    case XQUIColor::white:
        return QColor(0xFF, 0xFF, 0xFF);
    case XQUIColor::black:
        return QColor(0, 0, 0);
    case XQUIColor::blue:
        return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case XQUIColor::success:
    case XQUIColor::green:
        return dark ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xCD, 0x41);
    case XQUIColor::orange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case XQUIColor::destructive:
    case XQUIColor::red:
        return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case XQUIColor::purple:
        return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
    case XQUIColor::yellow:
        return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    case XQUIColor::mint:
        return dark ? QColor(0x63, 0xE6, 0xE2) : QColor(0x00, 0xC7, 0xBE);
    case XQUIColor::pink:
        return dark ? QColor(0xFF, 0x37, 0x5F) : QColor(0xFF, 0x2D, 0x55);
    }
    return {};
}

QColor color(XQUIColor which, qreal opacity, const QWidget* widget) {
    return withOpacity(color(which, widget), opacity);
}

// Uses the same threshold as color(). The two have to change together, or a widget could be called
// dark here and still be given the light variants there.
bool isDark(const QWidget* widget) {
    const QPalette pal = widget ? widget->palette() : QApplication::palette();
    return pal.color(QPalette::Window).lightnessF() < 0.5;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    // Labels, text fields and buttons read different roles, hence three. Without a group,
    // setColor() writes them all, so disabled text takes this colour too.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}

QColor gradientTop(const QColor& color) {
    return adjustBrightness(color, 0.12);
}

QColor withOpacity(QColor c, qreal opacity) {
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QColor adjustBrightness(const QColor& c, qreal amount) {
    const QColor rgb = c.toRgb();
    // The amount is added to each channel, not scaled. Adding 0.12, about 31 steps of 255, to
    // 0x0A84FF takes red from 10 to 41 and green from 132 to 163, while blue is already full and
    // stays, so the colour also turns paler.
    auto shift = [amount](float v) { return float(std::clamp(double(v) + amount, 0.0, 1.0)); };
    return QColor::fromRgbF(shift(rgb.redF()), shift(rgb.greenF()), shift(rgb.blueF()), rgb.alphaF());
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2B, 0x2B, 0x2B);
    const QColor base(0x1E, 0x1E, 0x1E);
    const QColor text(0xEB, 0xEB, 0xEB);
    const QColor accent(0x0A, 0x84, 0xFF);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xEB, 0xEB, 0xEB, 0x60));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.lighter(130));
    // Must follow the calls above: those name no group and write the disabled colours as well,
    // which would overwrite these.
    const QColor disabledText(0x80, 0x80, 0x80);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return p;
}

void applyDarkAppearance(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setPalette(darkPalette());
    XQSymbol::useIconTheme();
    readDesktopAnimations();
}

void setAnimationsEnabled(bool enabled) {
    g_animationsEnabled = enabled;
}
bool animationsEnabled() {
    return g_animationsEnabled && !g_desktopAnimationsOff;
}

namespace {
// One value of a small settings file of the desktop's; nothing when the file is not a regular
// file of a settings file's size (a named pipe would hold the window's thread).
QVariant desktopSetting(const QString& file, const QString& key) {
    const QFileInfo info(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
                         file);
    if (!info.isFile() || info.size() > 1024 * 1024)
        return {};
    return QSettings(info.filePath(), QSettings::IniFormat).value(key);
}
bool isOff(const QVariant& value) {
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("false") || text == QLatin1String("0");
}
} // namespace

void readDesktopAnimations() {
    const QVariant factor =
        desktopSetting(QStringLiteral("kdeglobals"), QStringLiteral("KDE/AnimationDurationFactor"));
    bool number = false;
    const double kdeFactor = factor.toString().toDouble(&number);
    // Any one of the three files is enough, and the flag is assigned afresh, so another call can
    // also clear it. A factor of 0 turns animations off; 0.5 leaves them on at their full length,
    // and a missing or unreadable factor is ignored.
    g_desktopAnimationsOff = (number && kdeFactor <= 0.0) ||
                             isOff(desktopSetting(QStringLiteral("gtk-3.0/settings.ini"),
                                                  QStringLiteral("Settings/gtk-enable-animations"))) ||
                             isOff(desktopSetting(QStringLiteral("gtk-4.0/settings.ini"),
                                                  QStringLiteral("Settings/gtk-enable-animations")));
}
bool desktopAnimationsOff() {
    return g_desktopAnimationsOff;
}

Motion spring(double response, double dampingFraction) {
    // A damped spring settles after a few periods; less damping overshoots more and settles later.
    const double damping = std::clamp(dampingFraction, 0.1, 1.0);
    Motion m;
    // A response of 0.2 s with a damping of 0.75 gives 200 × 1.5 = 300 ms and an overshoot of
    // 0.625. Full damping gives 200 ms and no overshoot, where OutBack becomes a plain cubic ease.
    m.durationMs = int(std::lround(response * 1000.0 * (1.0 + (1.0 - damping) * 2.0)));
    m.curve = QEasingCurve(QEasingCurve::OutBack);
    m.curve.setOvershoot(float((1.0 - damping) * 2.5));
    return m;
}

Motion easeOut(double seconds) {
    return Motion{int(std::lround(seconds * 1000.0)), QEasingCurve(QEasingCurve::OutCubic)};
}

Motion easeInOut(double seconds) {
    return Motion{int(std::lround(seconds * 1000.0)), QEasingCurve(QEasingCurve::InOutQuad)};
}

Motion defaultAnimation() {
    return easeInOut(0.35);
}

// Tries the text as it is, then without its outer blanks, then cut; the result is empty when not
// even the ellipsis fits.
QString elided(const QString& whole, const QFont& font, int width) {
    const QFontMetrics fm(font);
    // Measured as the widgets are sized (horizontalAdvance; elidedText measures a little wider and
    // would take a letter more off than the room needs): a text that fits is drawn whole, else the
    // longest beginning of whole characters that fits with "…", the ellipsis right after its last
    // letter ("Sofía…", never "Sofía …").
    if (fm.horizontalAdvance(whole) <= width)
        return whole;
    // Too wide: blanks around the text give their room to its letters first.
    const QString text = whole.trimmed();
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QChar ellipsis(0x2026);
    // Holds the index just after each character as a reader sees it, so that a cut cannot part a
    // letter from its combining accent.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary())
        ends.push_back(next);
    const auto cutAt = [&](size_t count) {
        qsizetype end = count ? ends[count - 1] : 0;
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        return text.left(end) + ellipsis;
    };
    // The most characters whose cut fits (widths grow with the characters kept).
    size_t low = 0;
    size_t high = ends.empty() ? 0 : ends.size() - 1;
    while (low < high) {
        // Rounded up so that the range shrinks each time: with 2 and 3 left, rounding down would
        // try 2, and a fit would leave low at 2 forever.
        const size_t middle = (low + high + 1) / 2;
        if (fm.horizontalAdvance(cutAt(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    const QString cut = cutAt(low);
    // The search never measures a cut of no characters, so a bare ellipsis is checked here before
    // it is returned.
    return low > 0 || fm.horizontalAdvance(cut) <= width ? cut : QString();
}

} // namespace XQUIStyle

XQUIAnimatedValue::XQUIAnimatedValue(qreal initial, std::function<void()> onStep, QObject* parent)
    : QObject(parent), m_value(initial), m_target(initial), m_onStep(std::move(onStep)) {
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        if (m_onStep)
            m_onStep();
    });
    // Stopping an animation midway does not emit finished, so a change of target does not report
    // arrival at the one given up.
    connect(&m_animation, &QVariantAnimation::finished, this, &XQUIAnimatedValue::arrived);
}

void XQUIAnimatedValue::animateTo(qreal target, const XQUIStyle::Motion& motion) {
    // Already at rest on the target: no step and no arrival are reported, so a caller cannot count
    // on arrived for such a call. The same target asked for while running starts a fresh run of
    // the full duration.
    if (target == m_target && m_animation.state() != QAbstractAnimation::Running && m_value == target)
        return;
    m_target = target;
    m_animation.stop();
    if (!XQUIStyle::animationsEnabled() || motion.durationMs <= 0) {
        jumpTo(target);
        return;
    }
    // Starts from the value of the moment, so a new target in mid-flight carries on without a
    // jump.
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    m_animation.setDuration(motion.durationMs);
    m_animation.setEasingCurve(motion.curve);
    m_animation.start();
}

// Ends in one step and within the call: the new value is in place before the step function runs,
// and arrived follows even when nothing changed.
void XQUIAnimatedValue::jumpTo(qreal target) {
    m_animation.stop();
    m_target = target;
    m_value = target;
    if (m_onStep)
        m_onStep();
    emit arrived();
}

bool XQUISameText(const QString& a, const QString& b) {
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    // The composed form makes an é of one code point equal to an e with a combining accent. Case
    // and blanks still count.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
