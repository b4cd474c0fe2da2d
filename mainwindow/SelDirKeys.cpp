// Keyboard shortcuts and right-click help of the main window.
#include "mainwindow/MainKeys.h"
#include "mainwindow/SelDirUnit.h"

#include "dialogs/Info.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

namespace {

TMainKeyAction Run(TMainKeyCommand command, bool suppress = false) { return {command, true, suppress}; }

// Keys every list mode shares (after the mode's own).
TMainKeyAction CommonKeys(const TKeyStroke& k) {
  // Each mode handler tests its own keys before falling back here, so a mode's meaning for a key
  // overrides a shared one.
  if (KeyIs(k, Qt::Key_Tab, ssCtrl)) return Run(kcTextMode);
  // Plain Return and Right (with any modifier) both open the current item, the same as a double
  // click.
  if (KeyIs(k, Qt::Key_Return, ssNone)) return Run(kcDoubleClick);
  if (KeyIs(k, Qt::Key_Left, ssAny)) return Run(kcBack);
  if (KeyIs(k, Qt::Key_Right, ssAny)) return Run(kcDoubleClick);
  if (KeyIs(k, Qt::Key_Delete, ssCtrl)) return Run(kcRemoveKey);
  if (KeyIs(k, Qt::Key_A, ssCtrl)) return Run(kcSelectAllItems);
  // Ctrl+F and F3 both search. ListView1KeyDown focuses the search field when it is empty and
  // searches otherwise.
  if (KeyIs(k, Qt::Key_F, ssCtrl) || KeyIs(k, Qt::Key_F3, ssAny)) return Run(kcSearch);
  if (KeyIs(k, Qt::Key_K, ssCtrl)) return Run(kcCreateKey);
  if (KeyIs(k, Qt::Key_O, ssCtrl)) return Run(kcOpenArchive);
  if (KeyIs(k, Qt::Key_R, ssCtrl)) return Run(kcBook);
  if (KeyIs(k, Qt::Key_F1, ssAny)) return Run(kcSetup);
  // Keypad minus is matched only when k.Keypad is set, so the main-row minus is left alone. This
  // shortcut is also one of the few that set the suppress flag.
  if (k.Keypad && KeyIs(k, Qt::Key_Minus, ssAny)) return Run(kcOpenArchive, true);
  return {};
}

// Files-mode keys. The Ctrl+Return and Ctrl+Shift+Return tests are separate shift states, encrypt
// and wipe respectively.
TMainKeyAction FilesModeKeys(const TKeyStroke& k, const TMainKeyContext& c) {
  if (KeyIs(k, Qt::Key_Return, ssCtrl)) return Run(kcEncryptArchive);
  if (KeyIs(k, Qt::Key_Return, ssCtrl | ssShift)) return Run(kcWipe);
  // Escape in files mode also sets suppress, unlike Escape in the decrypt and update modes.
  if (KeyIs(k, Qt::Key_Escape, ssAny)) return Run(kcExit, true);
  // Space depends on whether BitBtn24 is enabled. When it is, Ctrl clears all, Shift selects all,
  // and a plain Space with a selection picks by FirstState: 0 or 2 unselects, 1 selects, any other
  // value does nothing. When BitBtn24 is disabled, Space runs the empty-list shortcuts named in
  // the help texts: Shift opens the book, Ctrl opens an archive, plain selects files.
  if (k.Key == Qt::Key_Space) {
    TMainKeyCommand command = kcNone;
    if (c.UnselectEnabled) {
      if (k.Shift == ssCtrl) command = kcUnselectAll;
      else if (k.Shift == ssShift) command = kcSelectAll;
      else if (k.Shift == ssNone && c.HaveSelection)
        command = c.FirstState == 0 || c.FirstState == 2 ? kcUnselect : c.FirstState == 1 ? kcSelect : kcNone;
    } else {
      command = k.Shift == ssShift ? kcBook : k.Shift == ssCtrl ? kcOpenArchive : k.Shift == ssNone ? kcSelectFiles : kcNone;
    }
    // A Space that fits no command is still returned through Run with kcNone. It therefore gets
    // Key.Suppress and does nothing, rather than reaching the list view.
    return Run(command);
  }
  if (KeyIs(k, Qt::Key_Insert, ssNone)) return Run(kcSelect);
  if (KeyIs(k, Qt::Key_Delete, ssNone)) return Run(kcUnselect);
  if (KeyIs(k, Qt::Key_D, ssCtrl)) return Run(kcDecryptSeparately);
  if (KeyIs(k, Qt::Key_E, ssCtrl)) return Run(kcEncryptSeparately);
  if (KeyIs(k, Qt::Key_H, ssCtrl)) return Run(kcChecksum);
  if (KeyIs(k, Qt::Key_P, ssCtrl)) return Run(kcSelectFiles);
  if (k.Keypad && KeyIs(k, Qt::Key_Plus, ssAny)) return Run(kcSelectFiles, true);
  return CommonKeys(k);
}

// Decrypt mode. A plain Space unqualifies when FirstState is 3 to 6 and qualifies when it is -1;
// any other state does nothing. Ctrl+Space qualifies all and Shift+Space cancels all.
TMainKeyAction DecryptModeKeys(const TKeyStroke& k, const TMainKeyContext& c) {
  if (KeyIs(k, Qt::Key_Return, ssCtrl)) return Run(kcDecrypt);
  if (KeyIs(k, Qt::Key_Escape, ssAny)) return Run(kcExit);
  if (k.Key == Qt::Key_Space) {
    TMainKeyCommand command = kcNone;
    if (k.Shift == ssCtrl) command = kcSelectAllDecrypt;
    else if (k.Shift == ssShift) command = kcUnselectAllDecrypt;
    else if (k.Shift == ssNone && c.HaveSelection)
      command = c.FirstState >= 3 && c.FirstState <= 6 ? kcUnselectDecrypt : c.FirstState == -1 ? kcSelectDecrypt : kcNone;
    return Run(command);
  }
  if (KeyIs(k, Qt::Key_Insert, ssNone)) return Run(kcSelectDecrypt);
  if (KeyIs(k, Qt::Key_Delete, ssNone)) return Run(kcUnselectDecrypt);
  if (KeyIs(k, Qt::Key_I, ssCtrl)) return Run(kcArchiveInfo);
  return CommonKeys(k);
}

// Update mode. Both Backspace forms set suppress.
TMainKeyAction UpdateModeKeys(const TKeyStroke& k, const TMainKeyContext& c) {
  if (KeyIs(k, Qt::Key_Backspace, ssCtrl)) return Run(kcClearAll, true);
  if (KeyIs(k, Qt::Key_Backspace, ssNone)) return Run(kcClear, true);
  if (KeyIs(k, Qt::Key_Return, ssCtrl)) return Run(kcUpdate);
  if (KeyIs(k, Qt::Key_Escape, ssAny)) return Run(kcExit);
  if (k.Key == Qt::Key_Space) {
    TMainKeyCommand command = kcNone;
    // Shift+Space and Ctrl+Space both cancel every qualification.
    if (k.Shift == ssShift || k.Shift == ssCtrl) {
      command = kcClearAll;
    } else if (k.Shift == ssNone) {
      // SameState is filled by ListView1KeyDown only for Space in update mode, so it is read only
      // here.
      const int s = c.SameState;
      // A plain Space picks by SameState: 0 or 2 removes; 1, 7 or 8 clears; -1 overwrites only
      // when the archive has locations. Any other value does nothing.
      if (s == 0 || s == 2) command = kcRemove;
      else if (s == 1 || s == 7 || s == 8) command = kcClear;
      else if (s == -1 && c.ArchiveHasLocations) command = kcKeyOverwrite;
    }
    return Run(command);
  }
  if (KeyIs(k, Qt::Key_Insert, ssNone)) return Run(kcOverwrite);
  // This test comes before the ssAny Delete test below; in the reverse order Ctrl+Delete could be
  // taken as kcRemove.
  if (KeyIs(k, Qt::Key_Delete, ssCtrl)) return Run(kcRemoveKey);
  if (KeyIs(k, Qt::Key_Delete, ssAny)) return Run(kcRemove);
  if (KeyIs(k, Qt::Key_I, ssCtrl)) return Run(kcArchiveInfo);
  if (KeyIs(k, Qt::Key_P, ssCtrl)) return Run(kcSelectFiles);
  if (k.Keypad && KeyIs(k, Qt::Key_Plus, ssAny)) return Run(kcSelectFiles, true);
  return CommonKeys(k);
}

}  // namespace

