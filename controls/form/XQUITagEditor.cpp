/*
 * Edits a bound list of tags, shown as a row of removable chips beside a button that opens a
 * popover with suggestions and a text field. Every change takes the same path: addTag() or
 * removeTag() reads the list, writes a changed copy to the binding and calls showList(), which
 * brings the row in line with what the binding then reads. Chips grow in and shrink out, so the
 * row can hold chips whose tags have already left the list: m_chips has one chip for each list
 * entry, in order, while m_rowChips also has those on their way out. A change made outside needs
 * refresh(), which shows it without a motion.
 */
#include "XQUITagEditor.h"

#include "XQSymbol.h"
#include "XQUIOneLine.h"
#include "XQUIPlainLabel.h"
#include "XQUITransitionEffect.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The popover's inner padding and the space between grid columns.
constexpr int kPopoverPadding = 12;
constexpr int kGridColumnSpacing = 8;
// The least width of a grid column, from which buildPopover() works out how many columns fit.
constexpr int kGridMinColumn = 80;

class PopoverDivider : public QWidget {
public:
    explicit PopoverDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), XQUIStyle::color(XQUIColor::secondary, 0.35, this));
    }
};

// A chip's capsule at its full size, behind its text and its remove button.
class ChipCapsule : public QWidget {
public:
    explicit ChipCapsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::secondary, 0.1, this));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The space between two chips of the row; each chip carries it after its capsule.
constexpr int kChipGap = 4;

// For each entry of `before`, the index of the entry of `after` that keeps it (-1: removed),
// taken in order, the first equal entry each time. An added tag (at the end) and a removed one
// (every entry of it) keep all the others; a list changed otherwise from outside is shown at once.
std::vector<qsizetype> matchEntries(const QStringList& before, const QStringList& after) {
    // One pass over both lists: a, b, c against a, c, d gives 0, -1, 1, and d, matched by nobody,
    // is new. The indices found only ever rise, which showList() relies on. The comparison is
    // exact, so an entry that comes back in another Unicode spelling gets a chip with its new
    // text.
    std::vector<qsizetype> match(size_t(before.size()), -1);
    qsizetype next = 0;
    for (qsizetype i = 0; i < before.size() && next < after.size(); ++i)
        if (before[i] == after[next])
            match[size_t(i)] = next++;
    return match;
}

} // namespace

XQUITagSuggestion::XQUITagSuggestion(const QString& tag, QWidget* parent) : QAbstractButton(parent) {
    m_tag = tag;
    setFont(XQUIStyle::font(XQUITextStyle::caption, this));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tag);
    // The suggestion may shrink to its minimum hint in a narrow grid cell but does not grow past
    // its text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// A tag already in the list is drawn as selected and disabled, so a click cannot ask to add it
// again.
void XQUITagSuggestion::setInList(bool inList) {
    m_inList = inList;
    setEnabled(!inList);
    update();
}

QColor XQUITagSuggestion::fillColor() const {
    return m_inList ? XQUIStyle::color(XQUIColor::accent, this)
                    : XQUIStyle::color(XQUIColor::secondary, 0.1, this);
}

QColor XQUITagSuggestion::textColor() const {
    return m_inList ? XQUIStyle::color(XQUIColor::onAccent, this)
                    : XQUIStyle::color(XQUIColor::primary, this);
}

QSize XQUITagSuggestion::sizeHint() const {
    const QFontMetrics fm(font());
    // The 16 and 8 are the padding of both sides together and must match the 8 and 4 that
    // paintEvent() takes off each side, or the text is cut although it would fit.
    return {fm.horizontalAdvance(m_tag) + 16, fm.height() + 8};
}

QSize XQUITagSuggestion::minimumSizeHint() const {
    // A cell narrower than the text cuts it at the tail; never below the padding and one letter.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("W…")) + 16, fm.height() + 8};
}

