#pragma once

#include "XQGallery.h"

// The window's pages of the gallery: the empty window, three shops, a shop's detail pane and the
// record sheet.
void registerShellPages(XQGallery& gallery);