// Only the three list modes have key maps. Text mode and any other value get an empty action; text
// keys are routed to Memo1KeyDown instead.
TMainKeyAction MainListKeyAction(uint8_t mode, const TKeyStroke& key, const TMainKeyContext& context) {
  switch (mode) {
    case modeFiles: return FilesModeKeys(key, context);
    case modeDecrypt: return DecryptModeKeys(key, context);
    case modeUpdate: return UpdateModeKeys(key, context);
    default: return {};
  }
}

// Builds the key context from live widget state, maps the key to one command through
// MainListKeyAction, then runs the matching button handler.
void TForm1::ListView1KeyDown(TKeyStroke& Key) {
  HideStartupNotice();
  // Reset on every key, so a flag set by an earlier key does not carry over. Only this method and
  // the other key handlers set it back to true.
  SuppressKeyPress = false;
  TMainKeyContext context;
  context.UnselectEnabled = BitBtn24->isEnabled();
  // FirstState comes from the first selected row that lies inside DisplayList and is not the
  // up-entry. If there is none, HaveSelection stays false and a plain Space finds no command.
  for (int row : SelectedIndexes())
    if (row < static_cast<int>(DisplayList.size()) && !DisplayList[row].IsUp()) {
      context.FirstState = DisplayList[row].StateIndex;
      context.HaveSelection = true;
      break;
    }
  context.ArchiveHasLocations = ArchiveHasLocations;
  // JednakoweZaznaczone is called only for Space in update mode, the only case where
  // UpdateModeKeys reads SameState.
  if (MainMode == modeUpdate && Key.Key == Qt::Key_Space) context.SameState = JednakoweZaznaczone();
  const TMainKeyAction action = MainListKeyAction(MainMode, Key, context);
  if (action.Suppress) SuppressKeyPress = true;
  if (action.Swallow) Key.Suppress = true;
  switch (action.Command) {
    case kcNone: break;
    case kcTextMode: BitBtn27Click(); break;
    case kcEncryptArchive: BitBtn13Click(); break;
    case kcWipe: BitBtn15Click(); break;
    case kcDoubleClick: ListView1DblClick(); break;
    case kcExit: BitBtn8Click(); break;
    case kcUnselect: BitBtn24Click(); break;
    case kcSelect: BitBtn23Click(); break;
    case kcUnselectAll: BitBtn32Click(); break;
    case kcSelectAll: BitBtn19Click(); break;
    case kcBook: BitBtnb0Click(); break;
    case kcOpenArchive: BitBtn12Click(); break;
    case kcSelectFiles: BitBtn11Click(); break;
    case kcBack: BitBtnBackClick(); break;
    case kcRemoveKey: BitBtnKeyClick(); break;
    case kcSelectAllItems: SelectAllItems(); break;
    case kcDecryptSeparately: Button6Click(); break;
    case kcEncryptSeparately: Button4Click(); break;
    // The search field is focused when empty; otherwise the search runs with its text.
    case kcSearch:
      if (EditSrch->text().isEmpty()) EditSrch->setFocus();
      else BitBtnSrchClick();
      break;
    case kcChecksum: BitBtnHashClick(); break;
    case kcCreateKey: BitBtn30Click(); break;
    case kcSetup: Button3Click(); break;
    case kcDecrypt: BitBtn20Click(); break;
    case kcSelectDecrypt: BitBtn5Click(); break;
    case kcUnselectDecrypt: BitBtn7Click(); break;
    case kcSelectAllDecrypt: BitBtn21Click(); break;
    case kcUnselectAllDecrypt: BitBtn25Click(); break;
    case kcArchiveInfo: BitBtn33Click(); break;
    case kcUpdate: BitBtn22Click(); break;
    case kcRemove: BitBtn1Click(); break;
    case kcOverwrite: BitBtn3377Click(); break;
    case kcKeyOverwrite: BitBtn3Click(); break;
    case kcClear: BitBtn29Click(); break;
    case kcClearAll: BitBtn26Click(); break;
  }
}

