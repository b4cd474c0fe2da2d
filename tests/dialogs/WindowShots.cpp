/*
 * Saves pictures of windows and checks their layout for screenshot tests. Pictures go to a folder
 * named after the primary screen's size, under QUORVANE_SCREENSHOT_DIR. Every helper first calls
 * Settle, so posted layout and paint events are handled before anything is measured.
 * ExpectFitsScreen checks the window, and each visible control in it, against the screen, its
 * parent and its caption. ExpectTabsFollowLayout compares the chain the Tab key walks with
 * InLayoutTabOrder. ExpectSteadyThroughChoices clicks through choices, checking that the window
 * keeps its size and that no empty band grows above a control. Shoot runs the first and last of
 * these checks and then saves the picture.
 */
#include "tests/dialogs/WindowShots.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "dialogs/WindowBase.h"

#ifndef QUORVANE_SCREENSHOT_DIR
#error "QUORVANE_SCREENSHOT_DIR names the folder the pictures go to"
#endif

namespace {

QScreen* ScreenOf(const QWidget& window) {
  QScreen* screen = window.screen();
  // A window not yet placed on a screen is measured against the primary screen.
  return screen ? screen : QGuiApplication::primaryScreen();
}

void Settle() {
  // Several passes, since handling one event can post further ones.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Names a widget in failure messages: its object name or else its class name. A button adds its
// text, and a label adds its first line, cut to 80 characters.
std::string Describe(const QWidget& w) {
  std::string name = w.objectName().toStdString();
  if (name.empty()) name = w.metaObject()->className();
  if (const auto* b = qobject_cast<const QAbstractButton*>(&w)) name += " \"" + b->text().toStdString() + "\"";
  if (const auto* l = qobject_cast<const QLabel*>(&w)) {
    // Its first line is enough to know it by.
    const QString text = l->text();
    const QString first = text.section('\n', 0, 0).left(80);
    // A trailing "..." marks a label text that was shortened, by its line break or by the
    // 80-character cut.
    name += " \"" + first.toStdString() + (first.size() < text.size() ? "...\"" : "\"");
  }
  return name;
}

std::string Text(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Formats a rectangle as "x,y wxh", for example "10,20 300x200".
std::string Text(const QRect& r) { return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + Text(r.size()); }

// The width a control's caption needs to be read in full, or 0 when it has
// none that could be cut.
int CaptionWidth(const QWidget& w) {
  if (const auto* b = qobject_cast<const QPushButton*>(&w)) {
    if (b->text().isEmpty()) return 0;
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    // Adds the text width without '&' mnemonic marks, the icon plus a 4-pixel gap, and 8 pixels of
    // margin. For example, text 60 wide with a 16-pixel icon needs 60 + 20 + 8 = 88.
    return b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')) + icon + 8;
  }
  if (qobject_cast<const QCheckBox*>(&w) || qobject_cast<const QRadioButton*>(&w))
    return static_cast<const QAbstractButton&>(w).text().isEmpty() ? 0 : w.sizeHint().width();
  if (const auto* l = qobject_cast<const QLabel*>(&w)) {
    // A wrapping label, an empty one or a rich-text one returns 0, so it is not checked.
    if (l->wordWrap() || l->text().isEmpty() || l->textFormat() != Qt::PlainText) return 0;
    int widest = 0;
    for (const QString& line : l->text().split('\n')) widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
    // Adds the widest line's width and the label's frame and margins, which is the label's width
    // minus its contents width.
    return widest + (l->width() - l->contentsRect().width());
  }
  return 0;
}

}  // namespace

std::string ShotFolder() {
  const QSize size = QGuiApplication::primaryScreen()->geometry().size();
  const std::string folder = std::string(QUORVANE_SCREENSHOT_DIR) + "/" + std::to_string(size.width()) + "x" +
                             std::to_string(size.height());
  // Creates the folder, with its parents, when it is missing. For example, on a 1920 x 1080
  // primary screen it ends in "/1920x1080".
  QDir().mkpath(QString::fromStdString(folder));
  return folder;
}

bool SaveShot(QWidget& window, const std::string& name) {
  Settle();
  const QPixmap picture = window.grab();
  const QString path = QString::fromStdString(ShotFolder() + "/" + name + ".png");
  // False when the grab gives an empty picture or the file cannot be written.
  return !picture.isNull() && picture.save(path, "PNG");
}

void ExpectFitsScreen(QWidget& window, const std::string& what) {
  Settle();
  // The available geometry leaves out areas the desktop reserves, such as panels.
  const QRect area = ScreenOf(window)->availableGeometry();
  EXPECT_TRUE(window.isVisible()) << what;
  EXPECT_TRUE(area.contains(window.frameGeometry()))
      << what << ": window " << Text(window.frameGeometry()) << " off the screen " << Text(area);
  // A dialog of fixed size; a window the user can widen (one with a file
  // name in its caption) may leave that to the user.
  if (qobject_cast<QDialog*>(&window) && window.minimumSize() == window.maximumSize()) {
    EXPECT_GE(window.frameGeometry().width(), TitleWidth(window)) << what << ": the caption is cut";
    const Qt::WindowFlags buttons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    // Keeps only the title-bar flags, and requires exactly the close button and
    // CustomizeWindowHint among them.
    EXPECT_EQ(window.windowFlags() & (buttons | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
        << what << ": a dialog's title bar has a close box only";
  }
  if (window.layout()) {
    const QSize least = window.minimumSizeHint();
    EXPECT_GE(window.width(), least.width()) << what << ": narrower than its layout needs";
    EXPECT_GE(window.height(), least.height()) << what << ": lower than its layout needs";
  }
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // Separate windows, hidden controls and controls of zero size are skipped.
    if (w->isWindow() || !w->isVisibleTo(&window) || w->size().isEmpty()) continue;
    const std::string name = what + ": " + Describe(*w);
    if (const int needed = CaptionWidth(*w)) {
      EXPECT_GE(w->width(), needed) << name << " cuts its caption";
    }
    // What a scrolling view holds lies beyond it, to be scrolled to.
    const QWidget* parent = w->parentWidget();
    const auto* view = parent->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    // Children of a scroll area's viewport are exempt from the containment checks below.
    if (view && view->viewport() == parent) continue;
    const QRect inParent = w->geometry();
    EXPECT_TRUE(w->parentWidget()->rect().contains(inParent))
        << name << " " << Text(inParent) << " cut by its parent " << Text(w->parentWidget()->rect());
    const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
    EXPECT_TRUE(area.contains(onScreen)) << name << " " << Text(onScreen) << " off the screen";
    EXPECT_TRUE(QRect(origin, window.size()).contains(onScreen)) << name << " outside its window";
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    if (button && !button->text().isEmpty()) {
      // A button with text must be at least one line of its font high.
      EXPECT_GE(w->height(), button->fontMetrics().height()) << name << " too low";
    }
  }
}

// Returns the gap between the control's top and the lowest bottom edge of any other visible widget
// above it. For a text label, the bottom of its laid-out text is used instead of the widget's
// edge. For example, if the top is at 200 and the label text above ends at 150, the result is 50.
// With nothing above, the result is the control's top.
int EmptyBandAbove(QWidget& window, const QWidget& control) {
  Settle();
  const int top = control.mapTo(&window, QPoint(0, 0)).y();
  int lowest = 0;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    // Ancestors are skipped, since they enclose the control instead of lying above it.
    if (w == &control || w->isWindow() || !w->isVisibleTo(&window) || w->isAncestorOf(&control)) continue;
    int bottom = w->mapTo(&window, QPoint(0, w->height())).y();
    if (const auto* l = qobject_cast<const QLabel*>(w); l && l->pixmap().isNull()) {
      if (l->text().isEmpty()) continue;
      const QRect text = l->contentsRect();
      bottom = w->mapTo(&window, text.topLeft()).y() +
               l->fontMetrics().boundingRect(text, static_cast<int>(l->alignment()), l->text()).height();
    }
    // Only widgets ending at or above the control's top count.
    if (bottom <= top) lowest = std::max(lowest, bottom);
  }
  return top - lowest;
}

void ExpectSteadyThroughChoices(QWidget& window, const std::vector<QAbstractButton*>& choices, const QWidget& control,
                                const std::string& what) {
  Settle();
  const QSize shown = window.size();
  const auto check = [&](const std::string& when) {
    Settle();
    EXPECT_EQ(Text(window.size()), Text(shown)) << what << ", " << when << ": the window changed its size";
    EXPECT_LE(EmptyBandAbove(window, control), MostEmptyBand)
        << what << ", " << when << ": an empty band above " << Describe(control);
  };
  check("as shown");
  constexpr int rounds = 3;
  // Three rounds, so each choice is clicked again after the others have been clicked, each first
  // given focus.
  for (int round = 1; round <= rounds; ++round) {
    for (QAbstractButton* choice : choices) {
      choice->setFocus();
      choice->click();
      check(Describe(*choice) + " clicked in round " + std::to_string(round));
    }
  }
}

void ExpectTabsFollowLayout(QWidget& window, const std::string& what) {
  Settle();
  QWidget* const start = window.focusWidget();
  std::vector<QWidget*> visited;
  for (;;) {
    // At the window, so that no control keeps the Tab as text of its own.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(&window, &tab);
    QWidget* now = window.focusWidget();
    // The walk ends when focus is lost or returns to a control already visited.
    if (!now || std::find(visited.begin(), visited.end(), now) != visited.end()) break;
    visited.push_back(now);
  }
  // Focus is restored to where it was before the walk.
  if (start) start->setFocus();
  if (visited.empty()) return;
  const std::vector<QWidget*> order = InLayoutTabOrder(&window, visited);
  // The chain is a ring: compare it from the control the layout puts first.
  const size_t first = size_t(std::find(visited.begin(), visited.end(), order.front()) - visited.begin());
  std::string went, wanted;
  for (size_t i = 0; i < visited.size(); ++i) {
    went += (i ? ", " : "") + Describe(*visited[(first + i) % visited.size()]);
    wanted += (i ? ", " : "") + Describe(*order[i]);
  }
  EXPECT_EQ(went, wanted) << what << ": the Tab key does not follow the layout";
}

void Shoot(QWidget& window, const std::string& name) {
  ExpectFitsScreen(window, name);
  ExpectTabsFollowLayout(window, name);
  EXPECT_TRUE(SaveShot(window, name)) << name;
}
