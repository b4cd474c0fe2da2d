// Sizes and places of windows as rules without widgets: the main windows'
// first sizes (the program's and the self-decrypting program's), the file
// dialogs' size and the order the Tab key takes through a window's controls.
// Every size here is a whole window, frame included.
#pragma once

#include <cstddef>
#include <vector>

struct TWindowRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// The nearest whole number of pixels (halves away from zero).
int RoundPixels(double value);

// The main window's first size and place on a screen of screenWidth whose
// usable work area is work: 80 % of the work area's height (90 % when the
// screen is wide, its width 1.58 times the work area's height or more), at
// least the least height and at most the work area's height (unless the least
// height is more); 1.4 times that wide, at least the least width and at most
// the work area's width (unless the least width is more); centred, never
// above or left of the work area.
TWindowRect MainWindowPlacement(const TWindowRect& work, int screenWidth, int leastWidth, int leastHeight);

// The self-decrypting program's main window, by its own rule: 80 % of the
// work area's height (90 % when the work area itself is wide, its width 1.58
// times its height or more), raised to at least the least width x 10 / 14,
// but when that is more than the work area's height, the larger of the least
// height and the work area's height; never below the least height. 1.4 times
// that wide, at least the least width and at most the work area's width
// (never below the least width); centred, never above or left of the work
// area.
TWindowRect StubMainWindowPlacement(const TWindowRect& work, int leastWidth, int leastHeight);

// A file dialog shows its name, size, type and date columns in full: two
// thirds of the main window, at least 760 x 480, but no larger than the work
// area.
TWindowRect FileDialogSize(int mainWidth, int mainHeight, const TWindowRect& work);

// The order the Tab key visits controls in, given where they lie: row by row,
// left to right. The controls are cut into rows at heights no control
// crosses, each row into columns at widths no control crosses, and so on
// down; controls that cannot be cut apart go by top, then left. Gives indexes
// into controls.
std::vector<size_t> TabOrder(const std::vector<TWindowRect>& controls);

// A control in a window, with the groups that hold it (a group box, a panel,
// a page), outermost first, each named by a number of the caller's.
struct TTabStop {
  TWindowRect Place;
  std::vector<int> Groups;
};
// TabOrder, a group at a time: a group is gone through whole, where its
// controls together lie among the controls and groups beside it, so that a
// panel of buttons beside a list is not mixed with the rows of the list's
// side that happen to line up with its buttons.
std::vector<size_t> TabOrder(const std::vector<TTabStop>& controls);