void XQUITagSuggestion::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setPen(textColor());
    const QRect inner = rect().adjusted(8, 4, -8, -4);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, XQUIStyle::elided(m_tag, font(), inner.width()));
}

// A chip made with `present` false starts with no width and no opacity and grows in when
// setPresent(true, true) follows. A negative gap counts as zero.
XQUITagEditorChip::XQUITagEditorChip(const QString& tag, bool normal, int gap, bool present, QWidget* parent)
    : QWidget(parent), m_tag(tag), m_gap(std::max(0, gap)),
      m_presence(
          present ? 1.0 : 0.0, [this] { presenceChanged(); }, this) {
    m_capsule = new ChipCapsule(this);
    auto* row = new QHBoxLayout(m_capsule);
    const int h = normal ? 10 : 8;
    const int v = normal ? 6 : 4;
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(4);
    const QFont f = XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption2, this);
    m_text = new XQUIPlainLabel(tag, m_capsule);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(f);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    m_remove = new QToolButton(m_capsule);
    m_remove->setAutoRaise(true);
    m_remove->setToolTip(tr("Remove"));
    m_remove->setAccessibleName(tr("Remove"));
    m_remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
    // The remove symbol is three quarters of a text line high: 12 pixels for a line of 16.
    const int side = QFontMetrics(f).height() * 3 / 4;
    m_remove->setIconSize(QSize(side, side));
    m_remove->setIcon(XQSymbol::icon("xmark"));
    connect(m_remove, &QToolButton::clicked, this, [this] {
        // The removal is only asked for; the editor changes the list and then tells the chip to
        // leave. A chip already leaving stays silent, as its tag has gone from the list.
        if (!m_leaving)
            emit removeRequested(m_tag);
    });
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // In place the effect is off and the chip draws as it is.
    m_effect = new XQUITransitionEffect(this);
    setGraphicsEffect(m_effect);
    // These two come last because they use the capsule with its finished contents and the effect,
    // which must exist before the first presence is applied.
    placeCapsule();
    presenceChanged();
}

// Sets where the chip is heading, not what is drawn now: isLeaving() changes at once, while width
// and opacity follow the presence value. A call in the middle of a motion turns the chip round
// from where it stands.
void XQUITagEditorChip::setPresent(bool present, bool animated) {
    m_leaving = !present;
    // A chip on its way out takes no click and no focus; the focus moves on from its button.
    m_remove->setEnabled(present);
    const qreal target = present ? 1.0 : 0.0;
    if (!animated)
        m_presence.jumpTo(target);
    else if (m_presence.target() != target) // a chip already on its way keeps its motion
        m_presence.animateTo(target, XQUIStyle::defaultAnimation());
}

qreal XQUITagEditorChip::drawnOpacity() const {
    return std::clamp<qreal>(m_presence.value(), 0.0, 1.0);
}

QSize XQUITagEditorChip::restingSize() const {
    const QSize capsule = m_capsule->sizeHint();
    return {capsule.width() + m_gap, capsule.height()};
}

QSize XQUITagEditorChip::sizeHint() const {
    // The width follows the presence and the height does not, so neighbours close up smoothly
    // while the row keeps its height. A capsule of 60 with a gap of 4 is 64 wide at rest and 32
    // halfway out.
    const QSize resting = restingSize();
    const qreal share = std::clamp<qreal>(m_presence.value(), 0.0, 1.0);
    return {int(std::lround(resting.width() * share)), resting.height()};
}

QSize XQUITagEditorChip::minimumSizeHint() const {
    return sizeHint();
}

bool XQUITagEditorChip::event(QEvent* event) {
    // The capsule's size changed (a new font): the chip's room and the capsule's place follow.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeCapsule();
    }
    return QWidget::event(event);
}

void XQUITagEditorChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCapsule();
}

