#include "XQWOrderHTMLDetailView.h"

#include "XQUICapsuleButton.h"
#include "XQUICopiedBadge.h"
#include "XQUIDivider.h"
#include "XQUIFlowLayout.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"
#include "XQWOrderHTML.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

XQWOrderHTMLDetailView::XQWOrderHTMLDetailView(const XQWooOrder& order, QWidget* parent)
    : QWidget(parent), m_order(std::make_unique<XQWooOrder>(order)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new XQUIPlainLabel(QStringLiteral("Order HTML Snippet"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(XQUIStyle::font(XQUITextStyle::headline, QFont::DemiBold, this));
    XQUIWholeText::mark(title);
    auto* trailing = new QWidget(this);
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    m_badge = new XQUICopiedBadge(trailing);
    row->addWidget(m_badge);
    m_copy = new XQUICapsuleButton(
        QStringLiteral("Copy HTML"), QStringLiteral("doc.on.doc"), XQUICapsuleButtonStyle::accent(),
        XQUICapsuleButtonSize::small, [this] { copy(); }, trailing);
    row->addWidget(m_copy);
    // The title and the button on one line where they fit, else the title over the button.
    auto* header = new QWidget(this);
    title->setParent(header);
    trailing->setParent(header);
    auto* headerLine = new XQUIFlowLayout(header, 12, 6, true);
    headerLine->setContentsMargins(10, 10, 10, 10);
    headerLine->addWidget(title);
    headerLine->addWidget(trailing);
    column->addWidget(header);

    column->addWidget(new XQUIDivider(this));

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    XQUIFocusRing::attach(m_text, 0);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The snippet is code: its lines are never broken (a tag cut in two reads as two), and where
    // the pane is narrower than a line the snippet scrolls sideways within its own pane, however
    // narrow the pane and whatever the window does.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setFrameShape(QFrame::NoFrame);
    const QFont mono = XQUIStyle::monospacedFont(12, this);
    m_text->setFont(mono);
    m_text->setTabStopDistance(QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')) * 4);
    m_text->document()->setDocumentMargin(16);
    m_text->setPlainText(QString::fromStdString(generateHTML()));
    column->addWidget(m_text, 1);
}

XQWOrderHTMLDetailView::~XQWOrderHTMLDetailView() = default;

std::string XQWOrderHTMLDetailView::generateHTML() const {
    return xq::orderhtml::generateHTML(*m_order);
}

void XQWOrderHTMLDetailView::copy() {
    QApplication::clipboard()->setText(QString::fromStdString(generateHTML()));
    m_badge->flash();
}
