#include "dialogs/KeyMatcher.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

class TKeyFilter final : public QObject {
public:
  TKeyFilter(QWidget* control, TKeyHandler handler) : QObject(control), Handler(std::move(handler)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    TKeyStroke stroke = KeyStrokeOf(*static_cast<QKeyEvent*>(event));
    Handler(stroke);
    return stroke.Key == 0 || stroke.Suppress;
  }

private:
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
  if (stroke.Key == Qt::Key_Enter) stroke.Key = Qt::Key_Return;
  if (stroke.Key == Qt::Key_Backtab) {
    stroke.Key = Qt::Key_Tab;
    stroke.Shift |= ssShift;
  }
  return stroke;
}

bool KeyIs(const TKeyStroke& stroke, int key, TShiftState shift) {
  return stroke.Key == key && (shift == ssAny || stroke.Shift == shift);
}

void InstallKeyHandler(QWidget* control, TKeyHandler handler) {
  control->installEventFilter(new TKeyFilter(control, std::move(handler)));
}

void InstallKeyHandler(std::initializer_list<QWidget*> controls, const TKeyHandler& handler) {
  for (QWidget* control : controls) InstallKeyHandler(control, handler);
}
