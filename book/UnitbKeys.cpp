// The book window's keyboard table and right-click help texts.
#include "book/Unitb.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

// Returns the help text of control c, found by comparing its address with each control in turn, so
// the first match wins; a control with no text gets an empty string. DocumentsActive_ picks the
// document or folder wording where one button serves both lists.
std::string TFormb::HelpTextOf(const QWidget* c) const {
  // These shortcut lines are shared by both wordings of BitBtn4 and BitBtn3, and name the keys
  // that ListKeyDown sends to BitBtn4Click and BitBtn3Click.
  const char* const keysNew = "\r\n\r\nKeyboard shortcut: Ctrl + N  /  Insert   /   + (plus) on the numeric keyboard";
  const char* const keysChange =
      "\r\n\r\nKeyboard shortcut: Ctrl + M  /  Ctrl + Insert   /   - (minus) on the numeric keyboard";
  // This test must come before the next one, because BitBtn47 also matches there and would then
  // always get the folder text.
  if (c == BitBtn47 && DocumentsActive_)
    return "Opens selected document(s).\r\n\r\nKeyboard shortcut: Enter (open current document) / Ctrl + Enter (open "
           "marked documents)";
  if (c == BitBtn47 || c == BitBtnFolOK) return "Opens selected folder.\r\n\r\nKeyboard shortcut: Enter";
  if (c == CheckBoxo1)
    return "Selects that after pressing 'Open' all marked documents will be open. To mark documents use the 'Mark' "
           "button.";
  if (c == BitBtn4)
    return std::string(DocumentsActive_ ? "Creates a new document." : "Creates a new folder.") + keysNew;
  if (c == BitBtn3)
    return std::string(DocumentsActive_ ? "Changes document's title." : "Changes folder's name.") + keysChange;
  if (c == BitBtn40)
    return "Deletes the marked documents. To mark documents use the 'Mark' button.\r\n\r\nKeyboard shortcut: Ctrl + "
           "Delete";
  if (c == BitBtn50) return "Marks document(s).\r\n\r\nKeyboard shortcut: Space";
  if (c == BitBtn2) return "Unmarks document(s).\r\n\r\nKeyboard shortcut: Space";
  if (c == BitBtn1) return "Unmarks all documents.\r\n\r\nKeyboard shortcut: Ctrl + Space";
  if (c == BitBtnSort)
    return "Displays the marked documents and folders at the top of the lists.\r\n\r\nKeyboard shortcut: Shift + "
           "Space";
  if (c == BitBtn16 || c == Edits)
    return "Searches for documents containing a given phrase in title or - if the 'inside documents' option is "
           "checked - in documents' content.\r\n\r\nKeyboard shortcut: Ctrl + F  /  F3";
  if (c == BitBtnSF || c == EditSF)
    return "Searches for folders containing a given phrase in their name.\r\n\r\nKeyboard shortcut: Ctrl + F  /  F3";
  if (c == CheckBoxs1)
    return "Selects that after pressing 'Search' a given phrase will be searched for inside documents (in their "
           "content), not in titles.";
  if (c == BitBtnFolBa) return "Goes a level back in folder structure.\r\n\r\nKeyboard shortcut: Backspace";
  if (c == BitBtnClose) return "Closes the encrypted book.\r\n\r\nKeyboard shortcut: Ctrl + Y  /  Shift + Esc";
  return {};
}

// ---- Keyboard -----------------------------------------------------------------------------------

namespace {

bool Ctrl(const TKeyStroke& k, int key) { return KeyIs(k, key, ssCtrl); }

}  // namespace

// Handles a key in either list, and documents tells Listb from Listf. The branches are tested in
// order, so a stroke runs at most one action; a key that no branch takes goes to EditKeyDown with
// Editf, which tries only the window-wide shortcuts.
void TFormb::ListKeyDown(QTreeWidget* List, TKeyStroke& k) {
  const bool documents = List == Listb;
  bool handled = true;
  // With an empty phrase, Ctrl+F and F3 only move the focus to the search field so a phrase can be
  // typed; otherwise the given search handler runs through the member pointer.
  const auto phraseSearch = [&](QLineEdit* edit, void (TFormb::*search)()) {
    if (edit->text().isEmpty()) edit->setFocus();
    else (this->*search)();
  };
  if (KeyIs(k, Qt::Key_Return, ssNone)) {
    // Enter on an empty document list sends the focus to Editb instead of opening nothing.
    if (documents && Listb->topLevelItemCount() == 0) Editb->setFocus();
    else if (documents) BitBtn47Click();
    else BitBtnFolOKClick();
  } else if (documents && KeyIs(k, Qt::Key_Return, ssCtrl)) {
    // Ctrl+Enter exists only on the document list; on the folder list no branch here or in
    // EditKeyDown takes it.
    BitBtn47Click(false, true);
  } else if (KeyIs(k, Qt::Key_Escape, ssNone)) {
    // Plain Esc closes only the window, while Shift+Esc closes the book.
    close();
  } else if (KeyIs(k, Qt::Key_Escape, ssShift)) {
    CloseBookClick();
  } else if (KeyIs(k, Qt::Key_Space, ssNone)) {
    ToggleMarks();
  } else if (KeyIs(k, Qt::Key_Space, ssShift)) {
    BitBtnSortClick();
  } else if (KeyIs(k, Qt::Key_Space, ssCtrl)) {
    BitBtn1Click();
  } else if (KeyIs(k, Qt::Key_Backspace, ssNone)) {
    BitBtnFolBaClick();
  } else if (KeyIs(k, Qt::Key_Left, ssNone) || KeyIs(k, Qt::Key_Right, ssNone)) {
    (documents ? static_cast<QWidget*>(Listf) : Listb)->setFocus();
  } else if (KeyIs(k, Qt::Key_Insert, ssNone) || Ctrl(k, Qt::Key_N) || (k.Keypad && KeyIs(k, Qt::Key_Plus, ssNone))) {
    // Keypad tells the numeric-keyboard plus from the main one, so only the numeric plus creates
    // an item; the same holds for minus below.
    BitBtn4Click();
  } else if (Ctrl(k, Qt::Key_Insert) || Ctrl(k, Qt::Key_M) || (k.Keypad && KeyIs(k, Qt::Key_Minus, ssNone))) {
    BitBtn3Click();
  } else if (Ctrl(k, Qt::Key_Delete)) {
    BitBtn40Click();
  } else if (!documents && KeyIs(k, Qt::Key_Delete, ssCtrl | ssShift)) {
    BFolUsunFolder();
  } else if (documents && Ctrl(k, Qt::Key_A)) {
    // Ctrl+A selects all only in the document list; on the folder list it falls through unhandled.
    Listb->selectAll();
  } else if (Ctrl(k, Qt::Key_F) || KeyIs(k, Qt::Key_F3, ssNone)) {
    documents ? phraseSearch(Edits, &TFormb::BitBtn16Click) : phraseSearch(EditSF, &TFormb::BitBtnSFClick);
  } else if (Ctrl(k, Qt::Key_V)) {
    menuKopiujTuClick();
  } else if (KeyIs(k, Qt::Key_V, ssCtrl | ssShift)) {
    menuPrzeniesTuClick();
  } else if (Ctrl(k, Qt::Key_Z)) {
    // Ctrl+Z unmarks as BitBtn2 does, and Ctrl+Shift+Z unmarks all as Ctrl+Space does.
    BitBtn2Click();
  } else if (KeyIs(k, Qt::Key_Z, ssCtrl | ssShift)) {
    BitBtn1Click();
  } else {
    handled = false;
  }
  if (!handled) {
    // The keys every control of the window shares.
    EditKeyDown(Editf, k);
    // Returning here leaves EditKeyDown alone to decide whether the stroke is suppressed.
    return;
  }
  k.Suppress = true;
}

