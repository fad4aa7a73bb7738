#pragma once

class QWidget;

// Lets the mouse wheel change `control` only while the person has put the focus in it (clicked or
// tabbed into it), as a desktop form does. The wheel no longer gives the control the focus, and a
// wheel turned over it while it has none passes on to what holds it: the form's scroll area
// scrolls (or nothing happens where nothing scrolls), and the control's value stays. For every
// control that steps its value with the wheel: Qt's combo boxes, spin and date boxes and sliders
// take it unfocused by default.
namespace XQUIWheelNeedsFocus {
// Installs the rule on `control`; a second call for the same control changes nothing.
void install(QWidget* control);
} // namespace XQUIWheelNeedsFocus
