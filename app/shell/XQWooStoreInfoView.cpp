#include "XQWooStoreInfoView.h"

#include "CaptionGrayText.h"
#include "XQDeferredRefresh.h"
#include "XQSaveable.h"
#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUIDivider.h"
#include "XQUILabelColumn.h"
#include "XQUIPlainLabel.h"
#include "XQUIScreenFit.h"
#include "XQUISection.h"
#include "XQUISheetFocus.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQWooStoreManager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <utility>

namespace {

class GearBadge : public QWidget {
public:
    explicit GearBadge(QWidget* parent) : QWidget(parent) { setFixedSize(42, 42); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, XQUIStyle::color(XQUIColor::accent, 0.15, this));
        const QIcon icon =
            XQSymbol::icon(QStringLiteral("gearshape.fill"), XQUIStyle::color(XQUIColor::accent, this));
        icon.paint(&p, rect().adjusted(10, 10, -10, -10));
    }
};

} // namespace

StoreInfoHeaderView::StoreInfoHeaderView(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new GearBadge(this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new XQUIPlainLabel(QStringLiteral("Store Configuration"),
                                        XQUIStyle::font(XQUITextStyle::headline, QFont::Bold, this), this));
    auto* subtitle = new XQUIPlainLabel(QStringLiteral("Edit store details and credentials"),
                                        XQUIStyle::font(XQUITextStyle::subheadline, this), this);
    XQUIStyle::setTextColor(subtitle, XQUIStyle::color(XQUIColor::secondary, this));
    texts->addWidget(subtitle);
    row->addLayout(texts);
    row->addStretch();
}

XQWooStoreInfoView::XQWooStoreInfoView(XQWooStoreManager* storeManager, std::string id, QWidget* parent)
    : XQUISheet(parent), m_storeManager(storeManager), m_id(std::move(id)), m_editedIn(storeManager) {
    m_storeManager->beginEditing(m_id);
    setWindowTitle(QStringLiteral("Store Configuration"));
    setModal(true);
    setWindowModality(Qt::WindowModal);
    XQUISheetFocus::takeOnShow(this);

    QVBoxLayout* column = this->column();
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    aboveForm()->addWidget(new StoreInfoHeaderView(this));
    makeFields();
    QWidget* form = buildForm();
    buildButtons();
    fitToContents(form);

    auto* refresh = new XQDeferredRefresh(this, [this] { refreshFields(); });
    connect(m_storeManager, &XQWooStoreManager::objectWillChange, refresh, &XQDeferredRefresh::schedule);
}

XQUITextField* XQWooStoreInfoView::makeField(const QString& label, bool secure, Read read, Write write) {
    // A secret stays in the sheet while it is typed, however long the pauses: it reaches the
    // record, and from there the keyring, once the sheet is done with it (handOverSecrets).
    const size_t index = m_fields.size();
    const auto shown = [this, read, index] {
        const auto typed = m_typedSecrets.find(index);
        return typed != m_typedSecrets.end() ? typed->second.text : read(woo());
    };
    XQBinding<QString> binding(this, shown, [this, write, secure, index](const QString& text) {
        if (secure) {
            m_typedSecrets[index] = {text, write};
            // The field shows it already: a refresh leaves the field (and what is typed on) alone.
            if (index < m_shown.size())
                m_shown[index] = text;
            return;
        }
        XQWoo record = woo();
        write(record, text);
        setWoo(record);
    });
    // The title is a person's words; the address, the keys and the passwords are values, whose
    // outer blanks (a pasted line's end) are no part of them.
    const XQUITextFieldKind kind =
        label == QStringLiteral("Store Title:") ? XQUITextFieldKind::text : XQUITextFieldKind::value;
    auto* f =
        new XQUITextField(label, binding, {.size = XQUITextFieldSize::small, .secure = secure, .kind = kind});
    m_fields.push_back(f);
    m_readers.push_back(shown);
    m_shown.push_back(shown());
    return f;
}

void XQWooStoreInfoView::makeFields() {
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    // Made one by one, in form order.
    makeField(
        QStringLiteral("Store Title:"), false, [text](const XQWoo& w) { return text(w.title); },
        [](XQWoo& w, const QString& t) { w.title = t.toStdString(); });
    makeField(
        QStringLiteral("Server URL:"), false, [text](const XQWoo& w) { return text(w.serverUrl); },
        [](XQWoo& w, const QString& t) { w.serverUrl = t.toStdString(); });
    makeField(
        QStringLiteral("User ID:"), false, [text](const XQWoo& w) { return text(w.user.user); },
        [](XQWoo& w, const QString& t) { w.user.user = t.toStdString(); });
    makeField(
        QStringLiteral("Password:"), true, [text](const XQWoo& w) { return text(w.user.hidden); },
        [](XQWoo& w, const QString& t) { w.user.hidden = t.toStdString(); });
    // Typing either WordPress text creates the pair; nothing here removes it again.
    makeField(
        QStringLiteral("WP Username:"), false,
        [text](const XQWoo& w) { return w.wpUser ? text(w.wpUser->user) : QString(); },
        [](XQWoo& w, const QString& t) {
            if (w.wpUser)
                w.wpUser->user = t.toStdString();
            else
                w.wpUser = XQWoo::User{t.toStdString(), ""};
        });
    makeField(
        QStringLiteral("WP Password:"), true,
        [text](const XQWoo& w) { return w.wpUser ? text(w.wpUser->hidden) : QString(); },
        [](XQWoo& w, const QString& t) {
            if (w.wpUser)
                w.wpUser->hidden = t.toStdString();
            else
                w.wpUser = XQWoo::User{"", t.toStdString()};
        });
}

