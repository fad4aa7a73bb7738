#pragma once

#include "XQGallery.h"

class QLabel;

// The control library's pages of the gallery: every control in its sizes and states.
void registerControlPages(XQGallery& gallery);
// The graphical controls' pages and the about box.
void registerGraphicsPages(XQGallery& gallery);

// The small grey text that names a sample on these pages.
QLabel* galleryCaption(const QString& text);
