#pragma once

#include "XQGallery.h"

// The control library's pages of the gallery: every control in its sizes and states.
void registerControlPages(XQGallery& gallery);
// The graphical controls' pages and the about box.
void registerGraphicsPages(XQGallery& gallery);
