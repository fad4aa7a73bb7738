/*
 * Builds sample pages of graphical controls and about boxes, and hands the functions that make
 * them to the gallery under fixed names. A page function places captions and controls in the grid
 * that page() installs, and tags samples that need a pointer state with the object name "hover" or
 * "drag". The prepare function registered beside it finds those tags in the finished page and
 * sends synthetic enter, press and move events to the controls. The tags are plain strings, so a
 * name changed in a page function but not in its prepare function leaves the sample in its resting
 * state without any error.
 */
#include "ControlPages.h"
#include "XQGallerySheets.h"
#include "XQRollingThreeLinesView.h"
#include "XQUIAbout.h"
#include "XQUIAngleControl.h"
#include "XQUIColorPalettePicker.h"
#include "XQUIDropArea.h"
#include "XQUIKnobControl.h"
#include "XQUIPositionGrid.h"
#include "XQUISlider.h"
#include "XQUIStyle.h"
#include "XQUIVerticalSlider.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {

QWidget* page() {
    auto* w = new QWidget;
    // Passing w to the constructor installs the grid as its layout and makes w its owner; grid()
    // relies on finding it there.
    auto* layout = new QGridLayout(w);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setHorizontalSpacing(18);
    layout->setVerticalSpacing(10);
    return w;
}

QGridLayout* grid(QWidget* page) {
    // The cast is unchecked, so it holds only for widgets made by page(). The about card is not
    // one of them and must not be passed here.
    return static_cast<QGridLayout*>(page->layout());
}

