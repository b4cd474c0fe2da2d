/*
 * Builds the archive dialogs' controls at fixed positions, each with an object name and plain-text
 * caption, plus the help status line. Each widget is created with its parent, which owns it under
 * Qt's parent-child rules. RunShortcut dispatches a key stroke through a table of shortcuts.
 */
#include "archive/ArchiveWindowParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "dialogs/WindowBase.h"

QLabel* NewArchiveLabel(QWidget* parent, const char* name, const std::string& text, QRect place) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  SetPlainText(label, text);
  label->setGeometry(place);
  return label;
}

QPushButton* NewArchiveButton(QWidget* parent, const char* name, const char* caption, QRect place, const char* hint) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  SetCaption(button, caption);
  button->setGeometry(place);
  // Off, so a focused button does not become the one that Enter presses.
  button->setAutoDefault(false);
  if (hint) SetHint(button, hint);
  return button;
}

QCheckBox* NewArchiveCheckBox(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setGeometry(place);
  return box;
}

QStatusBar* NewHelpStatusBar(QWidget* parent, int top, int width) {
  auto* bar = new QStatusBar(parent);
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  // A 22-pixel strip at top, spanning the given width.
  bar->setGeometry(0, top, width, 22);
  bar->showMessage("Press right mouse button for more information");
  return bar;
}

bool RunShortcut(TKeyStroke& key, std::initializer_list<TShortcut> shortcuts) {
  for (const TShortcut& s : shortcuts) {
    // Entries are tried in table order, and only the first match runs.
    if (!KeyIs(key, s.Key, s.Shift)) continue;
    // A zeroed key marks the stroke as handled before the action runs.
    key.Key = 0;
    s.Action();
    return true;
  }
  return false;
}
