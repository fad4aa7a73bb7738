#pragma once

#include "XQAppEnvironment.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QKeyEvent;
class QMessageBox;
class XQConfig;
class XQWooProductComplementaryDataStore;
class XQWooStoreManager;
class XQWooStoreManagerView;

namespace xq {
class XQCredentialStore;
}

// The application: the objects that live for the whole run and its one window.
class XQWooTestApp {
public:
    // Start-up, in this order: the store manager (which loads the saved shops and selection), the
    // configuration object, and the extra product data store (which loads its saved records and
    // starts fetching the remote ones). The caller has set the dark appearance on the application
    // object.
    explicit XQWooTestApp(std::shared_ptr<xq::XQCredentialStore> credentials, XQTabScreens tabs = {});
    ~XQWooTestApp();

    XQWooStoreManager* wooManager() const { return m_wooManager.get(); }
    XQConfig* xqc() const { return m_xqc.get(); }
    XQWooProductComplementaryDataStore* metadataStore() const { return m_metadataStore.get(); }
    XQAppEnvironment environment() const;

    // The one window, showing XQWooStoreManagerView.
    QMainWindow* window();

    // Ends the run, as the quit key and the window's close do. While a secret typed in the run
    // would be lost with it, the window stays and asks first (secretsQuestion()). While a change
    // of the shop list is not yet on disk (the disk refuses it), the
    // window stays and asks first (unsavedListQuestion()): "Try Again" saves now and quits once the list is
    // on disk, "Quit Without Saving" gives the change up and quits. A save that goes through while the
    // question is open answers it.
    void requestQuit();
    // The quit's open question about the unsaved shop list, while it is open (window-modal, it
    // waits for nothing: tests press its buttons). "Cancel" (Escape) keeps the window and the
    // change, which is still tried again.
    QMessageBox* unsavedListQuestion() const;
    // The quit's open question about secrets that no keyring keeps (none answered, or it refused
    // one) and the file does not carry: asked before the one about an unsaved list, naming the
    // shops (XQWooStoreManager::secretsNotKeptText()). "Quit Anyway" goes on with the quit, "Cancel" (Escape)
    // keeps the window as it was.
    QMessageBox* secretsQuestion() const;
    // That question as it is put (the gallery shows it too).
    static QMessageBox* makeSecretsQuestion(const XQWooStoreManager& manager, QWidget* parent = nullptr);

    // Whether the key is the quit key: the platform's Quit key sequence, and Ctrl+Q on platforms
    // whose key scheme has none.
    static bool isQuitKey(const QKeyEvent& event);

    // The size the window opens at where the screen holds it.
    static constexpr QSize preferredSize{1200, 760};
    // The window's first geometry (its content, without the frame) on a screen whose free area
    // (without the desktop's panels) is `available`, the window manager's frame adding `frame`
    // around the content: the preferred size, or as much of it as the area holds, centred in it.
    // (XQUIScreenFit::fitted brings a geometry within an area later.)
    static QRect firstGeometry(const QRect& available, QSize minimum, const QMargins& frame);

private:
    void askAboutUnsavedList();
    void askAboutSecretsNotKept();
    // Secrets would be lost by the quit, and the user has not said to quit anyway.
    bool secretsWouldBeLost() const;
    // While no keyring keeps the secrets, those typed in an open shop sheet (also those its fields
    // still wait to write) go to the list first, so that the quit's question counts them.
    void takeTypedSecrets();
    void quitNow();

    std::unique_ptr<QObject> m_quitKey;
    std::unique_ptr<QObject> m_closeGuard;
    QPointer<QMessageBox> m_unsavedQuestion;
    QPointer<QMessageBox> m_secretsQuestion;
    bool m_secretsLossAccepted = false;
    // The quit is under way: a question's answer that comes after it (a click queued before a save
    // that went through answered the question) quits no second time.
    bool m_quitting = false;
    std::unique_ptr<XQWooStoreManager> m_wooManager;
    std::unique_ptr<XQConfig> m_xqc;
    std::unique_ptr<XQWooProductComplementaryDataStore> m_metadataStore;
    XQTabScreens m_tabs;
    std::unique_ptr<QMainWindow> m_window;
};
