// Pictures of the book window over a small book, and of the main window with
// one of its documents open in the editor, for people to look at. Keys and
// dialogs answer from scripts; the windows are the real ones.
#include "book/Unitb.h"
#include "mainwindow/SelDirUnit.h"
#include "tests/book/BookFixture.h"

#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainList.h"

#include "tests/dialogs/WindowShots.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using namespace booktest;

TEST_F(BookTest, PicturesOfTheBookWindowAndAnOpenDocument) {
  TestApplication();
  ResetMainListUnit();
  ResetFileListUnit();

  Create("alpha", {{"1", "Projects"}, {"2", "Letters"}, {"1\\1", "2026"}},
         {{"", "Shopping list", "bread\r\nmilk\r\napples"},
          {"", "Travel plans", "Day 1: arrive in the evening.\r\nDay 2: museum, old town.\r\nDay 3: back home."},
          {"", "Passwords hint", "the usual one"},
          {"1", "Budget", "x"}});
  ResetBookCommandsUnit();

  auto form = std::make_unique<TForm1>();
  form->setWindowTitle(" Quorvane 5");
  form->show();
  SetMainWindow(form.get());
  form->BitBtn27Click();

  TModalScript script;
  script.Then([&](QDialog& d) {
    auto& book = static_cast<TFormb&>(d);
    for (TBookDocument& doc : BookDocuments)
      if (doc.Title.View() == "Passwords hint") SetMark(doc, true);
    book.ShowBook();
    for (TBookDocument& doc : BookDocuments)
      if (doc.Title.View() == "Travel plans") book.SelectDocument(&doc);
    book.activateWindow();
    Shoot(book, "book-window");
    // A search phrase of 20 characters shows whole in the search box, on a
    // small screen too: the controls beside it give way first.
    const QString phrase = "letters from grandma";
    book.Edits->setText(phrase);
    book.Edits->setCursorPosition(phrase.size());
    book.Edits->repaint();  // the box scrolls to its cursor as it paints
    const QRect text = book.Edits->contentsRect();
    EXPECT_EQ(book.Edits->cursorPositionAt(QPoint(text.left() + 4, text.center().y())), 0)
        << "the phrase's start scrolled away in a box " << book.Edits->width() << " wide";
    book.Edits->clear();
    book.BitBtn47Click(true);
  });
  keys.Enter({"alpha"});
  form->OpenBookAtStart(Book());
  EXPECT_EQ(script.Shown, 1);
  Shoot(*form, "book-document");
  // The book's editing controls fit the main window's least size too.
  form->resize(form->minimumSize());
  ExpectFitsScreen(*form, "book-document at its least size");
  SetMainWindow(nullptr);
}

}  // namespace