QWidget* XQWooStoreInfoView::buildForm() {
    const auto section = [](const QString& title, QWidget* a, QWidget* b) {
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        rows->addWidget(a);
        rows->addWidget(b);
        return new XQUISection(title, XQUISectionSize::small, content);
    };
    // The form scrolls where the screen is too low for it; "Done" stays in view below it.
    auto* form = new QWidget;
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(2, 0, 2, 0);
    sections->setSpacing(12);
    sections->addWidget(section(QStringLiteral("Store Details"), m_fields[0], m_fields[1]));
    sections->addWidget(
        section(QStringLiteral("WooCommerce Credentials (Consumer Key/Secret)"), m_fields[2], m_fields[3]));
    sections->addWidget(
        section(QStringLiteral("WordPress Application Credentials"), m_fields[4], m_fields[5]));
    // Without a keyring (none answered, or it refused a secret) the keys are not kept past the quit,
    // unless the file carries this shop's already: the notice says which (keysNoticeText).
    m_keysNotice = new XQUICaptionMessage(XQUIColor::orange, QMargins(8, 0, 8, 0), form);
    m_keysNotice->setObjectName(QStringLiteral("keysNotice"));
    sections->addWidget(m_keysNotice);
    refreshKeysNotice();

    auto* const caption =
        new CaptionGrayText(QStringLiteral("Store ID: ") + QString::fromStdString(m_id), form);
    caption->setFont(XQUIStyle::font(XQUITextStyle::caption2, this));
    caption->setContentsMargins(8, 0, 8, 0);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sections->addSpacing(column()->spacing() - sections->spacing());
    sections->addWidget(caption);
    sections->addStretch(1);

    m_form = this->form();
    m_form->setWidget(form);
    return form;
}

void XQWooStoreInfoView::buildButtons() {
    m_divider = new XQUIDivider(this);
    belowForm()->addWidget(m_divider);

    buttonLayout()->addStretch();
    m_done = new XQUICapsuleButton(
        QStringLiteral("Done"), XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small,
        [this] { accept(); }, this);
    buttonLayout()->addWidget(m_done);
}

void XQWooStoreInfoView::fitToContents(QWidget* form) {
    // The fields start at one line after the widest label. The sheet is 600 wide, or as wide as
    // its labels, fields and section titles need at a larger text, and as high as its whole form
    // where the screen holds it.
    QList<XQUILabelColumn*> labels;
    for (XQUITextField* f : m_fields)
        labels.append(f->labelColumn());
    XQUILabelColumn::lineUp(labels);
    const QMargins margins = column()->contentsMargins();
    const int width = std::max({600, column()->minimumSize().width(),
                                form->minimumSizeHint().width() + margins.left() + margins.right()});
    setLeastSize(QSize(width, 0));
    fitLeastHeight();
    setMaximumWidth(width);
}

XQWooStoreInfoView::~XQWooStoreInfoView() {
    // Every edit of the sheet is stored, also one typed and still waiting for its pause when the
    // sheet goes without having been closed (the quit deletes it shown): the fields commit now,
    // while the view is whole. (Their own commits when they go later write nothing.)
    for (XQUITextField* field : m_fields)
        field->commit();
    handOverSecrets();
    endEditing();
}

void XQWooStoreInfoView::done(int result) {
    // Closing hides the fields, which commit what they hold; the secrets typed go on then, the
    // sheet closed: a keyring's prompt comes up over no field being typed in.
    XQUISheet::done(result);
    handOverSecrets();
    endEditing();
}

bool XQWooStoreInfoView::holdsTypedSecrets() {
    for (XQUITextField* field : m_fields)
        if (field->isSecure())
            field->commit();
    return !m_typedSecrets.empty();
}

