#include "XQWooStoreTitleForListView.h"

#include "XQCachedImage.h"
#include "XQDeleteButton.h"
#include "XQStoreSelectionFade.h"
#include "XQSymbol.h"
#include "XQUIElidedLabel.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooStore.h"
#include "XQWooStoreManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

// One line of text that gives up its width first, elided, with the whole text as its tooltip.
class FailureText : public QLabel {
public:
    explicit FailureText(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        if (text == m_full)
            return;
        m_full = text;
        setToolTip(XQUIPlainLabel::toolTip(text));
        setAccessibleName(text);
        fit();
        if (m_changed)
            m_changed();
    }
    const QString& fullText() const { return m_full; }
    // Told after each change of the text (the line makes room for it).
    void onChange(std::function<void()> changed) { m_changed = std::move(changed); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(XQUIStyle::elided(m_full, font(), width())); }
    QString m_full;
    std::function<void()> m_changed;
};

// The title line: the title, the spinner while the products download and beside it a message (why
// the download failed, a secret not kept). The sidebar is narrow and a message long: the message
// gives way first, down to a letter and "…" (it is whole in the row's tooltip and in the pane),
// then the title, down to its first word (`XQUIElidedLabel::setKeepsFirstWord`), so that rows
// with messages can still be told apart.
class TitleLine : public QWidget {
public:
    static constexpr int spacing = 4;

    TitleLine(QLabel* title, QWidget* parent) : QWidget(parent), m_title(title) {
        title->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setSpinner(QWidget* spinner) {
        m_spinner = spinner;
        spinner->setParent(this);
        relayout();
    }
    void setFailure(FailureText* failure) {
        m_failure = failure;
        failure->setParent(this);
        failure->onChange([this] { relayout(); });
        relayout();
    }

    QSize sizeHint() const override { return measure(false); }
    QSize minimumSizeHint() const override { return measure(true); }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::ChildRemoved:
            relayout();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    bool hasReason() const { return m_failure && !m_failure->fullText().isEmpty(); }
    int reasonWidth() const { return m_failure->fontMetrics().horizontalAdvance(m_failure->fullText()); }
    int reasonMinimum() const {
        return std::min(reasonWidth(), m_failure->fontMetrics().horizontalAdvance(QStringLiteral("W…")));
    }
    int titleWidth() const { return m_title->sizeHint().width(); }
    // The title's least: its first word, of at most `XQUIElidedLabel::firstWordLimit` characters,
    // so a long word never widens the sidebar.
    int titleMinimum() const { return std::min(titleWidth(), m_title->minimumSizeHint().width()); }
    // What the title keeps before the message beside it does: its first word whole, however long.
    int titleWord() const {
        const QMargins margins = m_title->contentsMargins();
        const int word =
            m_title->fontMetrics().horizontalAdvance(XQUIElidedLabel::firstWordText(m_title->text()));
        return std::clamp(word + margins.left() + margins.right(), titleMinimum(), titleWidth());
    }

    QSize measure(bool minimum) const {
        int width = minimum ? titleMinimum() : titleWidth();
        int height = m_title->sizeHint().height();
        if (m_spinner) {
            width += spacing + m_spinner->width();
            height = std::max(height, m_spinner->height());
        }
        if (hasReason()) {
            width += spacing + (minimum ? reasonMinimum() : reasonWidth());
            height = std::max(height, m_failure->sizeHint().height());
        }
        return {width, height};
    }

    void relayout() {
        updateGeometry();
        place();
    }

    void place() {
        const int room = width();
        const int fixed = m_spinner ? spacing + m_spinner->width() : 0;
        // The title whole where the message keeps its least beside it, else down to its first
        // word (whole, however long); the message takes what is left. Only a line narrower than
        // both cuts the title further: a first word wider than the line alone.
        const int besideTitle = fixed + (hasReason() ? spacing + reasonMinimum() : 0);
        const int title =
            std::min(std::clamp(room - besideTitle, titleWord(), titleWidth()), std::max(0, room - fixed));
        const int reason = hasReason() ? std::clamp(room - fixed - title - spacing, 0, reasonWidth()) : 0;
        const auto centred = [this](QWidget* w, int x, int wide) {
            const int high = std::min(height(), w->sizeHint().height());
            w->setGeometry(x, (height() - high) / 2, wide, high);
        };
        centred(m_title, 0, title);
        int x = title;
        if (m_spinner) {
            x += spacing;
            m_spinner->move(x, (height() - m_spinner->height()) / 2);
            x += m_spinner->width();
        }
        if (m_failure) {
            m_failure->setVisible(hasReason());
            if (hasReason())
                centred(m_failure, x + spacing, reason);
        }
    }

    QLabel* m_title;
    QPointer<QWidget> m_spinner;
    QPointer<FailureText> m_failure;
};

// The Settings button: a symbol on a faint capsule of its own. Painted here rather than by the
// style, whose raised hover panel is a dark square on the accent colour of a selected row.
class RowSymbolButton : public QAbstractButton {
public:
    RowSymbolButton(const QString& symbol, bool onSelectedRow, int side, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol), m_onSelectedRow(onSelectedRow) {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, this);
        QColor fill = m_onSelectedRow ? XQUIStyle::withOpacity(onAccent, 0.15)
                                      : XQUIStyle::color(XQUIColor::primary, 0.08, this);
        if (isDown())
            fill = XQUIStyle::withOpacity(fill, 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        if (hasFocus()) {
            p.setPen(QPen(m_onSelectedRow ? onAccent : XQUIStyle::color(XQUIColor::accent, this), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        }
        const QColor tint = m_onSelectedRow ? onAccent : XQUIStyle::color(XQUIColor::secondary, this);
        const int inset = width() / 6;
        XQSymbol::icon(m_symbol, tint).paint(&p, rect().adjusted(inset, inset, -inset, -inset));
    }

private:
    QString m_symbol;
    bool m_onSelectedRow;
};

// The favicon's badge: a faint circle under the shop's icon or the bag that stands in for it,
// white on the accent fill of the selected row, the primary colour elsewhere.
class FaviconBadge : public QWidget {
public:
    FaviconBadge(bool onSelectedRow, QWidget* parent) : QWidget(parent), m_onSelectedRow(onSelectedRow) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_onSelectedRow ? XQUIStyle::color(XQUIColor::white, 0.15, this)
                                   : XQUIStyle::color(XQUIColor::primary, 0.04, this));
        p.drawEllipse(QRectF(rect()));
    }

private:
    bool m_onSelectedRow;
};

} // namespace

