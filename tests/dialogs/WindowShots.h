// Pictures of windows for people to look at, and the check that a window fits
// the screen it is shown on: both programs' screenshot tests use these. The
// pictures go to QUORVANE_SCREENSHOT_DIR/WIDTHxHEIGHT (the screen's size), so
// one run per screen size keeps its own set.
#pragma once

#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

// The folder of this screen size's pictures (made when missing).
std::string ShotFolder();

// Lets the window lay itself out and paint, then saves it as
// ShotFolder()/name.png; true when saved.
bool SaveShot(QWidget& window, const std::string& name);

// The window lies on the screen's available area, is no smaller than its
// layout needs, a dialog is wide enough for its caption, and every control it
// shows is wide and high enough for its caption and lies inside its parent and
// on the screen (what a scrolling view holds may lie beyond the view).
void ExpectFitsScreen(QWidget& window, const std::string& what);

// Walks the window's controls with the Tab key as a user would, once round,
// and checks that it goes row by row, left to right (TabOrder,
// dialogs/WindowPlacement.h); the focus is put back where it was.
void ExpectTabsFollowLayout(QWidget& window, const std::string& what);

// The empty height above control: from the lowest thing the window shows
// above it (a label by its text, not its box) to the control's top.
int EmptyBandAbove(QWidget& window, const QWidget& control);

// The most a window may leave empty above its buttons (EmptyBandAbove).
constexpr int MostEmptyBand = 16;

// Clicks the choices in turn as a user does (focus, then click), round after
// round, so that each is entered from the others several times, and checks
// after each click that the window keeps the size it had before the first
// and leaves no more than MostEmptyBand empty above control.
void ExpectSteadyThroughChoices(QWidget& window, const std::vector<QAbstractButton*>& choices, const QWidget& control,
                                const std::string& what);

// ExpectFitsScreen, ExpectTabsFollowLayout, then SaveShot.
void Shoot(QWidget& window, const std::string& name);
