// Sizes and places of windows as rules without widgets: the main windows'
// first size and the file dialogs' size. Every size here is a whole window,
// frame included.
#pragma once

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

// A file dialog shows its name, size, type and date columns in full: two
// thirds of the main window, at least 760 x 480, but no larger than the work
// area.
TWindowRect FileDialogSize(int mainWidth, int mainHeight, const TWindowRect& work);
