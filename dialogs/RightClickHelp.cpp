#include "dialogs/RightClickHelp.h"

#include "dialogs/Info.h"
#include "dialogs/WindowBase.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

// The handler lives as a child of its control, so it goes with it.
class THelpHandler final : public QObject {
public:
  THelpHandler(QWidget* control, std::function<void()> handler) : QObject(control), Run(std::move(handler)) {
    setObjectName(Name);
  }
  static constexpr const char* Name = "quorvaneRightClickHelp";
  static THelpHandler* Of(QWidget* control) {
    return dynamic_cast<THelpHandler*>(control->findChild<QObject*>(Name, Qt::FindDirectChildrenOnly));
  }
  std::function<void()> Run;
};

// One filter for the whole application: it sees a press before the widget
// does, also on a disabled widget, and finds the nearest control with help,
// so the inner parts of a control (a list's viewport) need nothing of their own.
class TRightClickFilter final : public QObject {
public:
  using QObject::QObject;

  bool eventFilter(QObject* receiver, QEvent* event) override {
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                       type == QEvent::MouseButtonRelease;
    if (!(mouse || type == QEvent::ContextMenu) || !receiver->isWidgetType()) return false;
    if (mouse && static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
    THelpHandler* help = HelpOf(static_cast<QWidget*>(receiver));
    if (!help) return false;
    if (type == QEvent::MouseButtonPress) {
      // Copy: the handler may run a modal window during which the control goes.
      const std::function<void()> run = help->Run;
      run();
    }
    return true;
  }

private:
  static THelpHandler* HelpOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
      if (THelpHandler* help = THelpHandler::Of(w)) return help;
    return nullptr;
  }
};

}  // namespace

void InstallRightClickHandler(QWidget* control, std::function<void()> handler) {
  static QPointer<QObject> filter;
  if (!filter) {
    filter = new TRightClickFilter(qApp);
    qApp->installEventFilter(filter);
  }
  delete THelpHandler::Of(control);
  new THelpHandler(control, std::move(handler));
}

void InstallRightClickHelp(QWidget* control, std::function<std::string()> text) {
  InstallRightClickHandler(control, [text = std::move(text)] { ShowInfoText(text()); });
}

void InstallRightClickHelp(QWidget* control, const std::string& text) {
  InstallRightClickHelp(control, [text] { return text; });
}

std::string WithShortcut(const std::string& description, const QWidget* control) {
  return description + "\r\n\r\nKeyboard shortcut: " + Hint(control);
}
