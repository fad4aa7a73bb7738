#include "XQWooTestApp.h"

#include "XQConfig.h"
#include "XQCredentialStore.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreManagerView.h"

XQWooTestApp::XQWooTestApp(std::shared_ptr<xq::XQCredentialStore> credentials, XQTabScreens tabs)
    : m_tabs(std::move(tabs)) {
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