// Return runs the search. Escape clears the field only when it has text; on an empty field Escape
// is left unhandled. F3 and Ctrl+F behave as they do in the list.
void TForm1::EditSrchKeyDown(TKeyStroke& Key) {
  SuppressKeyPress = false;
  if (KeyIs(Key, Qt::Key_Return, ssNone)) {
    SuppressKeyPress = Key.Suppress = true;
    BitBtnSrchClick();
  } else if (KeyIs(Key, Qt::Key_Escape, ssAny) && !EditSrch->text().isEmpty()) {
    SuppressKeyPress = Key.Suppress = true;
    EditSrch->clear();
  } else if (KeyIs(Key, Qt::Key_F3, ssAny) || KeyIs(Key, Qt::Key_F, ssCtrl)) {
    SuppressKeyPress = Key.Suppress = true;
    if (EditSrch->text().isEmpty()) EditSrch->setFocus();
    else BitBtnSrchClick();
  }
}

// Handles only F3 and Ctrl+F, and does not touch SuppressKeyPress; other keys go to the button
// unchanged.
void TForm1::BitBtnSrchKeyDown(TKeyStroke& Key) {
  if (KeyIs(Key, Qt::Key_F3, ssAny) || KeyIs(Key, Qt::Key_F, ssCtrl)) {
    Key.Suppress = true;
    if (EditSrch->text().isEmpty()) EditSrch->setFocus();
    else BitBtnSrchClick();
  }
}

