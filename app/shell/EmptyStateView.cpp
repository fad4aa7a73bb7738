#include "EmptyStateView.h"

#include "XQShellViewHelpers.h"
#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUIStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

using namespace xqshell;

namespace {

// The accent-tinted circle with a symbol at the top of the empty state.
class EmptyStateBadge : public QWidget {
public:
    EmptyStateBadge(QString symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)) {
        setFixedSize(80, 80);
    }

    // A 32-point symbol is about 40 px from edge to edge of its box; the bag fills two thirds of
    // that, so it keeps its handle and its badge apart.
    static QRect symbolRect() { return {20, 20, 40, 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::accent, 0.10, this));
        p.drawEllipse(rect());
        XQSymbol::icon(m_symbol, XQUIStyle::color(XQUIColor::accent, this)).paint(&p, symbolRect());
    }

private:
    QString m_symbol;
};

// A text of the empty state: centred, on as many lines as the pane's width asks, never wider than
// `most` (the message's 300 points) and never narrower than its longest word, so that it shows
// whole in the smallest window instead of reaching past its edge. Where the pane is wider than it
// may be, the room on both sides of it centres it (a box layout leaves a narrower widget at the
// left).
class WrappedText : public XQUIPlainLabel {
public:
    WrappedText(const QString& text, const QFont& font, int most, QWidget* parent)
        : XQUIPlainLabel(text, font, parent) {
        setAlignment(Qt::AlignCenter);
        setMaximumWidth(most);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setWordWrap(true);
    }
    // The height at the width it will have: a layout asks with the whole column's width.
    int heightForWidth(int width) const override {
        return XQUIPlainLabel::heightForWidth(std::min(width, maximumWidth()));
    }
    QSize sizeHint() const override {
        const int width =
            std::min(maximumWidth(), fontMetrics().horizontalAdvance(text()) + 2 * margin() + 1);
        return {width, heightForWidth(width)};
    }
};

} // namespace

const QString EmptyStateView::titleText = QStringLiteral("No Store Selected");
const QString EmptyStateView::messageText = QStringLiteral(
    "Select a store from the sidebar or add a new one to start managing your WooCommerce business.");

EmptyStateView::EmptyStateView(QWidget* parent)
    : EmptyStateView(titleText, messageText, QStringLiteral("bag.badge.plus"), parent) {}

EmptyStateView::EmptyStateView(const QString& title, const QString& message, const QString& symbol,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->addStretch();
    column->addWidget(new EmptyStateBadge(symbol, this), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    // Not aligned in the column (an aligned item gets no height for its width): each text takes
    // the column's width up to its most and is centred in it.
    m_title = new WrappedText(title, XQUIStyle::font(XQUITextStyle::title3, QFont::Bold, this),
                              QWIDGETSIZE_MAX, this);
    texts->addWidget(m_title);
    m_message =
        new WrappedText(message, XQUIStyle::font(XQUITextStyle::subheadline, this), messageWidth, this);
    XQUIStyle::setTextColor(m_message, XQUIStyle::color(XQUIColor::secondary, this));
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch();
    centred->addWidget(m_message);
    centred->addStretch();
    texts->addLayout(centred);
    column->addLayout(texts);
    m_actionButton = makeActionButton(QString());
    m_actionButton->hide();
    m_column = column;
    column->addWidget(m_actionButton, 0, Qt::AlignHCenter);
    column->addStretch();
}

void EmptyStateView::setTexts(const QString& title, const QString& message) {
    if (m_title->text() == title && m_message->text() == message)
        return;
    m_title->setText(title);
    m_message->setText(message);
}

XQUICapsuleButton* EmptyStateView::makeActionButton(const QString& text) {
    return new XQUICapsuleButton(
        text, XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small,
        [this] {
            if (m_action)
                m_action();
        },
        this);
}

void EmptyStateView::setAction(const QString& text, std::function<void()> action) {
    m_action = std::move(action);
    // The capsule's title is its own for its life: another title is another button in its place.
    if (m_actionButton->title() != text) {
        const int at = m_column->indexOf(m_actionButton);
        delete m_actionButton;
        m_actionButton = makeActionButton(text);
        m_column->insertWidget(at, m_actionButton, 0, Qt::AlignHCenter);
    }
    m_actionButton->setVisible(!text.isEmpty());
}

void EmptyStateView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), XQUIStyle::color(XQUIColor::controlBackground, this));
}
