/*
 * Shows a row of round swatches for a bound colour, with an optional label, a swatch for a colour
 * outside the palette and a button that picks one from the screen. A click on a swatch and a
 * finished screen pick both end in choose(), which writes the binding first and then lets
 * showSelection() animate the swatches towards it. The swatches keep no selected flag: each
 * compares its colour with the picker's selection whenever it is asked. After a change to the
 * binding from outside, refresh() brings the row up to date without motion.
 */
#include "XQUIColorPalettePicker.h"

#include "XQSymbol.h"
#include "XQUILabelColumn.h"
#include "XQUIStyle.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

// One round swatch. Palette swatches are buttons; the custom swatch only shows the selection.
class XQUIColorSwatch : public QAbstractButton {
public:
    enum class Kind { palette, custom };
    XQUIColorSwatch(XQUIColorPalettePicker* picker, Kind kind, QColor color, QWidget* parent)
        : QAbstractButton(parent), m_picker(picker), m_kind(kind), m_color(color),
          m_selected(
              0.0, [this] { update(); }, this) {
        // Room for the swatch at its largest plus a pixel on each side for the outline: a diameter
        // of 20 would give 23 + 2 = 25. The widget keeps this size throughout, so growing a swatch
        // does not shift its neighbours.
        const int side = int(std::ceil(picker->swatchDiameter() * kSelectedScale)) + 2;
        setFixedSize(side, side);
        if (kind == Kind::palette) {
            setCursor(Qt::PointingHandCursor);
            setAccessibleName(color.name(QColor::HexArgb));
            connect(this, &QAbstractButton::clicked, this, [this] { m_picker->choose(m_color, 0.2); });
        } else {
            setToolTip(XQUIColorPalettePicker::tr("Custom picked color"));
            setAccessibleName(XQUIColorPalettePicker::tr("Custom picked color"));
            setFocusPolicy(Qt::NoFocus);
            // The custom swatch is only an indicator, so it takes neither clicks nor the keyboard
            // focus.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // Starts in the final state, so nothing animates when the picker is first shown. This
        // reads the picker's selection, which must be initialised before any swatch is made.
        m_selected.jumpTo(isSelected() ? 1.0 : 0.0);
    }
    static constexpr qreal kSelectedScale = 1.15;

    // The custom swatch has no colour of its own and reads the selection each time, so it cannot
    // go stale.
    QColor color() const { return m_kind == Kind::custom ? m_picker->selection() : m_color; }
    // If the palette holds a colour twice, both swatches count as selected.
    bool isSelected() const {
        return m_kind == Kind::custom || XQUIColorPalettePicker::sameColor(m_color, m_picker->selection());
    }
    // Moves the look towards the selection as it is now, with the motion or at once.
    void follow(const std::optional<XQUIStyle::Motion>& motion) {
        // Without a motion the look jumps only if something differs. During a spring the target
        // already matches but the value does not, so a refresh then goes straight to the end.
        const qreal target = isSelected() ? 1.0 : 0.0;
        if (motion)
            m_selected.animateTo(target, *motion);
        else if (m_selected.target() != target || m_selected.value() != target)
            m_selected.jumpTo(target);
    }
    // 0 unselected, 1 selected; a spring passes its end a little on the way.
    qreal selectedness() const {
        // A selection changed from outside without a refresh shows at once.
        const qreal target = isSelected() ? 1.0 : 0.0;
        return m_selected.target() == target ? m_selected.value() : target;
    }
    // Halfway through the motion the scale is 1 + 0.15 * 0.5 = 1.075.
    qreal drawnScale() const { return 1.0 + (kSelectedScale - 1.0) * selectedness(); }
    // A spring that settles at 0 may swing below it, and a dot cannot have a negative size.
    qreal dotScale() const { return std::max<qreal>(0.0, selectedness()); }
    QVariantAnimation* transition() { return m_selected.animation(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // A selection changed from outside without a refresh shows at once.
        if (m_selected.target() != (isSelected() ? 1.0 : 0.0))
            follow(std::nullopt);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool normal = m_picker->isNormal();
        const qreal scale = drawnScale();
        const qreal d = m_picker->swatchDiameter() * scale;
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(color());
        p.drawEllipse(c, d / 2, d / 2);
        p.setBrush(Qt::NoBrush);
        if (m_kind == Kind::custom) {
            const qreal w = (normal ? 2.0 : 1.2) * scale;
            p.setPen(QPen(XQUIStyle::color(XQUIColor::accent, this), w));
        } else {
            // The outline is 1 px at rest and thickens with the swatch.
            p.setPen(QPen(XQUIStyle::color(XQUIColor::primary, 0.2, this), scale));
        }
        p.drawEllipse(c, d / 2, d / 2);
        // The dot grows from the centre as the swatch is chosen and shrinks away as it is left.
        const qreal dotScale = this->dotScale();
        if (dotScale > 0) {
            // Fully selected at normal size the dot is 6 * 1.15 = 6.9 px across. The dark disc
            // beneath it has a radius 1 px larger, which leaves a rim that sets the white dot off
            // from a light swatch.
            const qreal dot = (normal ? 6 : 4) * scale * dotScale;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0, 0, 0, 0.3f));
            p.drawEllipse(c, dot / 2 + dotScale, dot / 2 + dotScale);
            p.setBrush(XQUIStyle::color(XQUIColor::white));
            p.drawEllipse(c, dot / 2, dot / 2);
        }
    }

private:
    // Not owned. The swatch sits inside the picker's widget tree and reads diameter, size and
    // selection from it.
    XQUIColorPalettePicker* m_picker;
    Kind m_kind;
    QColor m_color;
    // Progress from unselected (0) to selected (1); each step of the animation repaints the swatch
    // through the callback given in the constructor.
    XQUIAnimatedValue m_selected;
};

