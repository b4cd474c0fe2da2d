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

// The Windows virtual-key code of a stroke's key, where key tables count keys
// by it: '0'-'9' 48-57, 'A'-'Z' 65-90, the Windows keys 91-92, the menu key
// 93, sleep 95, the keypad's digits 96-105 and its * + , - . / 106-111,
// F1-F24 112-135. 0 for any other key (the punctuation keys' codes depend on
// the keyboard layout and lie above 185; the editing, moving and whitespace
// keys lie below 48).
int VirtualKeyCode(const TKeyStroke& stroke);

// Routes the key presses of controls to one handler (a form's XxxKeyDown). A
// stroke the handler swallows never reaches the control, so no character is
// typed and no button reacts. A text field keeps its own Ctrl + A (select the
// field's text): that stroke does not reach the handler.
using TKeyHandler = std::function<void(TKeyStroke&)>;
void InstallKeyHandler(QWidget* control, TKeyHandler handler);
void InstallKeyHandler(std::initializer_list<QWidget*> controls, const TKeyHandler& handler);