int XQWooStoreTitleForListView::fallbackSymbolSide(const QWidget* widget) {
    return QFontInfo(XQUIStyle::systemFont(9, QFont::Normal, widget)).pixelSize();
}

XQWooStoreTitleForListView::XQWooStoreTitleForListView(XQWooStoreManager* storeManager, XQWoo item,
                                                       XQBinding<bool> showStoreInfo, QWidget* parent)
    : QWidget(parent), m_storeManager(storeManager), m_item(std::move(item)),
      m_showStoreInfo(std::move(showStoreInfo)), m_hover(
                                                     0.0, [this] { updateActions(); }, this) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    const bool selected = isSelected();
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(6);

    // The badge and the buttons grow with the title's text: never smaller than their design sizes
    // (20 and 18 px), and a little taller than a line of the title.
    const int titleHeight = QFontMetrics(XQUIStyle::systemFont(12, QFont::DemiBold, this)).height();
    const int badgeSide = std::max(20, titleHeight + 4);
    const int iconSide = badgeSide - 4;
    const int buttonSide = std::max(18, titleHeight + 2);

    // Favicon badge: the shop's icon when it loads, else the bag symbol.
    auto* badge = new FaviconBadge(selected, this);
    badge->setObjectName(QStringLiteral("faviconBadge"));
    badge->setFixedSize(badgeSide, badgeSide);
    auto* badgeStack = new QStackedLayout(badge);
    badgeStack->setStackingMode(QStackedLayout::StackOne);
    auto* fallback = new XQUIPlainLabel(badge);
    fallback->setAlignment(Qt::AlignCenter);
    // The bag as large as a 9-point symbol of the row's scale.
    const int side = fallbackSymbolSide(this);
    fallback->setPixmap(
        XQSymbol::icon(QStringLiteral("bag.fill"), selected ? onAccent : XQUIStyle::color(XQUIColor::accent))
            .pixmap(side, side));
    fallback->setObjectName(QStringLiteral("fallbackSymbol"));
    badgeStack->addWidget(fallback);
    if (const auto icon = faviconUrl()) {
        // While the icon loads: a small spinner framed as the icon will be, in the badge's middle.
        auto* loadingPage = new QWidget(badge);
        auto* loadingCentred = new QVBoxLayout(loadingPage);
        loadingCentred->setContentsMargins(0, 0, 0, 0);
        auto* loadingFrame = new QWidget(loadingPage);
        loadingFrame->setFixedSize(iconSide, iconSide);
        auto* frameCentred = new QVBoxLayout(loadingFrame);
        frameCentred->setContentsMargins(0, 0, 0, 0);
        m_faviconSpinner = new XQUISpinner(faviconSpinnerDiameter, loadingFrame);
        m_faviconSpinner->setObjectName(QStringLiteral("faviconSpinner"));
        XQUIStyle::setTextColor(m_faviconSpinner,
                                selected ? onAccent : XQUIStyle::color(XQUIColor::secondary));
        frameCentred->addWidget(m_faviconSpinner, 0, Qt::AlignCenter);
        loadingCentred->addWidget(loadingFrame, 0, Qt::AlignCenter);
        badgeStack->addWidget(loadingPage);
        // The stack puts a page of fixed size in its top left corner: the icon sits centred in a
        // page of the badge's size instead, in the middle of the circle.
        auto* iconPage = new QWidget(badge);
        auto* centred = new QVBoxLayout(iconPage);
        centred->setContentsMargins(0, 0, 0, 0);
        auto* image = new XQCachedImage(*icon, 8, iconPage);
        image->setContentMode(XQCachedImage::ContentMode::Fit);
        image->setFixedSize(iconSide, iconSide);
        centred->addWidget(image, 0, Qt::AlignCenter);
        badgeStack->addWidget(iconPage);
        const auto show = [badgeStack, iconPage, loadingPage, fallback](XQCachedImage::State state) {
            switch (state) {
            case XQCachedImage::State::Loading:
                badgeStack->setCurrentWidget(loadingPage);
                break;
            case XQCachedImage::State::Loaded:
                badgeStack->setCurrentWidget(iconPage);
                break;
            case XQCachedImage::State::Failed:
                badgeStack->setCurrentWidget(fallback);
                break;
            }
        };
        connect(image, &XQCachedImage::stateChanged, badge, show);
        show(image->state());
    }
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Long titles and hosts are cut short: the row is never wider than the sidebar, so its
    // buttons and its rounded end stay in view at every width.
    auto* title = new XQUIElidedLabel(shownTitle(), this);
    title->setKeepsFirstWord(true);
    m_title = title;
    m_title->setFont(XQUIStyle::systemFont(12, selected ? QFont::DemiBold : QFont::Medium, this));
    XQUIStyle::setTextColor(m_title, selected ? onAccent : XQUIStyle::color(XQUIColor::primary));
    m_shownHighlight = selected ? 1.0 : 0.0;
    auto* titleLine = new TitleLine(m_title, this);
    m_titleLine = titleLine;
    texts->addWidget(titleLine);
    if (const auto shownHost = host()) {
        m_host = new XQUIElidedLabel(*shownHost, this);
        m_host->setFont(XQUIStyle::systemFont(9, QFont::Normal, this));
        XQUIStyle::setTextColor(m_host, selected ? XQUIStyle::withOpacity(onAccent, 0.7)
                                                 : XQUIStyle::color(XQUIColor::secondary));
        texts->addWidget(m_host);
    }
    row->addLayout(texts, 1);
    // The spinner while the products download; once a download failed, its reason in the
    // spinner's place (the store stays downloading, but nothing runs until a new try).
    if (isDownloading())
        showDownload(true, QString());
    else if (const auto failure = productsFailure())
        showDownload(false, *failure);
    else if (const QString missing = m_storeManager->secretMissingMessage(m_item.id); !missing.isEmpty())
        showDownload(false, missing);
    followDownloads();

    m_actions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(2);
    m_settings = new RowSymbolButton(QStringLiteral("slider.horizontal.3"), selected, buttonSide, m_actions);
    m_settings->setToolTip(QStringLiteral("Settings"));
    m_settings->setAccessibleName(QStringLiteral("Settings"));
    connect(m_settings, &QAbstractButton::clicked, this, [this] { openSettings(); });
    actions->addWidget(m_settings);
    m_delete = new XQDeleteButton([this] { removeStore(); }, {}, m_actions);
    m_delete->setToolTip(QStringLiteral("Remove"));
    m_delete->setAccessibleName(QStringLiteral("Remove"));
    // On the accent fill of the selected row an accent ring would not show.
    XQUIFocusRing::attach(m_delete, 100, selected ? onAccent : QColor());
    actions->addWidget(m_delete);
    row->addWidget(m_actions);
    // The buttons fade in and out with the pointer (the selected row shows them throughout).
    m_actionsOpacity = new QGraphicsOpacityEffect(m_actions);
    m_actions->setGraphicsEffect(m_actionsOpacity);
    updateActions();
}

