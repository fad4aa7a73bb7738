#pragma once

class QScrollArea;
class QSplitter;
class QWidget;

// The width of a pane beside another in a splitter (a sidebar, a list beside its detail).
namespace XQUIPaneWidth {

// Keeps `pane` between `least` and `most` pixels wide, or as wide as its contents need in the
// current font when that is more: a splitter never gives it less than its layout needs, so none of
// its contents is squeezed, cut, or pushed over the pane beside it. Follows every change of its
// contents' needs (a font, a text, a shown or hidden part). Installed once; a second call only
// changes the bounds.
void keep(QWidget* pane, int least, int most);

// Keeps `area` at least as wide as the least width its content needs, with room for its
// vertical scroll bar: it scrolls up and down but never sideways, and the panes beside it give way
// first (where the window is narrower than all of them need, the window scrolls as a whole).
// Follows every change of the content's needs; installed once.
void holdContentWidth(QScrollArea* area);

// Measures `area`'s content again now, for a change made while the area is hidden: a hidden
// widget's layouts tell their parents nothing until it shows, so that a pane behind another (a
// detail behind its placeholder) would otherwise keep the width its content needed before.
void refitContentWidth(QScrollArea* area);

// Keeps the widths `splitter` gave its panes: a pane squeezed for another's needs (a screen or an
// item that asks for more) keeps the width it was squeezed to when those needs shrink again,
// rather than take its room back, so that nothing beside it moves back and forth as the person
// goes from one screen or item to the next. A drag of a handle or a resize of the splitter (the
// window's) shares the room anew, by the panes' stretch. Installed once.
void holdSplit(QSplitter* splitter);

} // namespace XQUIPaneWidth
