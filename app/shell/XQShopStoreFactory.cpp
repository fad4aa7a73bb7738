/*
 * Makes a shop's stores from its record and keeps no reference to them itself.
 */
#include "XQShopStoreFactory.h"

#include "XQWooCouponStore.h"
#include "XQWooStore.h"

std::shared_ptr<XQWooStore> XQDefaultShopStoreFactory::makeWooStore(const XQWoo& woo) {
    return XQWooStore::create(woo);
}

// Each call makes a new store; to share one, pass the pointer on.
std::shared_ptr<XQWooCouponStore> XQDefaultShopStoreFactory::makeCouponStore(const XQWoo& woo) {
    return std::make_shared<XQWooCouponStore>(woo);
}
