#include "XQWooTestApp.h"

#include "XQConfig.h"
#include "XQCredentialStore.h"
#include "XQUIQuestion.h"
#include "XQUIScreenFit.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreManagerView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Ends the run on the quit key, whichever window of the application has the keyboard (the
// record sheet, a dialog or a panel included).
class QuitKeyFilter : public QObject {
public:
    explicit QuitKeyFilter(std::function<void()> quit) : m_quit(std::move(quit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && watched->isWidgetType() &&
            XQWooTestApp::isQuitKey(*static_cast<QKeyEvent*>(event))) {
            if (type == QEvent::KeyPress)
                m_quit();
            // Accepting the override hands the key press to the focused widget, through here.
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_quit;
};

// Holds the window's close while `holds` says so, and runs `instead`.
class CloseGuard : public QObject {
public:
    CloseGuard(std::function<bool()> holds, std::function<void()> instead)
        : m_holds(std::move(holds)), m_instead(std::move(instead)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && m_holds()) {
            event->ignore();
            m_instead();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_holds;
    std::function<void()> m_instead;
};

} // namespace

QRect XQWooTestApp::firstGeometry(const QRect& available, QSize minimum, const QMargins& frame) {
    const QSize room = XQUIScreenFit::room(available, frame);
    const QSize size = preferredSize.boundedTo(room).expandedTo(minimum.boundedTo(room));
    const QSize outer = size.grownBy(frame);
    const QPoint corner(available.x() + (available.width() - outer.width()) / 2 + frame.left(),
                        available.y() + (available.height() - outer.height()) / 2 + frame.top());
    return XQUIScreenFit::fitted(QRect(corner, size), available, minimum, frame);
}

bool XQWooTestApp::isQuitKey(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Quit))
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_Q && modifiers == Qt::ControlModifier;
}

XQWooTestApp::XQWooTestApp(std::shared_ptr<xq::XQCredentialStore> credentials, XQTabScreens tabs)
    : m_tabs(std::move(tabs)) {
    m_quitKey = std::make_unique<QuitKeyFilter>([this] { requestQuit(); });
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(m_quitKey.get());
    m_wooManager = std::make_unique<XQWooStoreManager>(std::move(credentials),
                                                       std::make_shared<XQDefaultShopStoreFactory>());
    m_xqc = std::make_unique<XQConfig>(XQConfig::defaultFileName, true);
    m_metadataStore = std::make_unique<XQWooProductComplementaryDataStore>();
}

XQWooTestApp::~XQWooTestApp() {
    // The window's screens read the manager and the extra data store: they go first.
    m_window.reset();
}

XQAppEnvironment XQWooTestApp::environment() const {
    return XQAppEnvironment{m_wooManager.get(), m_xqc.get(), m_metadataStore.get(), m_tabs};
}

void XQWooTestApp::takeTypedSecrets() {
    if (!m_window || !m_wooManager->secretsForThisRunOnly())
        return;
    const auto* content = qobject_cast<XQWooStoreManagerView*>(m_window->centralWidget());
    XQWooStoreInfoView* sheet = content ? content->storeInfoSheet() : nullptr;
    // No keyring is asked for them: they are kept in memory (or in the file) as any other.
    if (sheet && sheet->holdsTypedSecrets())
        sheet->handOverSecrets();
}

void XQWooTestApp::requestQuit() {
    takeTypedSecrets();
    const bool shown = m_window && m_window->isVisible();
    if (shown && secretsWouldBeLost())
        askAboutSecretsNotKept();
    else if (m_wooManager->savePending() && shown)
        askAboutUnsavedList();
    else
        quitNow();
}

QMessageBox* XQWooTestApp::unsavedListQuestion() const {
    return m_unsavedQuestion;
}

QMessageBox* XQWooTestApp::secretsQuestion() const {
    return m_secretsQuestion;
}

bool XQWooTestApp::secretsWouldBeLost() const {
    return !m_secretsLossAccepted && !m_wooManager->shopsWithSecretsNotKept().empty();
}

QMessageBox* XQWooTestApp::makeSecretsQuestion(const XQWooStoreManager& manager, QWidget* parent) {
    auto* question = new QMessageBox(parent);
    question->setIcon(QMessageBox::Warning);
    question->setTextFormat(Qt::PlainText);
    question->setWindowTitle(QStringLiteral("XQWooTest"));
    question->setText(manager.secretsNotKeptText());
    question->setInformativeText(
        manager.secretsNotKeptReason() +
        QStringLiteral(": at the next start they have to be typed again in each shop's settings. Quit "
                       "anyway?"));
    XQUIQuestion::fit(question);
    question->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    return question;
}

