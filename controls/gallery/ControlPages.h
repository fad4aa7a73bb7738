#pragma once

#include "XQGallery.h"

// The control library's pages of the gallery: every control in its sizes and states.
void registerControlPages(XQGallery& gallery);