namespace {

class EyedropperButton : public QAbstractButton {
public:
    EyedropperButton(int side, bool normal, QWidget* parent) : QAbstractButton(parent), m_normal(normal) {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setToolTip(XQUIColorPalettePicker::tr("Pick a color from screen"));
        setAccessibleName(XQUIColorPalettePicker::tr("Pick a color from screen"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 0.5 px pen, so the outline stays inside the button.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setBrush(XQUIStyle::color(XQUIColor::secondary, isDown() ? 0.2 : 0.1, this));
        p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.2, this), 0.5));
        p.drawEllipse(r);
        const int glyph = m_normal ? 11 : 8;
        XQSymbol::icon(QStringLiteral("eyedropper"), XQUIStyle::color(XQUIColor::secondary, this))
            .paint(&p, QRect((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph));
    }

private:
    bool m_normal;
};

class Divider : public QWidget {
public:
    Divider(int height, QWidget* parent) : QWidget(parent) { setFixedSize(1, height); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), XQUIStyle::color(XQUIColor::secondary, 0.35, this));
    }
};

} // namespace

XQUIColorPalettePicker::XQUIColorPalettePicker(std::optional<QString> label, XQBinding<QColor> selection,
                                               std::vector<QColor> palette, XQUIColorPalettePickerSize size,
                                               qreal labelWidth, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_selection(std::move(selection)),
      m_palette(std::move(palette)), m_size(size), m_labelWidth(labelWidth),
      m_samplerFactory(&XQScreenColorSampler::create) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // make() can return null, in which case the row starts with the swatches.
    m_labelColumn = XQUILabelColumn::make(m_label, labelWidth,
                                          isNormal() ? XQUITextStyle::body : XQUITextStyle::caption, this);
    if (m_labelColumn)
        row->addWidget(m_labelColumn);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content fills the viewport when there is space to spare, and the stretch at its end then
    // keeps the swatches to the left.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* swatches = new QHBoxLayout(content);
    // The selected swatch grows by 15 %; the padding leaves it room.
    swatches->setContentsMargins(4, 4, 4, 4);
    swatches->setSpacing(isNormal() ? 8 : 6);
    // One swatch per palette entry, in the same order, so an index into m_swatches is also an
    // index into m_palette. The accessors below rely on this.
    for (const QColor& c : m_palette) {
        auto* s = new XQUIColorSwatch(this, XQUIColorSwatch::Kind::palette, c, content);
        m_swatches.push_back(s);
        swatches->addWidget(s);
    }
    // The invalid colour is never drawn, as a swatch of this kind takes its colour from the
    // selection.
    m_custom = new XQUIColorSwatch(this, XQUIColorSwatch::Kind::custom, QColor(), content);
    swatches->addWidget(m_custom);
    swatches->addWidget(new Divider(isNormal() ? 14 : 10, content));
    m_eyedropper = new EyedropperButton(isNormal() ? 20 : 14, isNormal(), content);
    connect(static_cast<QAbstractButton*>(m_eyedropper), &QAbstractButton::clicked, this,
            [this] { pickFromScreen(); });
    swatches->addWidget(m_eyedropper);
    swatches->addStretch(1);
    m_scroll->setWidget(content);
    // Measured only after the row is filled. With the scroll bars off, nothing else needs height.
    m_scroll->setFixedHeight(content->sizeHint().height());
    // Lets the picker become narrower than its swatches; the row is then cut off and can scroll.
    m_scroll->setMinimumWidth(0);
    row->addWidget(m_scroll, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last because it touches the custom swatch and all the palette swatches. It also
    // decides whether the custom swatch shows at the start.
    refresh();
}

const std::vector<QColor>& XQUIColorPalettePicker::defaultPalette() {
    // The platform's colours of those names on the dark appearance, the application's, from the
    // style, so a swatch matches the same colour elsewhere.
    static const std::vector<QColor> palette = [] {
        // The list is built on the first call and kept for the rest of the run.
        const QPalette dark = XQUIStyle::darkPalette();
        const auto role = [&dark](XQUIColor which) { return XQUIStyle::color(which, dark); };
        return std::vector<QColor>{
            role(XQUIColor::red),    role(XQUIColor::orange), role(XQUIColor::yellow),
            role(XQUIColor::green),  role(XQUIColor::mint),   role(XQUIColor::blue),
            role(XQUIColor::purple), role(XQUIColor::pink),   role(XQUIColor::gray),
        };
    }();
    return palette;
}

// Two invalid colours count as the same, a valid and an invalid one do not. QColor's own
// comparison also looks at the colour model, so both sides are converted first: pure red given as
// HSV then equals pure red given as RGB. Alpha counts as well.
bool XQUIColorPalettePicker::sameColor(const QColor& a, const QColor& b) {
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.toRgb() == b.toRgb();
}

// Gives the first match when the palette holds a colour twice, and nothing when the selection is
// not in the palette.
std::optional<size_t> XQUIColorPalettePicker::selectedIndex() const {
    const QColor current = m_selection.get();
    for (size_t i = 0; i < m_palette.size(); ++i)
        if (sameColor(m_palette[i], current))
            return i;
    return std::nullopt;
}

QWidget* XQUIColorPalettePicker::swatch(size_t index) const {
    return index < m_swatches.size() ? m_swatches[index] : nullptr;
}

qreal XQUIColorPalettePicker::swatchScale(size_t index) const {
    // An index past the end reads as an unselected swatch: scale 1 here, dot scale 0 below.
    return index < m_swatches.size() ? m_swatches[index]->drawnScale() : 1.0;
}

qreal XQUIColorPalettePicker::swatchDotScale(size_t index) const {
    return index < m_swatches.size() ? m_swatches[index]->dotScale() : 0.0;
}

QVariantAnimation* XQUIColorPalettePicker::swatchTransition(size_t index) const {
    return index < m_swatches.size() ? m_swatches[index]->transition() : nullptr;
}

void XQUIColorPalettePicker::refresh() {
    showSelection(std::nullopt);
}

void XQUIColorPalettePicker::showSelection(const std::optional<XQUIStyle::Motion>& motion) {
    const bool custom = showsCustomSwatch();
    // isVisibleTo() tells whether the swatch would show once its parent does. isVisible() is false
    // for everything until the picker is on screen, so it could not tell a hidden swatch from one
    // still waiting to be shown.
    if (m_custom->isVisibleTo(m_custom->parentWidget()) != custom)
        m_custom->setVisible(custom);
    for (XQUIColorSwatch* s : m_swatches)
        s->follow(motion);
    // The custom swatch always counts as selected, so a change from one custom colour to another
    // starts no animation and needs this repaint.
    m_custom->update();
}

void XQUIColorPalettePicker::choose(const QColor& color, double springResponse) {
    // The selection is the new colour at once; only the swatches' look moves, on the spring.
    m_selection.set(color);
    // Must follow the write, because the swatches find their targets by comparing with the
    // selection. The swatch being left shrinks on the same spring as the new one grows.
    showSelection(XQUIStyle::spring(springResponse, 0.7));
}

void XQUIColorPalettePicker::pickFromScreen() {
    if (!m_samplerFactory)
        return;
    // The sampler deletes itself after calling the handler, so it is neither kept nor deleted
    // here.
    XQScreenColorSampler* sampler = m_samplerFactory();
    if (!sampler)
        return;
    // The pick can outlast the picker, so the handler holds a guarded pointer instead of this.
    QPointer<XQUIColorPalettePicker> self(this);
    sampler->sample([self](std::optional<QColor> color) {
        // A cancelled pick leaves the selection as it was.
        if (!color || !self)
            return;
        // Written on the main thread after the sampler is done; dropped if the picker is gone by
        // then.
        QMetaObject::invokeMethod(
            self.data(),
            [self, c = *color] {
                // The same path as a click on a swatch, with a slightly longer spring response of
                // 0.25 instead of 0.2.
                if (self)
                    self->choose(c, 0.25);
            },
            Qt::QueuedConnection);
    });
}
