#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariantAnimation>
#include <functional>

class QApplication;
class QWidget;

// The text styles of the controls. Sizes derive from the application font (the body style);
// this table is the one place that maps a style to a size.
enum class XQUITextStyle {
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

// The texts of the dense product screens that carry a size of their own rather than a named
// style: their figures and captions sit in frames of fixed widths. Each role is given in points
// of a 13-point body and goes through the same scale as the named styles (see `systemFont`), so
// the sizes keep their order at every application font. This table is the one place that maps
// such a role to its size and weight.
enum class XQUIFixedTextStyle {
    largeFigure,     // a headline amount (the revenue): 18, bold
    figure,          // a counter's value: 11, bold
    rowTitle,        // a list row's name over its figures: 12, medium
    rowFigure,       // a list row's small figure (a sales count; its stock in regular weight): 10, bold
    secondaryFigure, // the line under a headline amount (the net revenue): 11, medium
    columnTitle,     // a column title over a list: 10, bold
    smallLabel,      // a small status text (the order list's corner "Loading..."): 9
    fieldCaption,    // a caption in capitals beside a field ("SALES TARGET", "LAUNCH DATE"): 8, bold
    counterCaption,  // a counter's title in capitals: 7, semibold
    ringFigure,      // a percentage inside a small progress ring: 8, bold
    cardHeader,      // a summary card's title in capitals: 8, bold
    cardValue,       // a summary card's value: 11, semibold
    figureShare,     // the share in per cent after an amount: 8
    chartLabel,      // a chart's axis labels and its average's label: 8
};

// The semantic colours the controls draw with. `success` (a done action, such as a copy) and
// `destructive` (a delete, a failure) are the platform's green and red. `onAccent` is the text
// and symbol colour on an accent fill (a selected row, a toggled button). `blue` to `purple` are
// the platform's standard named colours (charts, cards, counters, a cancelled order), and
// `yellow`, `mint` and `pink` those of the colour palette; like `success` and `destructive` they
// are brighter on the dark appearance.
enum class XQUIColor {
    accent,
    primary,
    secondary,
    gray,
    clear,
    controlBackground,
    success,
    destructive,
    onAccent,
    white,
    black,
    blue,
    green,
    orange,
    red,
    purple,
    yellow,
    mint,
    pink
};

namespace XQUIStyle {

QFont font(XQUITextStyle style, const QWidget* widget = nullptr);
QFont font(XQUITextStyle style, QFont::Weight weight, const QWidget* widget = nullptr);
// The one scale of every size a screen names. A size is given in points of a 13-point body (a
// label set "at 9 points" there) and drawn at that size times the application font's size over
// 13; a size below the body never goes under the readable minimum (nor above the application
// font's own size when that is smaller still). The named styles and the fixed roles go through it.
qreal scaledPoints(qreal points, const QWidget* widget = nullptr);
// The system font at a size given in the points of a 13-point body, through `scaledPoints`.
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal, const QWidget* widget = nullptr);
// `font` at `factor` of its size: a large text (a coupon's code) that gives way in size before it
// takes more lines.
QFont shrunkFont(const QFont& font, qreal factor);
// The platform's fixed-pitch font at the size `systemFont` gives for `points`.
QFont monospacedFont(qreal points, const QWidget* widget = nullptr);
QFont font(XQUIFixedTextStyle style, const QWidget* widget = nullptr);
// The size in points of a 13-point body and the weight a fixed role is named with.
qreal designPoints(XQUIFixedTextStyle style);
QFont::Weight designWeight(XQUIFixedTextStyle style);
// The size in points of a 13-point body a named style stands for (body 13, caption 10, ...).
qreal designPoints(XQUITextStyle style);
// The smallest size any style reaches, in points: three quarters of the platform's default font,
// which the desktop itself uses for its ordinary text. Scaling the small styles down from a
// body of 9 or 10 points by their usual proportions would leave capitals about 4 to 6 px high.
qreal readableMinimumPointSize();

// Colours are read from the widget's palette (the application palette without a widget), so a
// change of appearance recolours everything at the next paint.
QColor color(XQUIColor which, const QWidget* widget = nullptr);
QColor color(XQUIColor which, qreal opacity, const QWidget* widget = nullptr);
// The colour as drawn with the given palette (an appearance: darkPalette() for the dark one).
QColor color(XQUIColor which, const QPalette& palette);
bool isDark(const QWidget* widget = nullptr);
// Gives a label (or a button's text) the colour through its palette.
void setTextColor(QWidget* widget, const QColor& color);

// The fill of a bar or a card accent: the colour, a little lighter at the top.
QColor gradientTop(const QColor& color);

QColor withOpacity(QColor c, qreal opacity);
// Adds the amount to each RGB component, as a brightness effect does, keeping the alpha.
QColor adjustBrightness(const QColor& c, qreal amount);

QPalette darkPalette();
// Fusion style, the dark palette and the icon theme; the application calls this at start-up.
void applyDarkAppearance(QApplication& app);

// Animations run at their durations unless turned off: by the application (the gallery and tests
// render end states) or by the desktop (see readDesktopAnimations). Every transition asks this.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();
// Reads whether the desktop turned its animations off, from the settings it keeps for Qt and GTK
// programs in the user's configuration folder: KDE's animation speed set to instant
// ("AnimationDurationFactor=0" in kdeglobals) or "gtk-enable-animations" off in gtk-3.0's or
// gtk-4.0's settings.ini. Done at start-up (applyDarkAppearance); on when nothing says otherwise.
void readDesktopAnimations();
bool desktopAnimationsOff();

struct Motion {
    int durationMs = 0;
    QEasingCurve curve;
};
// A spring of the given response (seconds) and damping fraction, approximated by an overshooting
// ease-out that settles in about the time a real spring takes to come to rest.
Motion spring(double response, double dampingFraction);
Motion easeOut(double seconds);
Motion easeInOut(double seconds);
// What a change without a named curve animates with: an ease-in-out of 0.35 s.
Motion defaultAnimation();

// The single place where a label text is elided to one line.
QString elided(const QString& text, const QFont& font, int width);

} // namespace XQUIStyle

// A number that moves towards its target with a given motion and asks for a repaint on every
// step. The target is what a state means (hovered: 1.02); the value is what is drawn now.
class XQUIAnimatedValue : public QObject {
    Q_OBJECT
public:
    XQUIAnimatedValue(qreal initial, std::function<void()> onStep, QObject* parent);
    void animateTo(qreal target, const XQUIStyle::Motion& motion);
    void jumpTo(qreal target);
    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    // The motion under way (tests drive its time).
    QVariantAnimation* animation() { return &m_animation; }
    const QVariantAnimation* animation() const { return &m_animation; }

signals:
    // The value has reached its target: at the end of a motion, or at once on a jump.
    void arrived();

private:
    qreal m_value;
    qreal m_target;
    std::function<void()> m_onStep;
    QVariantAnimation m_animation;
};

// Text equality of tags and options: exact and case-sensitive, with canonically equivalent
// Unicode texts (precomposed and decomposed accents) equal.
bool XQUISameText(const QString& a, const QString& b);
