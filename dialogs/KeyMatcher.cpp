/*
 * Turns Qt key presses into TKeyStroke values and routes them to handlers. InstallKeyHandler
 * attaches a TKeyFilter to a control, and the filter builds the stroke with KeyStrokeOf and calls
 * the handler. KeyIs and VirtualKeyCode let handlers test strokes without handling Qt's modifier
 * flags.
 */
#include "dialogs/KeyMatcher.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

class TKeyFilter final : public QObject {
public:
  // Parented to the control, so the filter is deleted together with it.
  TKeyFilter(QWidget* control, TKeyHandler handler) : QObject(control), Handler(std::move(handler)) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    // Select-all in an editable field goes on to the field without reaching the handler.
    if (key.matches(QKeySequence::SelectAll) && IsTextField(receiver)) return false;
    TKeyStroke stroke = KeyStrokeOf(key);
    Handler(stroke);
    // The key is kept from the control when the stroke, as it stands after the handler, has Key 0
    // or Suppress set.
    return stroke.Key == 0 || stroke.Suppress;
  }

private:
  static bool IsTextField(QObject* control) {
    if (const auto* box = qobject_cast<QComboBox*>(control)) return box->isEditable();
    return qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
           qobject_cast<QTextEdit*>(control) || qobject_cast<QPlainTextEdit*>(control);
  }

  TKeyHandler Handler;
};

}  // namespace

TKeyStroke KeyStrokeOf(const QKeyEvent& event) {
  TKeyStroke stroke;
  const Qt::KeyboardModifiers m = event.modifiers();
  if (m & Qt::ShiftModifier) stroke.Shift |= ssShift;
  if (m & Qt::AltModifier) stroke.Shift |= ssAlt;
  if (m & Qt::ControlModifier) stroke.Shift |= ssCtrl;
  stroke.Keypad = (m & Qt::KeypadModifier) != 0;
  stroke.Key = event.key();
  // Keypad Enter and Return become one key, and Backtab arrives as Shift+Tab.
  if (stroke.Key == Qt::Key_Enter) stroke.Key = Qt::Key_Return;
  if (stroke.Key == Qt::Key_Backtab) {
    stroke.Key = Qt::Key_Tab;
    stroke.Shift |= ssShift;
  }
  return stroke;
}

int VirtualKeyCode(const TKeyStroke& stroke) {
  const int key = stroke.Key;
  if (stroke.Keypad) {
    // The keypad is checked first, so its digits differ from the main row's: keypad 5 gives 101,
    // the main row's 5 gives 53.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Comma: return 108;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Period: return 110;
      case Qt::Key_Slash: return 111;
      default: break;
    }
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 48 + (key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + (key - Qt::Key_A);
  // F3 gives 112 + 2 = 114; keys not listed give 0.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_Menu: return 93;
    case Qt::Key_Sleep: return 95;
    default: return 0;
  }
}

bool KeyIs(const TKeyStroke& stroke, int key, TShiftState shift) {
  // Apart from ssAny the modifiers must match exactly, so Ctrl+Shift+S does not match Ctrl+S.
  return stroke.Key == key && (shift == ssAny || stroke.Shift == shift);
}

void InstallKeyHandler(QWidget* control, TKeyHandler handler) {
  control->installEventFilter(new TKeyFilter(control, std::move(handler)));
}

void InstallKeyHandler(std::initializer_list<QWidget*> controls, const TKeyHandler& handler) {
  for (QWidget* control : controls) InstallKeyHandler(control, handler);
}
