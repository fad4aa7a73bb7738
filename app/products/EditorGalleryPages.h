#pragma once

class XQGallery;

// The product editor's pages: empty, and with a dropped image.
void registerEditorPages(XQGallery& gallery);
