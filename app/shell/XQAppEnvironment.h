#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class XQConfig;
class XQWooStore;
class XQWooCouponStore;
class XQWooProductComplementaryDataStore;
class XQWooStoreManager;

// What a tab screen of the detail pane is built with: the application-wide objects and the
// current shop's stores.
struct XQTabContext {
    XQWooStoreManager* wooManager = nullptr;
    XQConfig* xqc = nullptr;
    XQWooProductComplementaryDataStore* metadataStore = nullptr;
    std::shared_ptr<XQWooStore> wooStore;
    std::shared_ptr<XQWooCouponStore> couponStore;
};

// Builders of the three tab screens (products, coupons, order search). The screens live in their
// own folders and join here; a tab without a builder shows an empty pane.
struct XQTabScreens {
    using Builder = std::function<QWidget*(const XQTabContext&)>;
    Builder products;
    Builder coupons;
    Builder search;
};

// The objects every screen of the window reaches, handed down through constructors. The
// application owns them for the whole run.
struct XQAppEnvironment {
    XQWooStoreManager* wooManager = nullptr;
    XQConfig* xqc = nullptr;
    XQWooProductComplementaryDataStore* metadataStore = nullptr;
    XQTabScreens tabs;
};
