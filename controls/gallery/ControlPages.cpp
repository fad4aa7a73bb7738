/*
 * Builds sample pages that show the controls in their sizes and states, and registers them with
 * the gallery by name. A page function lays captions and controls out, mostly in the grid that
 * page() makes, and gives each bound control a value of its own through XQBinding::holding. Looks
 * that come from the pointer or the keyboard, such as hover, press and focus, are added later by a
 * prepare function, which finds its controls by object name. Those names tie the two together: one
 * changed in a page must be changed in its prepare function too, or the state silently stays away.
 */
#include "ControlPages.h"

#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUICheckerboard.h"
#include "XQUICopiedBadge.h"
#include "XQUINumberControl.h"
#include "XQUIPlainLabel.h"
#include "XQUISection.h"
#include "XQUISegmentedBar.h"
#include "XQUISwitch.h"
#include "XQUITagBar.h"
#include "XQUITagEditor.h"
#include "XQUITextField.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

// The label has no parent yet: whoever calls this owns it until a layout takes it in. Plain text
// keeps a caption that contains markup readable as it was written.
QLabel* galleryCaption(const QString& text) {
    auto* l = new XQUIPlainLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(XQUIStyle::font(XQUITextStyle::caption2));
    // palette() gives a copy, so the changed one has to be set back for the colour to show.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, XQUIStyle::color(XQUIColor::secondary));
    l->setPalette(pal);
    return l;
}

