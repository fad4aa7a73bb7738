#pragma once

class XQGallery;

// The customer lookup's pages of the gallery: the screen before a search, with results and a
// selected order, and after a failed search.
void registerOrderLookupPages(XQGallery& gallery);