void XQUITagEditorChip::placeCapsule() {
    // The capsule keeps its full size at the leading side; a narrower chip clips its trailing part.
    const QSize capsule = m_capsule->sizeHint();
    // Right to left, the leading side is the right one. At rest a 64-wide chip puts its 60-wide
    // capsule at 4, with the gap on the left; at a width of 32 the capsule sits at -28 and its
    // left part is clipped.
    const int x = isRightToLeft() ? width() - capsule.width() : 0;
    m_capsule->setGeometry(x, (height() - capsule.height()) / 2, capsule.width(), capsule.height());
}

void XQUITagEditorChip::presenceChanged() {
    const qreal opacity = drawnOpacity();
    const bool inPlace = opacity >= 1.0;
    // The effect's state matters only while the effect is on, so it is left alone for a chip in
    // place. The geometry update below makes the row lay itself out again at the new width on each
    // step.
    if (!inPlace)
        m_effect->setState(opacity, QPointF());
    m_effect->setEnabled(!inPlace);
    updateGeometry();
}

XQUITagEditor::XQUITagEditor(XQBinding<QStringList> tags, QStringList availableTags, XQUITagEditorSize size,
                             QWidget* parent)
    : QWidget(parent), m_tags(std::move(tags)), m_availableTags(std::move(availableTags)), m_size(size) {
    const bool normal = size == XQUITagEditorSize::normal;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_addTagButton = new QPushButton(tr("Add Tag"), this);
    const QFont f = XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption, this);
    m_addTagButton->setFont(f);
    const QColor secondary = XQUIStyle::color(XQUIColor::secondary, this);
    QPalette pal = m_addTagButton->palette();
    pal.setColor(QPalette::ButtonText, secondary);
    m_addTagButton->setPalette(pal);
    const int iconSide = QFontMetrics(f).height();
    m_addTagButton->setIconSize(QSize(iconSide, iconSide));
    m_addTagButton->setIcon(XQSymbol::icon("plus.circle", secondary));
    m_addTagButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button both opens and closes the popover, according to the state that eventFilter()
    // keeps true when the popover closes by itself.
    connect(m_addTagButton, &QPushButton::clicked, this, [this] { setShowPopover(!m_showPopover); });
    row->addWidget(m_addTagButton, 0, Qt::AlignVCenter);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(0); // each chip carries the gap after it, so a chip going out closes it
    // This stretch stays the last item of the row and keeps the chips at the leading side;
    // showList() inserts each chip in front of it.
    m_chipLayout->addStretch(1);
    m_scroll->setWidget(m_chipRow);
    row->addWidget(m_scroll, 1);

    // The popover comes first, because showList() also marks the suggestions. The first list is
    // shown without a motion.
    buildPopover();
    showList(false);
}