bool XQWooStoreTitleForListView::selectionIsActive(const XQWooStoreManager* manager) {
    // The detail pane shows a shop exactly while the manager has a current store; a shop whose
    // record is being edited (a shop just added, its sheet open) has none yet, but is the one the
    // user is working on.
    const auto& current = manager->currentStoreId();
    return current && (manager->currentWooStore() || manager->isBeingEdited(*current) ||
                       manager->currentWaitsForSecrets());
}

bool XQWooStoreTitleForListView::isSelected() const {
    return isMarkedSelection() && selectionIsActive(m_storeManager);
}

bool XQWooStoreTitleForListView::isRemembered() const {
    return isMarkedSelection() && !selectionIsActive(m_storeManager);
}

bool XQWooStoreTitleForListView::isMarkedSelection() const {
    const auto& current = m_storeManager->currentStoreId();
    return current && *current == m_item.id;
}

bool XQWooStoreTitleForListView::isDownloading() const {
    const auto& stores = m_storeManager->wooStoreList();
    const auto it = stores.find(m_item.id);
    // A failed download leaves the status downloading: only a running one counts.
    return it != stores.end() && it->second->status() == XQWooStoreStatus::downloading &&
           !it->second->productsFailureReason();
}

std::optional<QString> XQWooStoreTitleForListView::productsFailure() const {
    const auto& stores = m_storeManager->wooStoreList();
    const auto it = stores.find(m_item.id);
    if (it == stores.end() || !it->second->productsFailureReason())
        return std::nullopt;
    return QString::fromStdString(*it->second->productsFailureReason());
}