void XQWooTestApp::askAboutSecretsNotKept() {
    if (m_secretsQuestion || m_unsavedQuestion)
        return;
    QMessageBox* question = makeSecretsQuestion(*m_wooManager, m_window.get());
    m_secretsQuestion = question;
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    QObject::connect(question, &QMessageBox::buttonClicked, question,
                     [this, question](QAbstractButton* button) {
                         m_secretsQuestion = nullptr;
                         if (question->buttonRole(button) != QMessageBox::DestructiveRole)
                             return; // "Cancel" (Escape): the window stays as it was.
                         m_secretsLossAccepted = true;
                         // The quit goes on: a list still to be saved is asked about next.
                         QMetaObject::invokeMethod(
                             m_window.get(), [this] { requestQuit(); }, Qt::QueuedConnection);
                     });
    question->open();
}

void XQWooTestApp::quitNow() {
    if (std::exchange(m_quitting, true))
        return;
    // The quit closes every window that is shown, and a question without an escape button refuses
    // to close: it goes first, as does the window, whose close would ask again.
    if (m_unsavedQuestion) {
        m_unsavedQuestion->hide();
        m_unsavedQuestion->deleteLater();
    }
    if (m_secretsQuestion) {
        m_secretsQuestion->hide();
        m_secretsQuestion->deleteLater();
    }
    if (m_window)
        m_window->hide();
    QCoreApplication::quit();
}

void XQWooTestApp::askAboutUnsavedList() {
    if (m_unsavedQuestion)
        return;
    auto* question = new QMessageBox(m_window.get());
    m_unsavedQuestion = question;
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    question->setIcon(QMessageBox::Warning);
    question->setTextFormat(Qt::PlainText);
    question->setWindowTitle(QStringLiteral("XQWooTest"));
    question->setText(QStringLiteral("The shop list could not be saved: ") +
                      m_wooManager->pendingSaveReason());
    question->setInformativeText(
        QStringLiteral("The latest changes to the shop list are not on disk yet. Try again, or quit without "
                       "them?"));
    XQUIQuestion::fit(question);
    QPushButton* again = question->addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
    QPushButton* without =
        question->addButton(QStringLiteral("Quit Without Saving"), QMessageBox::DestructiveRole);
    // "Cancel" (Escape) goes back to the window with the change still to be saved, as it is tried
    // again meanwhile.
    QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question->setDefaultButton(again);
    question->setEscapeButton(cancel);
    // The save going through answers the question too; once it is answered, the answer alone
    // ends it: its own save going through (or being given up) does not quit a second time.
    const auto answeredBySave = std::make_shared<QMetaObject::Connection>();
    QObject::connect(question, &QMessageBox::buttonClicked, question,
                     [this, again, without, answeredBySave](QAbstractButton* button) {
                         QObject::disconnect(*answeredBySave);
                         if (m_quitting)
                             return;
                         if (button != again && button != without) {
                             m_unsavedQuestion = nullptr;
                         } else if (button == without) {
                             m_wooManager->giveUpPendingSave();
                             quitNow();
                         } else if (button == again) {
                             // The question is still shown while its answer runs: the quit hides
                             // it first, or the application's quit would find it refusing to close.
                             if (m_wooManager->saveNow()) {
                                 quitNow();
                             } else {
                                 m_unsavedQuestion = nullptr;
                                 askAboutUnsavedList();
                             }
                         }
                     });
    // The save went through meanwhile (its retry): nothing is left to ask.
    *answeredBySave =
        QObject::connect(m_wooManager.get(), &XQWooStoreManager::savePendingChanged, question, [this] {
            if (!m_wooManager->savePending())
                quitNow();
        });
    question->open();
}

QMainWindow* XQWooTestApp::window() {
    if (!m_window) {
        m_window = std::make_unique<QMainWindow>();
        m_closeGuard = std::make_unique<CloseGuard>(
            [this] {
                takeTypedSecrets();
                return m_wooManager->savePending() || secretsWouldBeLost();
            },
            [this] { requestQuit(); });
        m_window->installEventFilter(m_closeGuard.get());
        auto* content = new XQWooStoreManagerView(environment());
        m_window->setCentralWidget(content);
        const QSize minimum = content->minimumSize();
        m_window->setMinimumSize(minimum);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Where the screen is smaller than the window's least size, the least size gives way.
            const QRect available = screen->availableGeometry();
            const QMargins frame = XQUIScreenFit::likelyFrame(m_window.get());
            const QSize least = minimum.boundedTo(XQUIScreenFit::room(available, frame));
            content->setMinimumSize(least);
            m_window->setMinimumSize(least);
            m_window->setGeometry(firstGeometry(available, least, frame));
            XQUIScreenFit::refitOnceFramed(m_window.get());
        } else {
            m_window->resize(preferredSize);
        }
    }
    return m_window.get();
}