namespace {

// The page comes without a parent, so it belongs to the caller. A width of 0 sets no minimum and
// leaves the width to the contents.
QWidget* page(int width = 0) {
    auto* w = new QWidget;
    auto* layout = new QGridLayout(w);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(10);
    if (width > 0)
        w->setMinimumWidth(width);
    return w;
}

// The cast is not checked: it holds only for a widget made by page(), whose layout is a
// QGridLayout.
QGridLayout* grid(QWidget* page) {
    return static_cast<QGridLayout*>(page->layout());
}

// Plays the pointer coming over `w` without moving the real one. `at` is in the widget's own
// coordinates. The enter event tells a control that the pointer is in it, and the move event, with
// no button down, tells where, which a control with several parts needs. sendEvent delivers at
// once, so both events can live on the stack.
void hoverOver(QWidget* w, QPoint at) {
    QEnterEvent enter(at, w->mapToGlobal(at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Presses the left button in the widget's middle. No release follows, so the button stays down and
// keeps its pressed look.
void press(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

QWidget* textFieldPage() {
    QWidget* w = page();
    int row = 0;
    for (auto size : {XQUITextFieldSize::normal, XQUITextFieldSize::small}) {
        const QString s =
            size == XQUITextFieldSize::normal ? QStringLiteral("normal") : QStringLiteral("small");
        // The caption uses `row` as it is and the field then moves it on, so both share a line.
        // Six fields in each of two sizes fill rows 0 to 11.
        auto add = [&](const QString& what, XQUITextField* field) {
            grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · ") + what), row, 0);
            grid(w)->addWidget(field, row++, 1);
        };
        // The named options must stand in the order the struct declares them, as C++20 demands:
        // placeholder, size, then secure.
        add(QStringLiteral("placeholder"),
            new XQUITextField(QStringLiteral("Name:"), XQBinding<QString>::holding(QString()),
                              {.placeholder = QStringLiteral("Shop name"), .size = size}));
        add(QStringLiteral("filled"),
            new XQUITextField(QStringLiteral("Server:"),
                              XQBinding<QString>::holding(QStringLiteral("https://shop.example")),
                              {.size = size}));
        add(QStringLiteral("no label"),
            new XQUITextField(std::nullopt, XQBinding<QString>::holding(QString()),
                              {.placeholder = QStringLiteral("Search orders"), .size = size}));
        add(QStringLiteral("secure hidden"),
            new XQUITextField(QStringLiteral("Password:"),
                              XQBinding<QString>::holding(QStringLiteral("s3cret")),
                              {.size = size, .secure = true}));
        auto* shown = new XQUITextField(QStringLiteral("WP Password:"),
                                        XQBinding<QString>::holding(QStringLiteral("s3cret")),
                                        {.size = size, .secure = true});
        // prepareTextFields clicks the eye of each field with this name, so the secret is shown in
        // both sizes. The field above has no name and keeps its dots.
        shown->setObjectName(QStringLiteral("shown"));
        add(QStringLiteral("secure shown"), shown);
        auto* focused = new XQUITextField(QStringLiteral("E-mail:"),
                                          XQBinding<QString>::holding(QStringLiteral("anna@example.com")),
                                          {.size = size});
        // Only the normal field gets the name, as just one widget can hold the keyboard focus at a
        // time.
        focused->setObjectName(size == XQUITextFieldSize::normal ? QStringLiteral("focus") : QString());
        add(QStringLiteral("focused"), focused);
    }
    return w;
}

// Serves both text field pages. A name that a page does not use is simply not found:
// smallTextFieldPage has no "shown" field, so only its focus step does anything.
QWidget* prepareTextFields(QWidget* w) {
    for (auto* field : w->findChildren<XQUITextField*>(QStringLiteral("shown")))
        QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
    if (auto* focused = w->findChild<XQUITextField*>(QStringLiteral("focus"))) {
        // The focus may arrive only once events are handled, so this waits until the field itself
        // has noticed it, for half a second at most. The result is ignored: if the time runs out,
        // the page is left as it is and nothing fails.
        focused->lineEdit()->setFocus();
        (void)QTest::qWaitFor([&] { return focused->isFocused(); }, 500);
    }
    return nullptr;
}

// Small fields as the forms use them, one of them focused.
QWidget* smallTextFieldPage() {
    QWidget* w = page();
    int row = 0;
    // One row alone sets `focus`, since prepareTextFields looks for a single field of that name.
    // The texts are read as Latin-1, so they have to stay plain ASCII: an accented letter, two
    // bytes in UTF-8, would come out as two letters.
    const struct {
        const char* label;
        const char* text;
        bool secure;
        bool focus;
    } rows[] = {{"Store Title:", "Bottega Verde", false, false},
                {"Server URL:", "https://bottega.example.com", false, true},
                {"Password:", "cs_secret", true, false},
                {"WP Username:", "", false, false}};
    for (const auto& r : rows) {
        auto* field = new XQUITextField(QString::fromLatin1(r.label),
                                        XQBinding<QString>::holding(QString::fromLatin1(r.text)),
                                        {.size = XQUITextFieldSize::small, .secure = r.secure});
        if (r.focus)
            field->setObjectName(QStringLiteral("focus"));
        grid(w)->addWidget(
            galleryCaption(r.focus ? QStringLiteral("small · focused") : QStringLiteral("small")), row, 0);
        grid(w)->addWidget(field, row++, 1);
    }
    // Gives the fields room, so that a long address such as the server's does not depend on how
    // wide the captions happen to be.
    grid(w)->setColumnMinimumWidth(1, 360);
    return w;
}

// Column 0 holds the captions, so state c stands in column c + 1. Below the heading row, six kinds
// in three sizes fill rows 1 to 18, and the button with a label of its own takes row 19.
QWidget* capsulePage() {
    QWidget* w = page();
    const QStringList states{QStringLiteral("idle"), QStringLiteral("hovered"), QStringLiteral("pressed")};
    int row = 0;
    for (int c = 0; c < states.size(); ++c)
        grid(w)->addWidget(galleryCaption(states[c]), row, c + 1);
    ++row;
    struct Kind {
        QString name;
        XQUICapsuleButtonStyle style;
        QString title;
        QString symbol;
    };
    const Kind kinds[] = {
        {QStringLiteral("accent"), XQUICapsuleButtonStyle::accent(), QStringLiteral("Save"), QString()},
        {QStringLiteral("gray"), XQUICapsuleButtonStyle::gray(), QStringLiteral("Cancel"), QString()},
        {QStringLiteral("accent + symbol"), XQUICapsuleButtonStyle::accent(), QStringLiteral("Search"),
         QStringLiteral("magnifyingglass")},
        {QStringLiteral("gray + symbol"), XQUICapsuleButtonStyle::gray(), QStringLiteral("Excel"),
         QStringLiteral("tablecells")},
        {QStringLiteral("custom red"), XQUICapsuleButtonStyle::custom(XQUIStyle::color(XQUIColor::red)),
         QStringLiteral("Delete"), QStringLiteral("trash")},
        {QStringLiteral("custom yellow"), XQUICapsuleButtonStyle::custom(XQUIStyle::color(XQUIColor::yellow)),
         QStringLiteral("Warn"), QString()},
    };
    const std::pair<const char*, XQUICapsuleButtonSize> sizes[] = {{"large", XQUICapsuleButtonSize::large},
                                                                   {"normal", XQUICapsuleButtonSize::normal},
                                                                   {"small", XQUICapsuleButtonSize::small}};
    for (const auto& [sizeName, size] : sizes) {
        for (const Kind& k : kinds) {
            grid(w)->addWidget(galleryCaption(QString::fromLatin1(sizeName) + QStringLiteral(" · ") + k.name),
                               row, 0);
            for (int c = 0; c < states.size(); ++c) {
                // An empty symbol means a title alone, which has its own constructor.
                auto* b = k.symbol.isEmpty() ? new XQUICapsuleButton(k.title, k.style, size, {})
                                             : new XQUICapsuleButton(k.title, k.symbol, k.style, size, {});
                // The state is only a name at this point. prepareCapsules turns "hovered" and
                // "pressed" into looks; it does not search for "idle", so those buttons stay
                // untouched.
                b->setObjectName(states[c]);
                grid(w)->addWidget(b, row, c + 1, Qt::AlignLeft);
            }
            ++row;
        }
    }
    auto* refreshLabel = new XQUIPlainLabel(QStringLiteral("Refresh ⟳"));
    grid(w)->addWidget(galleryCaption(QStringLiteral("small · own label")), row, 0);
    grid(w)->addWidget(
        new XQUICapsuleButton(XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, {}, refreshLabel),
        row, 1, Qt::AlignLeft);
    return w;
}

// Every style and label kind, enabled beside disabled (a disabled button fades and ignores the
// pointer, so the hovered one looks idle).
QWidget* disabledCapsulePage() {
    QWidget* w = page();
    const QStringList states{QStringLiteral("enabled"), QStringLiteral("disabled"),
                             QStringLiteral("disabled, hovered")};
    for (int c = 0; c < states.size(); ++c)
        grid(w)->addWidget(galleryCaption(states[c]), 0, c + 1);
    // Makes a new button at each call, as a widget can stand in only one cell. The numbers follow
    // the order of `kinds` below: a kind added there needs its case here as well, or it falls to
    // the default and shows the button with its own label under a wrong caption.
    const auto make = [](int kind) -> XQUICapsuleButton* {
        switch (kind) {
        case 0:
            return new XQUICapsuleButton(QStringLiteral("Save"), XQUICapsuleButtonStyle::accent(),
                                         XQUICapsuleButtonSize::small, {});
        case 1:
            return new XQUICapsuleButton(QStringLiteral("Search"), QStringLiteral("magnifyingglass"),
                                         XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small, {});
        case 2:
            return new XQUICapsuleButton(QStringLiteral("Copy HTML"), QStringLiteral("doc.on.doc"),
                                         XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, {});
        case 3:
            return new XQUICapsuleButton(QStringLiteral("Delete"), QStringLiteral("trash"),
                                         XQUICapsuleButtonStyle::custom(XQUIStyle::color(XQUIColor::red)),
                                         XQUICapsuleButtonSize::small, {});
        default:
            return new XQUICapsuleButton(XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, {},
                                         new XQUIPlainLabel(QStringLiteral("Refresh ⟳")));
        }
    };
    const QStringList kinds{QStringLiteral("accent"), QStringLiteral("accent + symbol"),
                            QStringLiteral("gray + symbol"), QStringLiteral("custom red"),
                            QStringLiteral("gray · own label")};
    for (int k = 0; k < kinds.size(); ++k) {
        grid(w)->addWidget(galleryCaption(kinds[k]), k + 1, 0);
        for (int c = 0; c < states.size(); ++c) {
            XQUICapsuleButton* b = make(k);
            // Only the first column is enabled. The second and the third are both disabled and
            // differ just in the name that makes prepareCapsules send the pointer to the third, so
            // the two can be compared side by side.
            b->setEnabled(c == 0);
            if (c == 2)
                b->setObjectName(QStringLiteral("hovered"));
            grid(w)->addWidget(b, k + 1, c + 1, Qt::AlignLeft);
        }
    }
    return w;
}

// Serves both capsule pages; the disabled one has no "pressed" button, so the second loop finds
// nothing there. A pressed button is hovered first, since a real pointer is over a button before
// it presses it.
QWidget* prepareCapsules(QWidget* w) {
    for (auto* b : w->findChildren<XQUICapsuleButton*>(QStringLiteral("hovered")))
        hoverOver(b, b->rect().center());
    for (auto* b : w->findChildren<XQUICapsuleButton*>(QStringLiteral("pressed"))) {
        hoverOver(b, b->rect().center());
        press(b);
    }
    return nullptr;
}

QWidget* segmentedPage() {
    QWidget* w = page();
    const QStringList types{QStringLiteral("Percent"), QStringLiteral("Fixed Cart"),
                            QStringLiteral("Fixed Product")};
    int row = 0;
    for (auto size : {XQUISegmentedBarSize::normal, XQUISegmentedBarSize::small}) {
        const QString s =
            size == XQUISegmentedBarSize::normal ? QStringLiteral("normal") : QStringLiteral("small");
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · selected")), row, 0);
        grid(w)->addWidget(new XQUISegmentedBar(QStringLiteral("Type"), types,
                                                XQBinding<QString>::holding(QStringLiteral("Fixed Cart")),
                                                size, 100),
                           row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · hovered, none selected")), row, 0);
        auto* hovered = new XQUISegmentedBar(QStringLiteral("Type"), types,
                                             XQBinding<QString>::holding(QString()), size, 100);
        // Both sizes use this name, so prepareSegmented finds two bars and hovers over each.
        hovered->setObjectName(QStringLiteral("hover"));
        grid(w)->addWidget(hovered, row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · no label, one letter")), row, 0);
        grid(w)->addWidget(new XQUISegmentedBar(std::nullopt, {QStringLiteral("A"), QStringLiteral("B")},
                                                XQBinding<QString>::holding(QStringLiteral("A")), size, 0),
                           row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · multiple")), row, 0);
        grid(w)->addWidget(
            new XQUIMultiSegmentedBar(
                QStringLiteral("Days"),
                {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu")},
                XQBinding<QSet<QString>>::holding({QStringLiteral("Mon"), QStringLiteral("Wed")}), size, 100),
            row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · symbols, 300 wide")), row, 0);
        auto* symbols = new XQUISegmentedBar(
            std::nullopt, {QStringLiteral("Products"), QStringLiteral("Coupons"), QStringLiteral("Search")},
            XQBinding<QString>::holding(QStringLiteral("Products")), size, 0);
        // One symbol for each of the three options, in the same order.
        symbols->setSymbols(
            {QStringLiteral("tag.fill"), QStringLiteral("ticket.fill"), QStringLiteral("magnifyingglass")});
        symbols->setGroupWidth(300);
        grid(w)->addWidget(symbols, row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · no options")), row, 0);
        // The edge case of an empty list: the bar has a label but no segment to draw or choose.
        grid(w)->addWidget(new XQUISegmentedBar(QStringLiteral("Empty"), {},
                                                XQBinding<QString>::holding(QString()), size, 100),
                           row++, 1);
    }
    return w;
}

QWidget* prepareSegmented(QWidget* w) {
    // The events go to the group that holds the segments, not to the bar, so the segment's centre
    // is turned into the group's coordinates by taking off the group's position: with the group at
    // 100, a centre at 160 becomes 60. Index 1 is the second segment, "Fixed Cart".
    for (auto* bar : w->findChildren<XQUISegmentedBar*>(QStringLiteral("hover")))
        hoverOver(bar->segmentGroup(), bar->segmentRect(1).center() - bar->segmentGroup()->pos());
    return nullptr;
}

QWidget* numberPage() {
    QWidget* w = page();
    int row = 0;
    for (auto size : {XQUINumberControlSize::normal, XQUINumberControlSize::small}) {
        const QString s =
            size == XQUINumberControlSize::normal ? QStringLiteral("normal") : QStringLiteral("small");
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · percentage")), row, 0);
        // The value is held as a fraction of the range 0 to 1, so a quarter is 0.25 and not 25.
        grid(w)->addWidget(
            new XQUINumberControl(QStringLiteral("Opacity"), XQBinding<double>::holding(0.25),
                                  {.rangeLower = 0, .rangeUpper = 1, .isPercentage = true, .size = size}),
            row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · unit, 2 decimals")), row, 0);
        // The value has more decimals than the two asked for, so this row shows how the control
        // treats the surplus.
        grid(w)->addWidget(new XQUINumberControl(QStringLiteral("Weight"),
                                                 XQBinding<double>::holding(3.14159),
                                                 {.rangeLower = 0,
                                                  .rangeUpper = 10,
                                                  .unit = QStringLiteral("kg"),
                                                  .decimals = 2,
                                                  .size = size}),
                           row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · quantity")), row, 0);
        grid(w)->addWidget(
            new XQUINumberControl(QStringLiteral("Quantity"), XQBinding<double>::holding(120),
                                  {.rangeLower = 0, .rangeUpper = 99999, .size = size, .countsUnits = true}),
            row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · long title")), row, 0);
        grid(w)->addWidget(
            new XQUINumberControl(QStringLiteral("A title much longer than its column"),
                                  XQBinding<double>::holding(0.5),
                                  {.rangeLower = 0, .rangeUpper = 1, .decimals = 1, .size = size}),
            row++, 1);
    }
    return w;
}

// The copy badge in each of its looks, shown as a copy leaves it.
QWidget* copiedBadgePage() {
    QWidget* w = page();
    const std::pair<QString, XQUICopiedBadgeLook> looks[] = {
        {QStringLiteral("caption"), XQUICopiedBadgeLook::caption},
        {QStringLiteral("capsule"), XQUICopiedBadgeLook::capsule},
    };
    int row = 0;
    for (const auto& [name, look] : looks) {
        grid(w)->addWidget(galleryCaption(name), row, 0);
        auto* badge = new XQUICopiedBadge(QStringLiteral("Copied!"), look);
        // An hour keeps the badge from going away while the page is looked at. It is set before
        // flash(), so that this first showing already has it.
        badge->setDuration(std::chrono::hours(1));
        badge->flash();
        grid(w)->addWidget(badge, row++, 1, Qt::AlignLeft);
    }
    return w;
}

QWidget* sectionPage() {
    QWidget* w = page();
    int row = 0;
    for (auto size : {XQUISectionSize::normal, XQUISectionSize::small}) {
        const QString s =
            size == XQUISectionSize::normal ? QStringLiteral("normal") : QStringLiteral("small");
        // Makes a new box at each call: the titled and the untitled section need one each, as a
        // widget has only one parent.
        auto content = [size] {
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            // Without margins of its own the box adds nothing to the space around it, so what is
            // seen there comes from the section.
            v->setContentsMargins(0, 0, 0, 0);
            // Fields and sections have separate size types, so the section's size is translated
            // for the field. The switch below stays small in both.
            const auto fieldSize =
                size == XQUISectionSize::normal ? XQUITextFieldSize::normal : XQUITextFieldSize::small;
            v->addWidget(new XQUITextField(QStringLiteral("Name:"),
                                           XQBinding<QString>::holding(QStringLiteral("My Shop")),
                                           {.size = fieldSize}));
            v->addWidget(new XQUISmallSwitch(QStringLiteral("Virtual Product"),
                                             XQBinding<bool>::holding(true), XQUISwitchSize::small));
            return box;
        };
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · titled")), row, 0);
        grid(w)->addWidget(new XQUISection(QStringLiteral("SHOP"), size, content()), row++, 1);
        grid(w)->addWidget(galleryCaption(s + QStringLiteral(" · untitled")), row, 0);
        // Aligned left, the section keeps the width it asks for; the titled one above has no
        // alignment and fills its cell.
        grid(w)->addWidget(new XQUISection(std::nullopt, size, content()), row++, 1, Qt::AlignLeft);
    }
    return w;
}

// One `row` runs through the whole page: rows 0 to 3 hold the switches, off and on in two sizes,
// rows 4 and 5 the radio buttons and row 6 the caption texts.
QWidget* switchPage() {
    QWidget* w = page();
    int row = 0;
    for (auto size : {XQUISwitchSize::normal, XQUISwitchSize::small}) {
        const QString s = size == XQUISwitchSize::normal ? QStringLiteral("normal") : QStringLiteral("small");
        for (bool on : {false, true}) {
            grid(w)->addWidget(galleryCaption(s + (on ? QStringLiteral(" · on") : QStringLiteral(" · off"))),
                               row, 0);
            // Both kinds of switch share the row, in columns 1 and 2, so `row` moves on only after
            // the second. Each has a binding of its own: changing one does not change the other.
            grid(w)->addWidget(
                new XQUISmallSwitch(QStringLiteral("Manage Stock"), XQBinding<bool>::holding(on), size), row,
                1);
            grid(w)->addWidget(new XQUIMiniSwitch(QStringLiteral("Mini"), XQBinding<bool>::holding(on), size),
                               row, 2);
            ++row;
        }
    }
    for (auto size : {XQUIRadioButtonSize::normal, XQUIRadioButtonSize::small}) {
        grid(w)->addWidget(galleryCaption(size == XQUIRadioButtonSize::normal
                                              ? QStringLiteral("radio normal")
                                              : QStringLiteral("radio small")),
                           row, 0);
        // Column 1 shows the chosen state and column 2 the other. Aligned left, the buttons are
        // not stretched over their cells.
        grid(w)->addWidget(new XQUIRadioButton(true, size, {}), row, 1, Qt::AlignLeft);
        grid(w)->addWidget(new XQUIRadioButton(false, size, {}), row, 2, Qt::AlignLeft);
        ++row;
    }
    grid(w)->addWidget(galleryCaption(QStringLiteral("caption texts")), row, 0);
    grid(w)->addWidget(new XQUICaptionText(QStringLiteral("Caption text\non two lines")), row, 1);
    grid(w)->addWidget(new XQUICaptionGrayText(QStringLiteral("Caption gray text")), row, 2);
    return w;
}

QWidget* tagPage() {
    QWidget* w = page();
    // The last tag looks like markup. Drawn as plain text it shows its angle brackets; read as
    // rich text it would turn bold and lose them.
    const QStringList tags{QStringLiteral("red"),          QStringLiteral("green"),
                           QStringLiteral("blue"),         QStringLiteral("Sale"),
                           QStringLiteral("new arrivals"), QStringLiteral("<b>verbatim</b>")};
    int row = 0;
    for (auto size : {XQUITagBarSize::normal, XQUITagBarSize::small}) {
        grid(w)->addWidget(galleryCaption(size == XQUITagBarSize::normal ? QStringLiteral("tag bar normal")
                                                                         : QStringLiteral("tag bar small")),
                           row, 0);
        grid(w)->addWidget(
            new XQUITagBar(
                tags, XQBinding<QSet<QString>>::holding({QStringLiteral("green"), QStringLiteral("Sale")}),
                size),
            row++, 1);
    }
    for (auto size : {XQUITagEditorSize::normal, XQUITagEditorSize::small}) {
        grid(w)->addWidget(galleryCaption(size == XQUITagEditorSize::normal
                                              ? QStringLiteral("tag editor normal")
                                              : QStringLiteral("tag editor small")),
                           row, 0);
        // Neither of the editor's tags is among the offered ones letter for letter: "summer" is
        // missing there, and "sale" differs from "Sale" in its capital.
        grid(w)->addWidget(new XQUITagEditor(XQBinding<QStringList>::holding(
                                                 {QStringLiteral("summer"), QStringLiteral("sale")}),
                                             tags, size),
                           row++, 1);
    }
    return w;
}

// Returns the editor itself and not a grid page, because prepareTagPopover casts the widget it is
// given straight to XQUITagEditor. Wrapping it in a page() would break that cast.
QWidget* tagPopoverPage() {
    QStringList available;
    // Fourteen tags to offer, two of which, "sale" and "gift", the editor already holds.
    for (const char* t : {"summer", "sale", "new", "gift", "eco", "bestseller", "limited", "bundle",
                          "clearance", "handmade", "vegan", "local", "premium", "more"})
        available << QString::fromLatin1(t);
    return new XQUITagEditor(
        XQBinding<QStringList>::holding({QStringLiteral("sale"), QStringLiteral("gift")}), available,
        XQUITagEditorSize::normal);
}

// Fits only the widget from tagPopoverPage: the cast is not checked, and any other widget would be
// undefined behaviour. Unlike the other prepare functions it returns a widget, the popover, which
// is waited for as a window of its own.
QWidget* prepareTagPopover(QWidget* w) {
    auto* editor = static_cast<XQUITagEditor*>(w);
    editor->setShowPopover(true);
    // "autumn" is not among the offered tags, so the field holds a new one. The wait that follows
    // ends when the popover is exposed or Qt's default time runs out; either way the popover is
    // returned.
    editor->newTagField()->setText(QStringLiteral("autumn"));
    (void)QTest::qWaitForWindowExposed(editor->popover());
    return editor->popover();
}

// The product editor's image well: white and grey cells under the picture, rounded corners.
class RoundedBoard : public QWidget {
public:
    QSize sizeHint() const override { return {160, 120}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // Set before the drawing, so the squares at the corners are cut along the curve. Clipping
        // applies only to what is drawn after it.
        p.setClipPath(clip);
        XQUICheckerboard::draw(p, QSizeF(size()), 10, XQUIStyle::color(XQUIColor::white),
                               XQUIStyle::color(XQUIColor::gray, 0.3));
    }
};

QWidget* checkerboardPage() {
    QWidget* w = page();
    struct Board {
        QString name;
        XQUICheckerboardSize size;
        // Without a value the side of a cell is left to `size`; the custom board gives its own.
        std::optional<qreal> side;
    };
    int column = 0;
    for (const Board& b : {Board{QStringLiteral("normal"), XQUICheckerboardSize::normal, std::nullopt},
                           Board{QStringLiteral("small"), XQUICheckerboardSize::small, std::nullopt},
                           Board{QStringLiteral("custom 7.5"), XQUICheckerboardSize::normal, 7.5}}) {
        grid(w)->addWidget(galleryCaption(b.name), 0, column);
        auto* board = new XQUICheckerboard(b.size, b.side, XQUIStyle::color(XQUIColor::white),
                                           XQUIStyle::color(XQUIColor::gray));
        // A board of 100 by 45 holds six whole cells of 7.5 in height but thirteen and a third in
        // width, so the custom one cannot show whole cells all the way across.
        board->setFixedSize(100, 45);
        // The column moves on only here, after the caption above has used it. Three boards take
        // columns 0 to 2, which leaves column 3 for the image well.
        grid(w)->addWidget(board, 1, column++);
    }
    grid(w)->addWidget(galleryCaption(QStringLiteral("image well")), 0, column);
    auto* well = new RoundedBoard;
    well->setFixedSize(160, 120);
    grid(w)->addWidget(well, 1, column);
    return w;
}

// Shows every symbol that XQSymbol::names() lists, so a symbol added there appears without a
// change here.
QWidget* symbolPage() {
    QWidget* w = page();
    const QStringList names = XQSymbol::names();
    const int columns = 6;
    for (int i = 0; i < names.size(); ++i) {
        // Icon and name go into one widget, so that each symbol takes a single cell of the grid
        // and the two stay together.
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        auto* icon = new XQUIPlainLabel;
        icon->setPixmap(XQSymbol::icon(names[i]).pixmap(QSize(24, 24)));
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        // The pencil marks a symbol for which usesThemeIcon() says no, so the page tells at a
        // glance which ones come from the icon theme.
        auto* label =
            galleryCaption(names[i] + (XQSymbol::usesThemeIcon(names[i]) ? QString() : QStringLiteral(" ✎")));
        label->setAlignment(Qt::AlignCenter);
        v->addWidget(label);
        // Six symbols to a row: the one at index 14 goes to row 2, column 2.
        grid(w)->addWidget(cell, i / columns, i % columns);
    }
    return w;
}

} // namespace

// Hands over functions, not widgets, so when a page is built is up to the gallery. A prepare
// function has to suit its page: those that search by name do nothing on a page without such
// names, while prepareTagPopover works with tagPopoverPage alone. Pages without one are complete
// as built.
void registerControlPages(XQGallery& gallery) {
    gallery.add(QStringLiteral("text-field"), textFieldPage, prepareTextFields);
    gallery.add(QStringLiteral("text-field-small-focused"), smallTextFieldPage, prepareTextFields);
    gallery.add(QStringLiteral("capsule-button"), capsulePage, prepareCapsules);
    gallery.add(QStringLiteral("capsule-button-disabled"), disabledCapsulePage, prepareCapsules);
    gallery.add(QStringLiteral("segmented-bar"), segmentedPage, prepareSegmented);
    gallery.add(QStringLiteral("number-control"), numberPage);
    gallery.add(QStringLiteral("section"), sectionPage);
    gallery.add(QStringLiteral("copied-badge"), copiedBadgePage);
    gallery.add(QStringLiteral("switch-radio-caption"), switchPage);
    gallery.add(QStringLiteral("tags"), tagPage);
    gallery.add(QStringLiteral("tag-editor-popover"), tagPopoverPage, prepareTagPopover);
    gallery.add(QStringLiteral("checkerboard"), checkerboardPage);
    gallery.add(QStringLiteral("symbols"), symbolPage);
}
