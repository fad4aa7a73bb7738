#pragma once

#include "XQGallery.h"

// The coupon screens' pages of the gallery: the list with a selected coupon, the loading state,
// the copied badge, the delete confirmation and the editor for a new and an existing coupon.
void registerCouponsPages(XQGallery& gallery);