// The position is in the widget's own coordinates. sendEvent delivers synchronously, so the event
// can live on the stack and the control has reacted by the time this returns.
void sendEnter(QWidget* w, QPointF at) {
    QEnterEvent enter(at, w->mapToGlobal(at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // A Qt move event is caused by no button, so its button is NoButton even during a drag; what
    // is held down travels separately in buttons. Press events sent through here report the left
    // button.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QString sizeName(bool normal) {
    return normal ? QStringLiteral("normal") : QStringLiteral("small");
}

QWidget* anglePage() {
    QWidget* w = page();
    const double angles[] = {0, 45, -90, 180};
    // Column 0 is kept for the row names, so the angle headings and the controls below them both
    // start at column 1.
    int column = 1;
    for (double a : angles)
        grid(w)->addWidget(galleryCaption(QStringLiteral("%1°").arg(a)), 0, column++, Qt::AlignCenter);
    int row = 1;
    struct Variant {
        QString name;
        XQUIAngleControlSize size;
        // An empty optional leaves the diameter to the size; an engaged one is passed on as a
        // custom diameter.
        std::optional<qreal> diameter;
    };
    for (const Variant& v :
         {Variant{QStringLiteral("normal"), XQUIAngleControlSize::normal, std::nullopt},
          Variant{QStringLiteral("small"), XQUIAngleControlSize::small, std::nullopt},
          Variant{QStringLiteral("small · custom 120"), XQUIAngleControlSize::small, 120.0}}) {
        grid(w)->addWidget(galleryCaption(v.name), row, 0);
        column = 1;
        for (double a : angles)
            grid(w)->addWidget(new XQUIAngleControl(XQBinding<double>::holding(a), v.size, v.diameter), row,
                               column++, Qt::AlignCenter);
        ++row;
    }
    // The loop has left row at 4, just below the three variants. Here the diameter is an engaged
    // 0.0, not nullopt, so the control really is asked for a zero diameter.
    grid(w)->addWidget(galleryCaption(QStringLiteral("custom 0 (empty)")), row, 0);
    grid(w)->addWidget(
        new XQUIAngleControl(XQBinding<double>::holding(30), XQUIAngleControlSize::normal, 0.0), row, 1,
        Qt::AlignCenter);
    return w;
}

QWidget* knobPage() {
    QWidget* w = page();
    // The captions, the values array and the tests on c below are matched by index: 2 is the
    // hovered sample and 3 the dragged one. A state inserted in one place must be inserted in all
    // of them.
    const QStringList states{QStringLiteral("0.2"), QStringLiteral("0.75"), QStringLiteral("hovered"),
                             QStringLiteral("dragging"), QStringLiteral("above range (1.4)")};
    for (int c = 0; c < states.size(); ++c)
        grid(w)->addWidget(galleryCaption(states[c]), 0, c + 1);
    // Room above each row for the readout that floats over the knob.
    int row = 1;
    for (bool normal : {true, false}) {
        for (bool labelled : {true, false}) {
            // The extra height ends up above the knob because caption and knob are both aligned to
            // the bottom of the cell.
            grid(w)->setRowMinimumHeight(row, normal ? 84 : 64);
            grid(w)->addWidget(
                galleryCaption(sizeName(normal) + (labelled ? QStringLiteral(" · label") : QString())), row,
                0, Qt::AlignBottom);
            // The last value lies outside the 0 to 1 range on purpose, to show how the knob draws
            // a value beyond its maximum.
            const double values[] = {0.2, 0.75, 0.5, 0.35, 1.4};
            for (int c = 0; c < 5; ++c) {
                auto* knob = new XQUIKnobControl(
                    labelled ? std::optional<QString>(QStringLiteral("Gain")) : std::nullopt,
                    XQBinding<double>::holding(values[c]), {0, 1}, 0.5,
                    normal ? XQUIKnobControlSize::normal : XQUIKnobControlSize::small, std::nullopt, 40);
                if (c == 2)
                    knob->setObjectName(QStringLiteral("hover"));
                if (c == 3)
                    knob->setObjectName(QStringLiteral("drag"));
                grid(w)->addWidget(knob, row, c + 1, Qt::AlignLeft | Qt::AlignBottom);
            }
            ++row;
        }
    }
    grid(w)->setRowMinimumHeight(row, 110);
    grid(w)->addWidget(galleryCaption(QStringLiteral("normal · custom 60")), row, 0, Qt::AlignBottom);
    auto* big = new XQUIKnobControl(std::nullopt, XQBinding<double>::holding(-3), {-10, 10}, 0,
                                    XQUIKnobControlSize::normal, 60.0, 0);
    // Sharing the "hover" tag is enough to have prepareKnobs treat this knob like the hovered ones
    // in the rows above.
    big->setObjectName(QStringLiteral("hover"));
    grid(w)->addWidget(big, row, 1, Qt::AlignLeft | Qt::AlignBottom);
    return w;
}

// Events go to the inner knob() widget, not to the control around it, so the centre is taken from
// that widget's own rectangle. The lookup is recursive and returns all matches, here one hovered
// and one dragged knob per row plus the large one.
QWidget* prepareKnobs(QWidget* w) {
    for (auto* k : w->findChildren<XQUIKnobControl*>(QStringLiteral("hover"))) {
        const QPointF c = QRectF(k->knob()->rect()).center();
        sendEnter(k->knob(), c);
        sendMouse(k->knob(), QEvent::MouseMove, c, Qt::NoButton);
    }
    for (auto* k : w->findChildren<XQUIKnobControl*>(QStringLiteral("drag"))) {
        const QPointF c = QRectF(k->knob()->rect()).center();
        sendEnter(k->knob(), c);
        sendMouse(k->knob(), QEvent::MouseButtonPress, c, Qt::LeftButton);
        // Widget y grows downwards, so this moves the pointer 20 pixels up with the left button
        // held. No release follows, which leaves the knob in the middle of its drag.
        sendMouse(k->knob(), QEvent::MouseMove, c - QPointF(0, 20), Qt::LeftButton);
    }
    return nullptr;
}

QWidget* sliderPage() {
    QWidget* w = page();
    w->setMinimumWidth(560);
    int row = 0;
    // Each size fills six rows, five cases and the out-of-range one, so the small sliders start at
    // row 6. The caption uses row as it stands and the slider's call advances it, so the caption
    // must be added first.
    for (bool normal : {true, false}) {
        const auto size = normal ? XQUISliderSize::normal : XQUISliderSize::small;
        struct Case {
            QString name;
            double value;
            bool hover;
        };
        for (const Case& c :
             {Case{QStringLiteral("25 of 100"), 25, false}, Case{QStringLiteral("0"), 0, false},
              Case{QStringLiteral("100"), 100, false}, Case{QStringLiteral("60 · hovered"), 60, true},
              Case{QStringLiteral("0 · hovered"), 0, true}}) {
            grid(w)->addWidget(galleryCaption(sizeName(normal) + QStringLiteral(" · ") + c.name), row, 0);
            auto* s = new XQUISlider(QStringLiteral("Opacity"), XQBinding<double>::holding(c.value), {0, 100},
                                     size, 70);
            if (c.hover)
                s->setObjectName(QStringLiteral("hover"));
            grid(w)->addWidget(s, row++, 1);
        }
        grid(w)->addWidget(galleryCaption(sizeName(normal) + QStringLiteral(" · no label, 150 of 0…100")),
                           row, 0);
        grid(w)->addWidget(new XQUISlider(std::nullopt, XQBinding<double>::holding(150), {0, 100}, size, 0),
                           row++, 1);
    }
    // Spare width goes to the sliders, while the caption column keeps its natural width.
    grid(w)->setColumnStretch(1, 1);
    return w;
}

// The enter event is sent to the track, not to the slider as a whole, and no move follows it.
QWidget* prepareSliders(QWidget* w) {
    for (auto* s : w->findChildren<XQUISlider*>(QStringLiteral("hover")))
        sendEnter(s->track(), QRectF(s->track()->rect()).center());
    return nullptr;
}

QWidget* verticalSliderPage() {
    QWidget* w = page();
    struct Case {
        QString name;
        bool normal;
        bool inverted;
        double value;
        // Left empty in all but the last case, which asks for a height of 200.
        std::optional<qreal> height;
        XQUIGeometry::Range range;
        bool hover;
    };
    const Case cases[] = {
        {QStringLiteral("normal · 75"), true, false, 75, std::nullopt, {0, 100}, false},
        {QStringLiteral("normal · inverted 25"), true, true, 25, std::nullopt, {0, 100}, false},
        {QStringLiteral("normal · hovered"), true, false, 40, std::nullopt, {0, 100}, true},
        {QStringLiteral("small · 0…1"), false, false, 0.5, std::nullopt, {0, 1}, false},
        {QStringLiteral("small · inverted"), false, true, 0.8, std::nullopt, {0, 1}, false},
        {QStringLiteral("height 200 · −50…50"), true, false, -20, 200.0, {-50, 50}, false},
    };
    int column = 0;
    for (const Case& c : cases) {
        grid(w)->addWidget(galleryCaption(c.name), 0, column);
        auto* s = new XQUIVerticalSlider(
            column == 0 ? std::optional<QString>(QStringLiteral("Level")) : std::nullopt,
            XQBinding<double>::holding(c.value), c.range, c.height,
            c.normal ? XQUIVerticalSliderSize::normal : XQUIVerticalSliderSize::small, c.inverted, 40);
        if (c.hover)
            s->setObjectName(QStringLiteral("hover"));
        grid(w)->addWidget(s, 1, column++, Qt::AlignTop | Qt::AlignLeft);
    }
    return w;
}

QWidget* prepareVerticalSliders(QWidget* w) {
    for (auto* s : w->findChildren<XQUIVerticalSlider*>(QStringLiteral("hover")))
        sendEnter(s->column(), QRectF(s->column()->rect()).center());
    return nullptr;
}

QWidget* colorPage() {
    QWidget* w = page();
    w->setMinimumWidth(520);
    // The cases pick entries 0, 2, 3 and 5 without a bounds check, so the default palette must
    // keep at least six colours, and reordering it would make captions such as "red selected"
    // untrue.
    const auto& palette = XQUIColorPalettePicker::defaultPalette();
    struct Case {
        QString name;
        std::optional<QString> label;
        QColor selection;
        // Held per case so that one sample can pass an empty palette while still having a selected
        // colour.
        std::vector<QColor> palette;
        bool normal;
    };
    const Case cases[] = {
        {QStringLiteral("normal · red selected"), QStringLiteral("Colour"), palette[0], palette, true},
        {QStringLiteral("normal · blue selected"), QStringLiteral("Colour"), palette[5], palette, true},
        {QStringLiteral("normal · custom colour"), QStringLiteral("Colour"),
         XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::orange), -0.5), palette, true},
        {QStringLiteral("normal · no label"), std::nullopt, palette[3], palette, true},
        {QStringLiteral("normal · empty palette"),
         QStringLiteral("Colour"),
         XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::blue), -0.35),
         {},
         true},
        {QStringLiteral("small · yellow selected"), QStringLiteral("Colour"), palette[2], palette, false},
        {QStringLiteral("small · custom colour"), QStringLiteral("Colour"),
         XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::white), -0.12), palette, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        grid(w)->addWidget(galleryCaption(c.name), row, 0);
        grid(w)->addWidget(new XQUIColorPalettePicker(c.label, XQBinding<QColor>::holding(c.selection),
                                                      c.palette,
                                                      c.normal ? XQUIColorPalettePickerSize::normal
                                                               : XQUIColorPalettePickerSize::small,
                                                      c.normal ? 60 : 50),
                           row++, 1);
    }
    grid(w)->setColumnStretch(1, 1);
    return w;
}

