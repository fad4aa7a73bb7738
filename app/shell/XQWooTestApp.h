#pragma once

#include "XQAppEnvironment.h"

#include <QMainWindow>
#include <memory>

class XQConfig;
class XQWooStoreManager;
class XQWooStoreManagerView;

namespace xq {
class XQCredentialStore;
}

// The application: the objects that live for the whole run and its one window.
class XQWooTestApp {
public:
    // Start-up, in this order: the store manager (which loads the saved shops and selection), the
    // configuration object, and the seam where the extra product data store joins. The caller
    // has set the dark appearance on the application object.
    explicit XQWooTestApp(std::shared_ptr<xq::XQCredentialStore> credentials, XQTabScreens tabs = {});
    ~XQWooTestApp();

    XQWooStoreManager* wooManager() const { return m_wooManager.get(); }
    XQConfig* xqc() const { return m_xqc.get(); }
    XQAppEnvironment environment() const;

    // The one window, showing XQWooStoreManagerView.
    QMainWindow* window();

private:
    std::unique_ptr<XQWooStoreManager> m_wooManager;
    std::unique_ptr<XQConfig> m_xqc;
    XQTabScreens m_tabs;
    std::unique_ptr<QMainWindow> m_window;
};