QString XQWooStoreTitleForListView::shownTitle() const {
    return m_item.title.empty() ? QStringLiteral("Untitled Store") : QString::fromStdString(m_item.title);
}

std::optional<QUrl> XQWooStoreTitleForListView::serverUrl() const {
    return parsedServerUrl(m_item.serverUrl);
}

std::optional<QUrl> XQWooStoreTitleForListView::parsedServerUrl(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString XQWooStoreTitleForListView::failureReason() const {
    return m_failure ? static_cast<FailureText*>(m_failure)->fullText() : QString();
}

void XQWooStoreTitleForListView::showDownload(bool spinning, const QString& reason) {
    auto* line = static_cast<TitleLine*>(m_titleLine);
    const bool selected = isSelected();
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, this);
    if (spinning && !m_spinner) {
        m_spinner = new XQUISpinner(12, this);
        m_spinner->setObjectName(QStringLiteral("downloadSpinner"));
        XQUIStyle::setTextColor(m_spinner, selected ? onAccent : XQUIStyle::color(XQUIColor::secondary));
        line->setSpinner(m_spinner);
        m_spinner->show();
    } else if (!spinning && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
    }
    if (!m_failure) {
        auto* failure = new FailureText(this);
        failure->setFont(XQUIStyle::systemFont(10, QFont::Normal, this));
        XQUIStyle::setTextColor(failure, selected ? XQUIStyle::withOpacity(onAccent, 0.85)
                                                  : XQUIStyle::color(XQUIColor::secondary));
        m_failure = failure;
        line->setFailure(failure);
    }
    setFailureReason(reason);
}

void XQWooStoreTitleForListView::setFailureReason(const QString& reason) {
    if (m_failure)
        static_cast<FailureText*>(m_failure)->setFullText(reason);
    // The whole title and reason, wherever the pointer rests on the row (the buttons keep their
    // own tooltips).
    const QString shown = failureReason();
    const QString whole = shown.isEmpty() ? QString() : shownTitle() + u'\n' + shown;
    setToolTip(XQUIPlainLabel::toolTip(whole));
    m_title->setToolTip(XQUIPlainLabel::toolTip(whole));
    if (m_host)
        m_host->setToolTip(XQUIPlainLabel::toolTip(whole));
}

void XQWooStoreTitleForListView::followDownloads() {
    const auto& stores = m_storeManager->wooStoreList();
    const auto it = stores.find(m_item.id);
    if (it == stores.end())
        return;
    const XQWooStore* store = it->second.get();
    // The row is built with the state of its moment; from then on it follows the store's
    // announcements: a failure stops the spinner and shows its reason, a new try brings the
    // spinner back without the reason, an end takes both away.
    connect(store, &XQWooStore::productsDownloadFailed, this,
            [this](const QString& reason) { showDownload(false, reason); });
    connect(store, &XQWooStore::productsDownloadStarted, this, [this] { showDownload(true, QString()); });
    connect(store, &XQWooStore::productsDownloadEnded, this, [this] {
        delete m_spinner;
        m_spinner = nullptr;
        delete m_failure;
        m_failure = nullptr;
        setFailureReason({});
    });
}