QWidget* dropPage() {
    QWidget* w = page();
    w->setMinimumWidth(620);
    struct Case {
        QString name;
        // No count and a count of 0 are different inputs, and the cases below cover both.
        std::optional<qint64> count;
        std::optional<QString> subtitle;
        QString icon;
        // Targeted is passed to the constructor, whereas hover comes from the events prepareDrops
        // sends; the combined case therefore needs both flags.
        bool targeted;
        bool hover;
    };
    const Case cases[] = {
        {QStringLiteral("idle"), std::nullopt, std::nullopt, QStringLiteral("photo"), false, false},
        {QStringLiteral("hovered"), 3, std::nullopt, QStringLiteral("photo"), false, true},
        {QStringLiteral("targeted"), 12, QStringLiteral("Release to add"), QStringLiteral("photo.badge.plus"),
         true, false},
        {QStringLiteral("targeted + hovered"), 0, std::nullopt, QStringLiteral("photo"), true, true},
        {QStringLiteral("count 0, long hint"), 0,
         QStringLiteral(
             "Drop product pictures, PDF data sheets or a whole folder of images here to attach them"),
         QStringLiteral("doc.text"), false, false},
        {QStringLiteral("unknown symbol"), std::nullopt, std::nullopt, QStringLiteral("no.such.symbol"),
         false, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(galleryCaption(c.name));
        auto* area = new XQUIDropArea(QStringLiteral("IMAGES"), c.count, c.subtitle, c.icon, c.targeted, {});
        if (c.hover)
            area->setObjectName(QStringLiteral("hover"));
        v->addWidget(area);
        // Fills two columns from left to right: i = 3 gives row 1, column 1.
        grid(w)->addWidget(cell, i / 2, i % 2);
        ++i;
    }
    grid(w)->setColumnStretch(0, 1);
    grid(w)->setColumnStretch(1, 1);
    return w;
}

QWidget* prepareDrops(QWidget* w) {
    for (auto* a : w->findChildren<XQUIDropArea*>(QStringLiteral("hover"))) {
        // Aims at the centre of the drop box, which need not be the centre of the whole widget.
        const QPointF at = a->boxRect().center();
        sendEnter(a, at);
        sendMouse(a, QEvent::MouseMove, at, Qt::NoButton);
    }
    return nullptr;
}

QWidget* positionPage() {
    QWidget* w = page();
    const XQUIPosition selections[] = {XQUIPosition::topLeft, XQUIPosition::center, XQUIPosition::bottomRight,
                                       XQUIPosition::right};
    int column = 1;
    for (XQUIPosition p : selections)
        grid(w)->addWidget(galleryCaption(XQUIPositions::displayName(p)), 0, column++);
    int row = 1;
    for (bool normal : {true, false}) {
        grid(w)->addWidget(galleryCaption(sizeName(normal)), row, 0);
        column = 1;
        for (XQUIPosition p : selections)
            grid(w)->addWidget(
                new XQUIPositionGrid(XQBinding<XQUIPosition>::holding(p),
                                     normal ? XQUIPositionGridSize::normal : XQUIPositionGridSize::small),
                row, column++, Qt::AlignLeft);
        ++row;
    }
    grid(w)->addWidget(galleryCaption(QStringLiteral("single buttons")), row, 0);
    auto* single = new QWidget;
    auto* h = new QHBoxLayout(single);
    h->setContentsMargins(0, 0, 0, 0);
    // Each button has a binding holding the top position, so only the button for top matches its
    // own selection.
    for (XQUIPosition p : XQUIPositions::allCases)
        h->addWidget(new XQUIPositionButton(p, XQBinding<XQUIPosition>::holding(XQUIPosition::top),
                                            XQUIPositionGridSize::normal));
    // Spans the four columns used by the selections above, so the row of buttons does not widen
    // the first of them.
    grid(w)->addWidget(single, row, 1, 1, 4);
    return w;
}

QImage aboutPicture() {
    QImage image(1200, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 1200, 400);
    g.setColorAt(0, XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::blue), -0.4));
    g.setColorAt(1, XQUIStyle::color(XQUIColor::purple));
    // A new QImage has undefined pixels; this fill covers all of them before the translucent
    // circles are blended on top.
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(XQUIStyle::color(XQUIColor::white, 0.16));
    // Centres step 190 to the right and alternate between y 140 and 260: i = 0 gives (150, 140), i
    // = 1 gives (340, 260). Neighbours are about 225 apart with a radius of 90, so the circles do
    // not overlap, and the last one ends at x 1190, inside the picture.
    for (int i = 0; i < 6; ++i)
        p.drawEllipse(QPointF(150 + i * 190, 200 + (i % 2 ? 60 : -60)), 90, 90);
    return image;
}