// Handles a key in an edit field. The keys up to plain Esc apply to every caller, Editf included;
// past that point shared stops Editf, and the remaining keys apply only to the named fields.
void TFormb::EditKeyDown(QLineEdit* Edit, TKeyStroke& k) {
  bool handled = true;
  const bool shared = Edit == Editf;  // Editf: only the keys every control shares
  if (KeyIs(k, Qt::Key_Escape, ssShift)) {
    CloseBookClick();
  } else if (Ctrl(k, Qt::Key_B)) {
    // These shortcuts run only while the matching menu item is enabled, so they follow the menu's
    // availability; Ctrl+G, Ctrl+O and Ctrl+Y have no such check.
    if (menuNewBook->isEnabled()) NewBookClick();
  } else if (Ctrl(k, Qt::Key_D)) {
    if (menuCloseDocument->isEnabled()) CloseDocumentClick();
  } else if (Ctrl(k, Qt::Key_G)) {
    EncryptDocumentClick();
  } else if (Ctrl(k, Qt::Key_K)) {
    if (menuChangeKey->isEnabled()) ChangeKeyClick();
  } else if (Ctrl(k, Qt::Key_O)) {
    OpenBookClick();
  } else if (Ctrl(k, Qt::Key_S)) {
    if (menuSaveAs->isEnabled()) UserSzyfrujRozdzial(opSaveAs);
  } else if (Ctrl(k, Qt::Key_Y)) {
    CloseBookClick();
  } else if (KeyIs(k, Qt::Key_Escape, ssNone)) {
    // Esc steps back one level. A non-empty search field is cleared first; in Editb with a book
    // file, the focus returns to the active list; in any other case the window closes.
    if ((Edit == Edits || Edit == EditSF) && !Edit->text().isEmpty()) Edit->clear();
    else if (Edit == Editb && BookHasFile()) (DocumentsActive_ ? static_cast<QWidget*>(Listb) : Listf)->setFocus();
    else close();
  } else if (shared) {
    handled = false;
  } else if (KeyIs(k, Qt::Key_Return, ssNone)) {
    if (Edit == Edits) {
      BitBtn16Click();
    } else if (Edit == EditSF) {
      BitBtnSFClick();
    } else if (!DocumentsActive_) {
      RenameMode_ ? BFolChangeFolder() : BitBtn47Click();
    } else {
      TBookDocument* d = SelectedDocument();
      // A selected document in rename mode or with status bsNew has its title changed; with no
      // selection, or in any other case, it is opened.
      if (d && (RenameMode_ || d->Status == bsNew)) BitBtn3Click();
      else BitBtn47Click();
    }
  } else if (KeyIs(k, Qt::Key_Space, ssCtrl)) {
    // In the lists Ctrl+Space unmarks all and Shift+Space sorts, but in the edit fields Ctrl+Space
    // sorts.
    BitBtnSortClick();
  } else if (KeyIs(k, Qt::Key_Insert, ssNone)) {
    BitBtn4Click();
  } else if (Ctrl(k, Qt::Key_Insert)) {
    BitBtn3Click();
  } else if (Ctrl(k, Qt::Key_F) || KeyIs(k, Qt::Key_F3, ssNone)) {
    // Only EditSF runs the folder search; every other field, Editb included, runs the document
    // search whatever it holds.
    if (Edit == EditSF) {
      if (EditSF->text().isEmpty()) EditSF->setFocus();
      else BitBtnSFClick();
    } else {
      BitBtn16Click();
    }
  } else {
    handled = false;
  }
  if (handled) k.Suppress = true;
}