std::optional<QString> XQWooStoreTitleForListView::host() const {
    const auto url = serverUrl();
    if (!url || url->host().isEmpty())
        return std::nullopt;
    return url->host();
}

std::optional<QUrl> XQWooStoreTitleForListView::faviconUrl() const {
    // While the record is being edited its address may be half-typed: the icon stays the one of
    // the address the edit began with, and nothing is asked of the address being typed.
    const auto before = m_storeManager->recordBeforeEditing(m_item.id);
    const auto url = parsedServerUrl(before ? before->serverUrl : m_item.serverUrl);
    // Without a host there is nothing to ask; the icon sits at the root whatever the path.
    if (!url || url->host().isEmpty())
        return std::nullopt;
    const QUrl icon = url->resolved(QUrl(QStringLiteral("/favicon.ico")));
    if (!icon.isValid())
        return std::nullopt;
    return icon;
}

void XQWooStoreTitleForListView::setSelectionFade(XQStoreSelectionFade* fade) {
    if (m_selectionFade)
        disconnect(m_selectionFade, nullptr, this, nullptr);
    m_selectionFade = fade;
    if (fade)
        connect(fade, &XQStoreSelectionFade::changed, this, [this] { showHighlight(); });
    showHighlight();
}

void XQWooStoreTitleForListView::showHighlight() {
    const qreal amount = selectionHighlight();
    if (amount != m_shownHighlight) {
        m_shownHighlight = amount;
        // The texts go from their colours on the list to theirs on the accent fill as the fill
        // comes, so that they read on the fill at every moment.
        const auto mixed = [amount](const QColor& off, const QColor& on) {
            const auto part = [amount](float a, float b) { return a + (b - a) * float(amount); };
            return QColor::fromRgbF(part(off.redF(), on.redF()), part(off.greenF(), on.greenF()),
                                    part(off.blueF(), on.blueF()), part(off.alphaF(), on.alphaF()));
        };
        const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, this);
        XQUIStyle::setTextColor(m_title, mixed(XQUIStyle::color(XQUIColor::primary), onAccent));
        if (m_host)
            XQUIStyle::setTextColor(
                m_host, mixed(XQUIStyle::color(XQUIColor::secondary), XQUIStyle::withOpacity(onAccent, 0.7)));
    }
    // The buttons come and go with the fill.
    if (m_actions)
        updateActions();
    update();
}

qreal XQWooStoreTitleForListView::selectionHighlight() const {
    const bool selected = isSelected();
    return m_selectionFade ? m_selectionFade->highlight(m_item.id, selected) : (selected ? 1.0 : 0.0);
}

void XQWooStoreTitleForListView::selectStore() {
    // The fill follows the selection, which changes at once (and runs the manager's chain even
    // for the row already selected). It comes from the row that drew it: none after start-up,
    // when the saved selection is only remembered.
    if (m_selectionFade)
        m_selectionFade->move(selectionIsActive(m_storeManager) ? m_storeManager->currentStoreId()
                                                                : std::nullopt,
                              m_item.id, XQStoreSelectionFade::tapMotion());
    m_storeManager->setCurrentStoreId(m_item.id);
}

void XQWooStoreTitleForListView::openSettings() {
    if (m_selectionFade)
        m_selectionFade->finish();
    m_storeManager->setCurrentStoreId(m_item.id);
    m_showStoreInfo.set(true);
}

void XQWooStoreTitleForListView::setRemoval(std::function<void(const std::string&)> removal) {
    m_removal = std::move(removal);
}

void XQWooStoreTitleForListView::removeStore() {
    if (m_removal)
        m_removal(m_item.id);
    else
        m_storeManager->removeStores(m_item.id);
}

XQUIStyle::Motion XQWooStoreTitleForListView::hoverMotion() {
    return XQUIStyle::easeInOut(0.15);
}

void XQWooStoreTitleForListView::setHovering(bool hovering, bool animated) {
    watchPointer(hovering);
    if (m_isHovering == hovering)
        return;
    m_isHovering = hovering;
    const qreal target = hovering ? 1.0 : 0.0;
    if (animated)
        m_hover.animateTo(target, hoverMotion());
    else
        m_hover.jumpTo(target);
}

