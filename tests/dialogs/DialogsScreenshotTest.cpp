// The common dialogs with texts far higher than the screen, on the screen the
// test runs on (800 x 600 and 1280 x 900 runs), over a main window placed by
// the program's rule: each lies whole on the screen, its buttons in reach,
// and the message dialog keeps the end of its text (the reason, the question)
// in view. Pictures of them for people to look at.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/Dlg.h"
#include "dialogs/Info.h"
#include "dialogs/TestApplication.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "tests/dialogs/WindowShots.h"

namespace {

struct DialogsScreenshotTest : ::testing::Test {
  static void SetUpTestSuite() { TestApplication(); }
  QWidget Main;  // in place of the program's main window, sized by its rule
  TModalScript Script;

  void SetUp() override {
    ResetUserInterfaceState();
    ResetInfoState();
    Main.setWindowTitle(" Quorvane 5");
    Main.show();
    PlaceMainWindow(&Main, QSize(560, 400));
    SetMainWindow(&Main);
    CreateCommonDialogs();
  }
  void TearDown() override {
    EXPECT_EQ(Script.Unscripted, 0);
    EXPECT_EQ(Script.Pending(), 0u);
    DestroyCommonDialogs();
    SetMainWindow(nullptr);
  }
};

// A folder of an archive's item stored 200 levels deep, as decrypting it to
// its original location meets it: about 8,600 characters.
std::string DeepFolder() {
  std::string folder = "/home/user/Documents";
  for (int level = 1; level <= 200; ++level) {
    const std::string number = std::to_string(1000 + level).substr(1);
    folder += "/nested-folders-of-the-project-at-level-" + number;
  }
  return folder + "/";
}

std::string WithoutSpaces(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
  return text;
}

// The dialog's lines as it shows them, top to bottom, whether in view or
// scrolled away.
std::vector<const QLabel*> TextLabels(const QDialog& dialog) {
  std::vector<const QLabel*> labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>())
    if (label->isVisibleTo(&dialog) && !label->text().isEmpty()) labels.push_back(label);
  std::sort(labels.begin(), labels.end(), [&](const QLabel* a, const QLabel* b) {
    return a->mapTo(&dialog, QPoint(0, 0)).y() < b->mapTo(&dialog, QPoint(0, 0)).y();
  });
  return labels;
}

TEST_F(DialogsScreenshotTest, AMessageHigherThanTheScreenKeepsItsEndAndItsButtonsInView) {
  const std::string message = "No access in creating folder " + DeepFolder() +
                              " (File name too long). Decryption cannot proceed";
  ASSERT_GT(message.size(), 8600u);
  Script.Then([&](QDialog& dialog) {
    Shoot(dialog, "message-long");
    const QRect area = dialog.screen()->availableGeometry();
    for (QPushButton* button : {Form7->BtnRetry, Form7->BtnBreak, Form7->BtnIgnore}) {
      EXPECT_TRUE(button->isVisible());
      EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
          << FromQ(button->text()) << " off the screen";
    }

    // Nothing of the text is lost: its lines together are the message.
    const std::vector<const QLabel*> labels = TextLabels(dialog);
    ASSERT_FALSE(labels.empty());
    std::string shown;
    for (const QLabel* label : labels) shown += FromQ(label->text());
    EXPECT_EQ(WithoutSpaces(shown), WithoutSpaces(message));

    // The last line is in view without scrolling: drawn within every widget
    // that holds it, and on the screen.
    const QLabel* last = labels.back();
    const QString lastLine = last->text().split('\n').back();
    EXPECT_TRUE(message.ends_with(FromQ(lastLine))) << FromQ(lastLine);
    const int lineHeight = last->fontMetrics().height();
    const QRect lineRect(0, last->height() - lineHeight, last->width(), lineHeight);
    EXPECT_TRUE(last->visibleRegion().contains(lineRect)) << "the last line is scrolled away";
    EXPECT_TRUE(area.contains(QRect(last->mapToGlobal(lineRect.topLeft()), lineRect.size())))
        << "the last line is off the screen";

    // What is not in view is reached by scrolling, with the keyboard too;
    // its lines fit across the view.
    for (auto* view : dialog.findChildren<QScrollArea*>()) {
      if (!view->isVisible()) continue;
      EXPECT_LE(view->widget()->width(), view->viewport()->width()) << "the scrolling lines are cut";
      QScrollBar* bar = view->verticalScrollBar();
      EXPECT_EQ(bar->value(), 0) << "the scrolling part starts at its top";
      view->setFocus();
      QTest::keyClick(view, Qt::Key_PageDown);
      EXPECT_GT(bar->value(), 0);
    }
    Form7->BtnIgnore->click();
  });
  EXPECT_EQ(ShowMessageDialog(message, mbRetry | mbBreak | mbIgnore, mkError), mbIgnore);
}

TEST_F(DialogsScreenshotTest, AnInformationTextHigherThanTheScreenScrollsInItsWindow) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "Error in reading file " + DeepFolder().substr(0, 40 * (i % 7 + 1)) + ".\r\n";
  Script.Then([](QDialog& window) {
    Shoot(window, "information-long");
    auto* form = qobject_cast<TForm4*>(&window);
    ASSERT_NE(form, nullptr);
    // The text scrolls inside the window, which stays on the screen.
    EXPECT_GT(form->m1->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(form->m1->verticalScrollBar()->isVisible());
  });
  ShowInfoText(text);
}

}  // namespace