void XQWooStoreInfoView::handOverSecrets() {
    if (m_typedSecrets.empty())
        return;
    // The shop went meanwhile (removed from the list): what was typed goes nowhere.
    const auto& list = m_storeManager->wooList();
    if (std::none_of(list.begin(), list.end(), [&](const XQWoo& w) { return w.id == m_id; })) {
        m_typedSecrets.clear();
        return;
    }
    XQWoo record = woo();
    for (const auto& [index, typed] : std::exchange(m_typedSecrets, {}))
        typed.write(record, typed.text);
    setWoo(record);
}

void XQWooStoreInfoView::showEvent(QShowEvent* event) {
    // A sheet shown again after it was closed is a new edit.
    if (!m_editedIn) {
        m_editedIn = m_storeManager;
        m_storeManager->beginEditing(m_id);
    }
    if (!event->spontaneous()) {
        // A keyring not opened in this run is asked once more as the sheet opens: its unlock
        // prompt comes up before the fields take typing, which they do once it has answered.
        m_storeManager->askKeyringAgain();
        m_live = !m_storeManager->askingKeyring();
        m_form->setEnabled(m_live);
    }
    XQUISheet::showEvent(event);
    if (!event->spontaneous() && m_live)
        focusTitle();
}

void XQWooStoreInfoView::focusTitle() {
    if (m_fields.empty())
        return;
    // The title takes the focus with its text selected, as a field reached by the keyboard does:
    // what is typed first replaces the default title ("New Store 3") rather than joining it. The
    // window's activation that follows keeps the selection.
    QLineEdit* title = m_fields.front()->lineEdit();
    title->setFocus(Qt::TabFocusReason);
    title->selectAll();
}

void XQWooStoreInfoView::followKeyring() {
    const bool live = !m_storeManager->askingKeyring();
    m_form->setEnabled(live);
    if (live && !std::exchange(m_live, true) && isVisible())
        focusTitle();
}

void XQWooStoreInfoView::endEditing() {
    if (const QPointer<XQWooStoreManager> manager = std::exchange(m_editedIn, nullptr))
        manager->endEditing(m_id);
}

XQWoo XQWooStoreInfoView::woo() const {
    for (const auto& record : m_storeManager->wooList())
        if (record.id == m_id)
            return record;
    return XQWoo::placeholder();
}

void XQWooStoreInfoView::setWoo(const XQWoo& woo) {
    m_storeManager->updateStore(woo, m_id);
}

QString XQWooStoreInfoView::keysNoticeText(const XQWooStoreManager& manager, const std::string& id) {
    if (manager.askingKeyring())
        return QStringLiteral("Opening the keyring: the fields take typing once it has answered.");
    if (!manager.secretsForThisRunOnly())
        return {};
    const QString file = QString::fromStdString(xq::saveablePath(manager.saveableKey()).string());
    if (manager.keyringNotOpened())
        return manager.secretsKeptInFile(id)
                   ? QStringLiteral("The keyring was not opened in this run: its secrets were not read. The "
                                    "secret and the password typed here replace this shop's in the shop list "
                                    "file, which already held them: %1")
                         .arg(file)
                   : XQWooStoreManager::keyringNotOpenedMessage;
    // A keyring that answered with a refusal is not one that did not answer.
    const QString why = manager.keyringRefused() ? QStringLiteral("The keyring refused a secret")
                                                 : QStringLiteral("No keyring answered");
    if (manager.secretsKeptInFile(id))
        return why +
               QStringLiteral(": the secret and the password typed here replace this shop's in the shop "
                              "list file, which already held them: %1")
                   .arg(file);
    return why + QStringLiteral(": the secret and the password typed here are kept until XQWooTest quits, "
                                "not after.");
}

void XQWooStoreInfoView::refreshKeysNotice() {
    showNotice(m_keysNotice, keysNoticeText(*m_storeManager, m_id));
}

void XQWooStoreInfoView::showNotice(QLabel* notice, const QString& text) {
    if (text == notice->text() && notice->isVisibleTo(this) == !text.isEmpty())
        return;
    static_cast<XQUICaptionMessage*>(notice)->setMessage(text);
    // The sheet grows by the notice's lines when it comes after the sheet was shown, and gives
    // their room back when it goes.
    if (!isVisible())
        return;
    fitLeastHeight();
    if (const QRect available = XQUIScreenFit::availableArea(this); !available.isEmpty())
        fitTo(available, XQUIScreenFit::likelyFrame(this));
    adjustSize();
}

void XQWooStoreInfoView::fitLeastHeight() {
    const int height =
        column()->sizeHint().height() - m_form->sizeHint().height() + m_form->widget()->sizeHint().height();
    setLeastSize(QSize(leastSize().width(), height));
}

void XQWooStoreInfoView::refreshFields() {
    followKeyring();
    refreshKeysNotice();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const QString now = m_readers[i]();
        if (now == m_shown[i])
            continue;
        m_shown[i] = now;
        m_fields[i]->refresh();
    }
}

void XQWooStoreInfoView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    XQUISheet::keyPressEvent(event);
}
