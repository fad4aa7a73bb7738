#pragma once

class QScrollArea;

// Scrolls a scroll area so that a control inside it that the person moves the focus to shows,
// however it came (Tab or Shift+Tab from outside the area, a click, a call); Tab inside the area
// alone would scroll only for the stops it passes within. A focus given back as a window becomes
// active again (a sheet or question closed, another window left) or as a pop-up closes moves
// nothing: the view stays where the person left it.
namespace XQUIScrollFollowsFocus {
// Installs the rule on `area`; a second call for the same area changes nothing.
void install(QScrollArea* area);
} // namespace XQUIScrollFollowsFocus