// Return commits the rounds value through ComboBox2Exit and stops there, so it does not also act
// as the list's Return.
void TForm1::ComboBox2KeyDown(TKeyStroke& Key) {
  if (KeyIs(Key, Qt::Key_Return, ssNone)) {
    SuppressKeyPress = Key.Suppress = true;
    ComboBox2Exit();
    return;
  }
  // Digits and editing keys reach the box; the shortcuts work from it too.
  ListView1KeyDown(Key);
}

// List-mode controls share ListView1KeyDown, and text-mode controls share Memo1KeyDown. BitBtn8 is
// shown in both kinds of mode, so it checks MainMode on each key.
void TForm1::InstallKeyHandlers() {
  const TKeyHandler list = [this](TKeyStroke& k) { ListView1KeyDown(k); };
  InstallKeyHandler({ListView1, BitBtn11, BitBtn12, BitBtn13, BitBtn15, BitBtn19, BitBtn21, BitBtn32, BitBtn25,
                     BitBtn23, BitBtn5, BitBtn24, BitBtn7, BitBtn1, BitBtn3, BitBtn29, BitBtn26, BitBtn20, BitBtn22,
                     BitBtn33, BitBtn34, BitBtn35, BitBtnHash, Button4, Button6, BitBtn27, CheckBox1, CheckBox2,
                     CheckBox3, CheckBoxSep},
                    list);
  InstallKeyHandler(BitBtn8, [this](TKeyStroke& k) {
    if (MainMode == modeText) Memo1KeyDown(k);
    else ListView1KeyDown(k);
  });
  InstallKeyHandler(EditSrch, [this](TKeyStroke& k) { EditSrchKeyDown(k); });
  InstallKeyHandler(BitBtnSrch, [this](TKeyStroke& k) { BitBtnSrchKeyDown(k); });
  InstallKeyHandler(ComboBox2, [this](TKeyStroke& k) { ComboBox2KeyDown(k); });
  const TKeyHandler text = [this](TKeyStroke& k) { Memo1KeyDown(k); };
  InstallKeyHandler({Memo1, BitBtn2, BitBtn4, BitBtn6, BitBtn9, BitBtn10, BitBtn17, BitBtn38, BitBtn36, BitBtn37,
                     BitBtn18, BitBtn31, BitBtnCop1, BitBtnCop2, BitBtnCop3, BitBtnCopK, CheckBoxCopy, CheckBoxSend,
                     CheckBoxSave, CheckBoxPaste, CheckBoxLoad, CheckBoxWrap, ComboBox1, BitBtn28, BitBtnb1, BitBtnb2,
                     BitBtnb22},
                    text);
  // The key buttons stay in view in every mode; only text mode gives them keys.
  InstallKeyHandler({BitBtn30, BitBtnKey}, [this](TKeyStroke& k) {
    if (MainMode == modeText) Memo1KeyDown(k);
  });
}
