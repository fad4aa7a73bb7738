#pragma once

class XQGallery;

// The analytics row and each tab of the sales charts panel.
void registerAnalyticsPages(XQGallery& gallery);
