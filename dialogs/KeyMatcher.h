// Keyboard shortcuts with exact modifier sets: "Ctrl + Enter" means Ctrl alone
// with Enter. Shift, Alt and Ctrl are compared as a whole set; the keypad flag
// is reported apart and never compared; Return and Enter are one key.
#pragma once

#include <functional>
#include <initializer_list>

class QKeyEvent;
class QWidget;

using TShiftState = int;
inline constexpr TShiftState ssNone = 0;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;
inline constexpr TShiftState ssAny = -1;  // whatever is held

struct TKeyStroke {
  int Key = 0;        // a Qt::Key; Enter is given as Qt::Key_Return, Shift+Tab as Tab
  TShiftState Shift = ssNone;
  bool Keypad = false;
  // Set by a handler to swallow the stroke: setting Key to 0 does the same.
  bool Suppress = false;
};

TKeyStroke KeyStrokeOf(const QKeyEvent& event);

// True when the stroke is key with exactly the modifier set shift (ssAny: any).
bool KeyIs(const TKeyStroke& stroke, int key, TShiftState shift);

// Routes the key presses of controls to one handler (a form's XxxKeyDown). A
// stroke the handler swallows never reaches the control, so no character is
// typed and no button reacts.
using TKeyHandler = std::function<void(TKeyStroke&)>;
void InstallKeyHandler(QWidget* control, TKeyHandler handler);
void InstallKeyHandler(std::initializer_list<QWidget*> controls, const TKeyHandler& handler);
