#pragma once

class QScrollArea;

// Scrolls the area so that a control inside it that takes the focus shows, however the focus
// came (Tab or Shift+Tab from outside the area, a click, a call); Tab inside the area alone
// would scroll only for the stops it passes within.
void XQUIScrollFollowsFocus(QScrollArea* area);