QStringList aboutTexts() {
    return {QStringLiteral("Products, orders and sales of every shop in one window."),
            QStringLiteral("Coupons created, edited and deleted in place."),
            QStringLiteral("A sales target with a projected date."),
            QStringLiteral("Customer orders found by e-mail address.")};
}

QWidget* aboutPage() {
    auto* card = new XQUIAbout(QStringLiteral("XQWooTest"), aboutPicture(), aboutTexts(),
                               XQUIAbout::defaultCopyrightText(2026));
    card->setFixedHeight(XQUIAbout::windowHeight(card->fittingHeight()));
    return card;
}

// Serves both the bare card and the card inside the about window. A widget of another type is left
// untouched.
QWidget* prepareAbout(QWidget* w) {
    if (auto* card = qobject_cast<XQUIAbout*>(w)) {
        XQRollingThreeLinesView* rolling = card->rollingLines();
        rolling->advance();
        // The new line as it stands once it has typed itself in.
        for (RollingLineView* line : rolling->lineViews())
            if (TypingTextView* typing = line->typing())
                while (typing->currentIndex() < typing->characterCount())
                    typing->typeNext();
    }
    return nullptr;
}

// The about window as a small screen shows it: within the free area, the card scrolling.
XQUIAboutWindow* aboutWindowPage() {
    return new XQUIAboutWindow(QStringLiteral("XQWooTest"), aboutPicture(), aboutTexts(),
                               XQUIAbout::defaultCopyrightText(2026));
}