void XQUITagEditor::buildPopover() {
    m_popover = new QFrame(this, Qt::Popup);
    // The click that closes the popover must not reach the "Add Tag" button and reopen it.
    m_popover->setAttribute(Qt::WA_NoMouseReplay);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedWidth(kPopoverWidth);
    // The filter is how the editor learns that the popover has closed without setShowPopover().
    m_popover->installEventFilter(this);
    auto* stack = new QVBoxLayout(m_popover);
    stack->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
    stack->setSpacing(12);

    auto* title = new XQUIPlainLabel(tr("Popular Tags"), m_popover);
    title->setTextFormat(Qt::PlainText);
    title->setFont(XQUIStyle::font(XQUITextStyle::headline, this));
    stack->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kGridColumnSpacing);
    grid->setVerticalSpacing(8);
    const int inner = kPopoverWidth - 2 * kPopoverPadding;
    // A number n of columns needs n * 80 + (n - 1) * 8 pixels, which is why one spacing is added
    // before dividing by 88. An inner width of 256 gives 264 / 88 = 3 columns, and 255 gives 2. At
    // least one column is kept, since the count is a divisor below.
    m_suggestionColumns = std::max(1, (inner + kGridColumnSpacing) / (kGridMinColumn + kGridColumnSpacing));
    // The suggestions are made once, from the front of the available tags; later only their state
    // in the list changes.
    const int count = std::min<int>(kMaxSuggestions, int(m_availableTags.size()));
    for (int i = 0; i < count; ++i) {
        const QString tag = m_availableTags[i];
        auto* button = new XQUITagSuggestion(tag, m_popover);
        connect(button, &QAbstractButton::clicked, this, [this, tag] { addTag(tag); });
        // Filled row by row: with three columns, suggestion 4 goes to row 1, column 1, counted
        // from 0.
        grid->addWidget(button, i / m_suggestionColumns, i % m_suggestionColumns, Qt::AlignCenter);
        m_suggestions << button;
    }
    // Equal stretches give the columns equal shares of the spare width, also when there are fewer
    // suggestions than columns.
    for (int c = 0; c < m_suggestionColumns; ++c)
        grid->setColumnStretch(c, 1);
    stack->addLayout(grid);
    stack->addWidget(new PopoverDivider(m_popover));

    auto* entry = new QHBoxLayout;
    auto* tagIcon = new XQUIPlainLabel(m_popover);
    const int side = QFontMetrics(font()).height();
    tagIcon->setPixmap(XQSymbol::icon("tag").pixmap(QSize(side, side)));
    entry->addWidget(tagIcon);
    m_newTagField = new QLineEdit(m_popover);
    m_newTagField->setPlaceholderText(tr("New Tag"));
    XQUIOneLine::keep(m_newTagField);
    connect(m_newTagField, &QLineEdit::returnPressed, this, &XQUITagEditor::addNewTag);
    entry->addWidget(m_newTagField, 1);
    m_addButton = new QPushButton(tr("Add"), m_popover);
    m_addButton->setIcon(XQSymbol::icon("plus"));
    m_addButton->setFont(XQUIStyle::font(XQUITextStyle::caption, this));
    // The field starts empty and sends no textChanged for that, so the button has to be disabled
    // by hand here. Afterwards it follows the raw text; blanks and duplicates are sorted out in
    // addTag().
    m_addButton->setEnabled(false);
    connect(m_newTagField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_addButton->setEnabled(!text.isEmpty()); });
    connect(m_addButton, &QPushButton::clicked, this, &XQUITagEditor::addNewTag);
    entry->addWidget(m_addButton);
    stack->addLayout(entry);
}

QString XQUITagEditor::trimmedTag(const QString& text) {
    // QChar::isSpace is exactly the Unicode separators plus U+0009–U+000D and U+0085.
    return text.trimmed();
}

bool XQUITagEditor::listContains(const QStringList& list, const QString& tag) const {
    // Uses XQUISameText, so an accented tag typed in decomposed form counts as already present
    // when the list has it precomposed.
    return std::any_of(list.begin(), list.end(), [&](const QString& t) { return XQUISameText(t, tag); });
}

QString XQUITagEditor::newTagText() const {
    return m_newTagField->text();
}

void XQUITagEditor::addNewTag() {
    addTag(m_newTagField->text());
}

// The one way into the list, for suggestions and typed text alike. A text of nothing but blanks,
// or one equal to a tag in the list, changes nothing and leaves the field as it is.
void XQUITagEditor::addTag(const QString& text) {
    const QString tag = trimmedTag(text);
    if (tag.isEmpty())
        return;
    QStringList list = m_tags.get();
    if (listContains(list, tag))
        return;
    list.append(tag);
    // The binding has to be written before showList(), which reads the list from it again.
    // Clearing the field also disables the "Add" button through textChanged, and it happens after
    // a tapped suggestion too.
    m_tags.set(list);
    m_newTagField->clear();
    showList(true);
}

void XQUITagEditor::removeTag(const QString& tag) {
    QStringList list = m_tags.get();
    // Every equal entry goes, so a list that holds the tag twice loses both.
    list.removeIf([&](const QString& t) { return XQUISameText(t, tag); });
    m_tags.set(list);
    showList(true);
}

