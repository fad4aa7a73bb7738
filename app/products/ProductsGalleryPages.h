#pragma once

class XQGallery;

// The products screen: a product selected with its orders, a product without orders, and the
// list while the shop's products download.
void registerProductsPages(XQGallery& gallery);