qreal XQWooStoreTitleForListView::actionsOpacity() const {
    return std::clamp<qreal>(std::max(m_hover.value(), selectionHighlight()), 0.0, 1.0);
}

void XQWooStoreTitleForListView::updateActions() {
    const qreal opacity = actionsOpacity();
    m_actions->setVisible(opacity > 0.0);
    if (m_actionsOpacity) {
        m_actionsOpacity->setOpacity(opacity);
        // Drawn straight, not through a picture of the buttons, once they are wholly there.
        m_actionsOpacity->setEnabled(opacity < 1.0);
    }
    update();
}

void XQWooStoreTitleForListView::paintEvent(QPaintEvent*) {
    m_drawnSinceShown = true;
    const qreal hover = std::clamp<qreal>(m_hover.value(), 0.0, 1.0);
    const qreal selected = selectionHighlight();
    // The hover tint shows wherever the selected fill does not wholly cover it; the accent fill
    // lies over it as far as the selection has come (or gone).
    const bool tinted = hover > 0.0 && selected < 1.0;
    const bool remembered = isRemembered();
    if (!tinted && selected <= 0.0 && !remembered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    if (tinted)
        p.fillPath(path, XQUIStyle::color(XQUIColor::primary, 0.04 * hover, this));
    if (selected > 0.0)
        p.fillPath(path, XQUIStyle::color(XQUIColor::accent, selected, this));
    if (remembered) {
        // The saved selection before any shop is active: a thin accent outline, nothing like the
        // selected fill, so that no row looks selected while the detail pane says none is.
        p.setPen(QPen(XQUIStyle::color(XQUIColor::accent, rememberedOutlineOpacity, this), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

void XQWooStoreTitleForListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        selectStore();
    // Passed on, so that the list under the row can still start a drag.
    event->ignore();
}

QSize XQWooStoreTitleForListView::sizeHint() const {
    // As narrow as the row can be: the list then makes it exactly as wide as the sidebar.
    return {minimumSizeHint().width(), QWidget::sizeHint().height()};
}

bool XQWooStoreTitleForListView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        m_drawnSinceShown = false;
        [[fallthrough]];
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowUnblocked:
    case QEvent::Move:
    case QEvent::Resize:
        // A sheet or a dialog took the pointer's events away, or the row moved under a pointer
        // that stood still (a list's rows are placed after they show, where the first row was):
        // the enter or the leave may never come, so the tint follows where the pointer is now. A
        // row still being placed shows its state at once; only the pointer's own moves, and the
        // row's once drawn, fade.
        setHovering(pointerIsInside(), m_drawnSinceShown);
        break;
    case QEvent::ToolTip:
        // Without a message, a title or host cut short shows whole wherever the pointer rests on
        // the row (a row with a message holds it and the title as its tooltip).
        if (toolTip().isEmpty()) {
            const auto cut = [](QLabel* label) {
                auto* elided = qobject_cast<XQUIElidedLabel*>(label);
                return elided && elided->isElided();
            };
            if (cut(m_title) || cut(m_host)) {
                const QString whole = m_host ? m_title->text() + u'\n' + m_host->text() : m_title->text();
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   XQUIPlainLabel::toolTip(whole), this);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool XQWooStoreTitleForListView::pointerIsInside() const {
    if (!isVisible())
        return false;
    if (QWidget* popup = QApplication::activeModalWidget(); popup && popup != window())
        return false;
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void XQWooStoreTitleForListView::watchPointer(bool watch) {
    QWindow* handle = watch ? window()->windowHandle() : nullptr;
    if (handle == m_pointerWindow)
        return;
    if (m_pointerWindow)
        m_pointerWindow->removeEventFilter(this);
    m_pointerWindow = handle;
    if (handle)
        handle->installEventFilter(this);
}

bool XQWooStoreTitleForListView::eventFilter(QObject* watched, QEvent* event) {
    // However the row came to count the pointer as over it (an enter, or a check of where the
    // pointer stands as the row showed or moved), it lets go once the pointer moves off it or out
    // of the window.
    if (watched == m_pointerWindow) {
        switch (event->type()) {
        case QEvent::MouseMove:
            if (!rect().contains(mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint())))
                setHovering(false);
            break;
        case QEvent::Leave:
            setHovering(false);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void XQWooStoreTitleForListView::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void XQWooStoreTitleForListView::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}