void XQUITagEditor::refresh() {
    showList(false);
}

XQUITagEditorChip* XQUITagEditor::makeChip(const QString& tag, bool present) {
    auto* chip =
        new XQUITagEditorChip(tag, m_size == XQUITagEditorSize::normal, kChipGap, present, m_chipRow);
    connect(chip, &XQUITagEditorChip::removeRequested, this, &XQUITagEditor::removeTag);
    // A chip that has gone out leaves the row; one brought back meanwhile stays.
    connect(chip->presenceAnimation(), &QVariantAnimation::finished, this, [this, chip] {
        // The motion also finishes for chips that have just grown in, or that were turned back on
        // their way out; only a chip still leaving is dropped.
        if (chip->isLeaving())
            dropChip(chip);
    });
    return chip;
}

// Takes a chip that has shrunk to nothing out of the row. m_chips normally no longer holds it,
// since showList() leaves it out as soon as its tag is gone, and removing an absent chip does no
// harm.
void XQUITagEditor::dropChip(XQUITagEditorChip* chip) {
    m_rowChips.removeOne(chip);
    m_chips.removeOne(chip);
    m_chipLayout->removeWidget(chip);
    chip->hide();
    // The chip's own animation is still emitting finished() when this runs, so deleting the chip
    // directly would destroy the sender in the middle of its signal.
    chip->deleteLater();
    updateRowHeight();
}

void XQUITagEditor::updateRowHeight() {
    int height = 0;
    for (XQUITagEditorChip* chip : std::as_const(m_rowChips))
        height = std::max(height, chip->sizeHint().height());
    // Chips on their way out still count, so the row does not change height before they have gone.
    // When the last chip has left, the row keeps the height of the "Add Tag" button.
    m_scroll->setFixedHeight(std::max(height, m_addTagButton->sizeHint().height()));
}

