#include "XQWooTestApp.h"

#include "XQConfig.h"
#include "XQCredentialStore.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreManagerView.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// Ends the run on the quit key, whichever window of the application has the keyboard (the
// record sheet, a dialog or a panel included).
class QuitKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && watched->isWidgetType() &&
            XQWooTestApp::isQuitKey(*static_cast<QKeyEvent*>(event))) {
            if (type == QEvent::KeyPress)
                QCoreApplication::quit();
            // Accepting the override hands the key press to the focused widget, through here.
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool XQWooTestApp::isQuitKey(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Quit))
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_Q && modifiers == Qt::ControlModifier;
}

XQWooTestApp::XQWooTestApp(std::shared_ptr<xq::XQCredentialStore> credentials, XQTabScreens tabs)
    : m_tabs(std::move(tabs)) {
    m_quitKey = std::make_unique<QuitKeyFilter>();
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

QMainWindow* XQWooTestApp::window() {
    if (!m_window) {
        m_window = std::make_unique<QMainWindow>();
        auto* content = new XQWooStoreManagerView(environment());
        m_window->setCentralWidget(content);
        m_window->setMinimumSize(content->minimumSize());
        m_window->resize(1200, 760);
    }
    return m_window.get();
}
