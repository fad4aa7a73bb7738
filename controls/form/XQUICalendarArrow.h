#pragma once

#include <QRect>

class QDateTimeEdit;

// Makes every click on the arrow of a date edit with a calendar pop-up open the calendar, and a
// click anywhere else on its box leave the date as it is.
//
// Qt's date edit hit-tests a click as a combo box does, then reads the part hit as a spin box's:
// the combo box's frame (the strip past the arrow at the right edge) is read as the up button,
// which adds one to the section under the cursor (a year), and its edit field beside the arrow as
// the down button; no calendar opens. Here a click from the arrow's left edge to the box's right
// edge, at any height, is a click on the arrow, and a click elsewhere on the box outside its text
// only puts the focus there.
void XQUICalendarArrow(QDateTimeEdit* edit);

// The arrow as the date edit draws it (the arrow of an editable combo box), in its coordinates.
QRect XQUICalendarArrowRect(const QDateTimeEdit* edit);