QWidget* aboutWindowWithinSmallScreen(XQUIAboutWindow* window) {
    const QRect area = XQGallerySheets::smallScreen;
    // geometry() leaves out the window frame, so the frame's expected margins are needed both for
    // fitting and for the check below.
    const QMargins frame = XQUIScreenFit::likelyFrame(window);
    window->fitTo(area, frame);
    QDeadlineTimer deadline(5000);
    // A window system may apply a move or resize later, so events are processed in slices of up to
    // 20 ms until window and frame lie within the area. After five seconds the code carries on
    // with whatever geometry it has.
    while (!area.contains(window->geometry().marginsAdded(frame)) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Done after the fitting, so the text is advanced in a card that already has its final size.
    // The event pass that follows lets pending layout and paint work finish.
    prepareAbout(window->card());
    QCoreApplication::processEvents();
    return nullptr;
}

} // namespace

// Passes the page functions themselves, so no widget is created here. Pages without a prepare
// function show states that come from constructor arguments alone.
void registerGraphicsPages(XQGallery& gallery) {
    gallery.add(QStringLiteral("angle-control"), anglePage);
    gallery.add(QStringLiteral("knob"), knobPage, prepareKnobs);
    gallery.add(QStringLiteral("slider"), sliderPage, prepareSliders);
    gallery.add(QStringLiteral("vertical-slider"), verticalSliderPage, prepareVerticalSliders);
    gallery.add(QStringLiteral("color-palette"), colorPage);
    gallery.add(QStringLiteral("drop-area"), dropPage, prepareDrops);
    gallery.add(QStringLiteral("position-grid"), positionPage);
    gallery.add(QStringLiteral("about-box"), aboutPage, prepareAbout);
    // addTyped is used because this pair works with XQUIAboutWindow pointers, where the other
    // pages use plain QWidget ones.
    gallery.addTyped<XQUIAboutWindow>(QStringLiteral("about-window-small-screen"), aboutWindowPage,
                                      aboutWindowWithinSmallScreen);
}