void XQUITagEditor::showList(bool animated) {
    const QStringList list = m_tags.get();
    // The suggestions are marked before the early return below, so they follow the binding even
    // when the row needs no change.
    for (XQUITagSuggestion* s : std::as_const(m_suggestions))
        s->setInList(listContains(list, s->tag()));
    if (list == m_shownTags && m_chips.size() == list.size())
        return;
    m_shownTags = list;
    // The old tags are read from the chips, as m_shownTags already holds the new list. The indices
    // of `match` therefore count the chips of m_chips, not those of the row.
    QStringList shown;
    for (XQUITagEditorChip* chip : std::as_const(m_chips))
        shown << chip->tag();
    const std::vector<qsizetype> match = matchEntries(shown, list);
    const bool animate = animated && XQUIStyle::animationsEnabled();

    // The new row: the chips that stay, in their order; the new entries' chips before the next
    // chip that stays; the chips going out where they were. A new entry whose chip is going out
    // in the same place comes back from where it is.
    QList<XQUITagEditorChip*> row;
    // Filled by list index, either with a kept chip or by addEntriesUpTo(); after the last call no
    // slot is null, and it becomes m_chips.
    std::vector<XQUITagEditorChip*> entries(size_t(list.size()), nullptr);
    QList<XQUITagEditorChip*> leaving; // since the last chip that stays
    qsizetype next = 0;
    // Places the new entries from `next` up to `end`, mixed with the chips going out since the
    // last kept one. With a row a, c and a list a, x, c, matchEntries() gives c a -1, so its chip
    // waits in `leaving`. Then x gets a new chip, and c finds its own chip again and is turned
    // back before it has moved.
    const auto addEntriesUpTo = [&](qsizetype end) {
        qsizetype from = 0;
        for (; next < end; ++next) {
            XQUITagEditorChip* chip = nullptr;
            for (qsizetype k = from; animate && k < leaving.size(); ++k) {
                if (leaving[k]->tag() != list[next])
                    continue;
                // Chips going out ahead of the reused one enter the row first, so they keep their
                // places. With p and q going out and q wanted again, the row gets p, then q;
                // `from` moves past both, so neither is placed twice.
                for (; from < k; ++from)
                    row << leaving[from];
                chip = leaving[k];
                from = k + 1;
                break;
            }
            // With animation the new chip starts at zero and setPresent() below lets it grow in;
            // without, it is made at full size.
            if (!chip)
                chip = makeChip(list[next], !animate);
            chip->setPresent(true, animate);
            row << chip;
            entries[size_t(next)] = chip;
        }
        for (; from < leaving.size(); ++from)
            row << leaving[from];
        leaving.clear();
    };
    qsizetype entry = 0;
    for (XQUITagEditorChip* chip : std::as_const(m_rowChips)) {
        // A chip that was already leaving has no entry in m_chips, so it must not use up an index
        // of `match`. The others stand in the row in the order of m_chips, which keeps `entry` in
        // step.
        const qsizetype kept = chip->isLeaving() ? -1 : match[size_t(entry++)];
        if (kept < 0) {
            // A chip already going out keeps its motion, unless this update is not animated; then
            // it is sent to its end at once.
            if (!chip->isLeaving() || !animate)
                chip->setPresent(false, animate);
            leaving << chip;
            continue;
        }
        // New entries that come before the kept one in the list are placed before its chip, which
        // leaves `next` at `kept`.
        addEntriesUpTo(kept);
        chip->setPresent(true, animate);
        row << chip;
        entries[size_t(kept)] = chip;
        next = kept + 1;
    }
    // Places the entries after the last kept chip, such as a tag just added, and the remaining
    // chips going out.
    addEntriesUpTo(list.size());

    // The row's layout in the new order; chips gone at once leave it.
    for (XQUITagEditorChip* chip : std::as_const(m_rowChips))
        m_chipLayout->removeWidget(chip);
    m_rowChips.clear();
    QList<XQUITagEditorChip*> gone;
    for (XQUITagEditorChip* chip : std::as_const(row)) {
        // A leaving chip without a running motion gets no finished() signal to drop it, so it is
        // collected here and deleted below.
        if (chip->isLeaving() && chip->presenceAnimation()->state() != QAbstractAnimation::Running) {
            gone << chip;
            continue;
        }
        // The index is the one of the closing stretch, so each chip goes in just before it and the
        // stretch stays last.
        m_chipLayout->insertWidget(m_chipLayout->count() - 1, chip, 0, Qt::AlignVCenter);
        m_rowChips << chip;
        // A widget made after its parent is on screen stays hidden until it is shown.
        chip->show();
    }
    m_chips = QList<XQUITagEditorChip*>(entries.begin(), entries.end());
    for (XQUITagEditorChip* chip : std::as_const(gone)) {
        // Hidden at once, because the deletion waits for the event loop. It has to wait, since a
        // removal can come from the clicked signal of this chip's own button.
        chip->hide();
        chip->deleteLater();
    }
    updateRowHeight();
}

void XQUITagEditor::setShowPopover(bool show) {
    if (show == m_showPopover)
        return;
    m_showPopover = show;
    if (show) {
        // The list may have changed outside since the last time, so the suggestions and chips are
        // brought up to date before the popover is measured and shown.
        refresh();
        m_popover->adjustSize();
        // A popup is a window of its own, so its place is given in screen coordinates: 4 pixels
        // below the button, with their left edges in line.
        m_popover->move(m_addTagButton->mapToGlobal(QPoint(0, m_addTagButton->height() + 4)));
        m_popover->show();
        m_newTagField->setFocus(Qt::PopupFocusReason);
    } else {
        m_popover->hide();
    }
}

bool XQUITagEditor::eventFilter(QObject* watched, QEvent* event) {
    // A click outside or Escape closes the popover; the state follows it.
    if (watched == m_popover && event->type() == QEvent::Hide)
        m_showPopover = false;
    return QWidget::eventFilter(watched, event);
}
