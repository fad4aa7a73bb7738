#pragma once

#include "XQAppEnvironment.h"

#include <QMainWindow>
#include <QPointer>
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

    // Ends the run, as the quit key and the window's close do. While a change of the shop list is
    // not yet on disk (another copy holds the list's lock, or the disk refuses it), the window
    // stays and asks first (unsavedListQuestion()): "Try Again" saves now and quits once the list
    // is on disk, "Quit Without Saving" gives the change up and quits. A save that goes through
    // while the question is open answers it.
    void requestQuit();
    // The quit's open question about the unsaved shop list, while it is open (window-modal, it
    // waits for nothing: tests press its buttons).
    QMessageBox* unsavedListQuestion() const;

    // Whether the key is the quit key: the platform's Quit key sequence, and Ctrl+Q on platforms
    // whose key scheme has none.
    static bool isQuitKey(const QKeyEvent& event);

private:
    void askAboutUnsavedList();
    void quitNow();

    std::unique_ptr<QObject> m_quitKey;
    std::unique_ptr<QObject> m_closeGuard;
    QPointer<QMessageBox> m_unsavedQuestion;
    std::unique_ptr<XQWooStoreManager> m_wooManager;
    std::unique_ptr<XQConfig> m_xqc;
    std::unique_ptr<XQWooProductComplementaryDataStore> m_metadataStore;
    XQTabScreens m_tabs;
    std::unique_ptr<QMainWindow> m_window;
};
