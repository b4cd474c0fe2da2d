// Right-click help: a press of the right mouse button on a control, enabled or
// not, runs its help handler, which normally shows a text in the information
// window. The control's own context menu does not appear then.
#pragma once

#include <functional>
#include <string>

class QWidget;

// The control's XxxMouseDown handler for the right button. A click on a widget
// inside the control (a list's viewport, a combo's edit) counts for the
// control, unless that widget has a handler of its own. A second call replaces
// the handler.
void InstallRightClickHandler(QWidget* control, std::function<void()> handler);

// Shows text() in the information window on a right click.
void InstallRightClickHelp(QWidget* control, std::function<std::string()> text);
void InstallRightClickHelp(QWidget* control, const std::string& text);

// A help text that ends with the control's shortcut:
// description, a blank line, "Keyboard shortcut: " and the control's hint.
std::string WithShortcut(const std::string& description, const QWidget* control);
