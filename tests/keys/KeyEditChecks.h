// What both programs' key windows do alike with their key edit, checked on
// an open window: keys that type bring the focus back to the key, and the key
// is hidden behind "*".
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "keys/KeyEntryWindow.h"

// A key with a virtual-key code from 48 to 126 and no modifier moves the
// focus from away to the key edit: digits, letters, the keypad's keys, F1-F15.
inline void ExpectTypingKeysFocusTheKey(TKeyEntryWindow& window, QWidget* away) {
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool focuses;
  };
  const Row rows[] = {
      {"A", Qt::Key_A, Qt::NoModifier, true},
      {"7", Qt::Key_7, Qt::NoModifier, true},
      {"keypad 7", Qt::Key_7, Qt::KeypadModifier, true},
      {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, true},
      {"keypad /", Qt::Key_Slash, Qt::KeypadModifier, true},
      {"keypad .", Qt::Key_Period, Qt::KeypadModifier, true},
      {"F5", Qt::Key_F5, Qt::NoModifier, true},
      {"F15", Qt::Key_F15, Qt::NoModifier, true},
      {"F16", Qt::Key_F16, Qt::NoModifier, false},
      {"[", Qt::Key_BracketLeft, Qt::NoModifier, false},
      {"~", Qt::Key_AsciiTilde, Qt::NoModifier, false},
      {"-", Qt::Key_Minus, Qt::NoModifier, false},
      {"Shift+A", Qt::Key_A, Qt::ShiftModifier, false},
      {"Alt+7", Qt::Key_7, Qt::AltModifier, false},
      {"keypad Home", Qt::Key_Home, Qt::KeypadModifier, false},
  };
  for (const Row& r : rows) {
    away->setFocus();
    ASSERT_EQ(window.focusWidget(), away) << r.name;
    QTest::keyClick(away, Qt::Key(r.key), r.mods);
    EXPECT_EQ(window.focusWidget() == window.Edit1, r.focuses) << r.name;
  }
}

// The key shows as "*" until "Show key" is ticked.
inline void ExpectKeyShownAsStars(TKeyEntryWindow& window) {
  window.Edit1->setText("key \xC3\xA9");
  EXPECT_EQ(window.Edit1->displayText(), "*****");
  window.CheckBox1->click();
  EXPECT_EQ(window.Edit1->displayText(), "key \xC3\xA9");
  window.CheckBox1->click();
  EXPECT_EQ(window.Edit1->displayText(), "*****");
}
