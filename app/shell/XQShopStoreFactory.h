#pragma once

#include "XQWoo.h"

#include <memory>

class XQWooStore;
class XQWooCouponStore;

// Makes the two per-shop stores the store manager caches. The application uses the real stores,
// which start their downloads at once; tests hand in stores that talk to a local shop or to no
// shop at all.
class XQShopStoreFactory {
public:
    virtual ~XQShopStoreFactory() = default;
    virtual std::shared_ptr<XQWooStore> makeWooStore(const XQWoo& woo) = 0;
    virtual std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo& woo) = 0;
};

// The stores of the client library and the coupons: XQWooStore::create and a new
// XQWooCouponStore.
class XQDefaultShopStoreFactory final : public XQShopStoreFactory {
public:
    std::shared_ptr<XQWooStore> makeWooStore(const XQWoo& woo) override;
    std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo& woo) override;
};
