// Pieces the archive dialogs build their windows from: controls placed at
// fixed positions with plain-text captions and hints, the status line, and
// keyboard shortcuts as a table.
#pragma once

#include <QRect>

#include <functional>
#include <initializer_list>
#include <string>

#include "dialogs/KeyMatcher.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QWidget;

QLabel* NewArchiveLabel(QWidget* parent, const char* name, const std::string& text, QRect place);
QPushButton* NewArchiveButton(QWidget* parent, const char* name, const char* caption, QRect place, const char* hint);
QCheckBox* NewArchiveCheckBox(QWidget* parent, const char* name, const char* caption, QRect place);
// "Press right mouse button for more information" along the bottom edge.
QStatusBar* NewHelpStatusBar(QWidget* parent, int top, int width);

// One shortcut: the key with exactly the modifier set shift runs action.
struct TShortcut {
  int Key;
  TShiftState Shift;
  std::function<void()> Action;
};
// Runs the first matching shortcut and swallows the stroke; false when none matched.
bool RunShortcut(TKeyStroke& key, std::initializer_list<TShortcut> shortcuts);
