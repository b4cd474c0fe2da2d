// Right-click help of the main window's controls.
#include "mainwindow/SelDirUnit.h"

#include "dialogs/Info.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Every help text that names a shortcut is built here: the description, a blank line made of two
// CRLF pairs, then "Keyboard shortcut: " and the key text. The key text may itself span lines,
// e.g. "Ctrl + P\r\nor\r\nSpace - if the file list is empty". Keys("Saves...", "Ctrl + S") ends in
// "...\r\n\r\nKeyboard shortcut: Ctrl + S".
std::string Keys(const std::string& description, const std::string& keys) {
  return description + "\r\n\r\nKeyboard shortcut: " + keys;
}

// Starts with a blank line so it can be appended straight to either wipe sentence in the CheckBox3
// / StaticText1 / ComboBox2 branch.
const char* const RoundsParagraph =
    "\r\n\r\nSelects the number of rounds of wiping files. 1 round makes recovering the files with software "
    "impossible; more than 1, up to 10 rounds, gives maximum security against laboratory analysis of the disk "
    "(some sources recommend 35 rounds). 0 rounds means logical deletion only, like emptying the recycle bin.";

// Starts with a space because it is appended directly after the full stop of a qualifying
// sentence. The surrounding sentence is then wrapped in std::string so the + joins text rather
// than pointers.
const char* const MultiSelect =
    " More than one file/folder can be selected by holding Ctrl or Shift and using the mouse or the arrow keys.";

}  // namespace

// Returns the right-click help for control c in the current MainMode, or an empty string when the
// control has no help in that mode. The checks run top to bottom and the first match wins, so a
// control listed in two branches only ever gets the earlier text. Mode, file list count, editor
// contents and book state are read on every call, so the text matches the moment of the click.
std::string TForm1::HelpTextOf(const QWidget* c) const {
  // Only files, update and text get flags. modeDecrypt is tested directly, and only for
  // StaticTextIm1; every other branch treats decrypt like any mode that is not flagged.
  const uint8_t m = MainMode;
  const bool files = m == modeFiles;
  const bool update = m == modeUpdate;
  const bool text = m == modeText;
  // A button and its dimmed twin share one text. In text or decrypt mode this branch returns
  // empty, and the later checks are never reached for these two controls.
  if (c == BitBtn11 || c == BitBtn11dim) {
    if (files)
      return Keys("Allows to select files/folders to be encrypted, decrypted-separately or wiped.",
                  "Ctrl + P   /   + (plus) on the numeric keyboard\r\nor\r\nSpace - if the file list is empty");
    if (update)
      return Keys("Allows to select files/folders to be added to open archive.",
                  "Ctrl + P   /   + (plus) on the numeric keyboard");
    // Returning here rather than falling through keeps BitBtn11 from matching any later branch.
    return {};
  }
  if (c == BitBtn12)
    return Keys("Opens encrypted archive.",
                "Ctrl + O   /   - (minus) on the numeric keyboard\r\nor\r\nCtrl + Space - if the file list is empty");
  // BitBtn8 changes role with state, so the order of these tests decides the text. A non-empty
  // file list in files mode means "clear". In text mode, an open book with an open document or an
  // empty editor means "close book". Files mode, or text mode with an empty editor, means "exit".
  // Other text cases mean "clear editor", and decrypt or update means "close archive". For
  // example, text mode with a book open, no document and some text falls to "Clears text edit
  // window".
  if (c == BitBtn8) {
    if (files && FileListCount() > 0)
      return Keys("Clears the list of selected files/folders. When some files/folders are qualified for ignoring, "
                  "only they are removed from the list; otherwise all files/folders are removed.",
                  "Esc");
    // The emptiness test is done once, here, because two of the following tests use it.
    const bool empty = Memo1->document()->isEmpty();
    if (text && TextBookOpen() && (TextBookDocumentOpen() || empty)) return Keys("Closes encrypted book.", "Esc");
    // Files mode with an empty list reaches here only because the non-empty case already returned
    // above.
    if (files || (text && empty)) return Keys("Exits the application.", "Esc");
    if (text) return Keys("Clears text edit window.", "Esc");
    return Keys("Closes open archive and clears the list of files/folders.", "Esc");
  }
  if (c == BitBtn27) return Keys("Switches to text encryption/decryption mode.", "Ctrl + Tab");
  if (c == BitBtn28) return Keys("Switches to file/folder encryption/decryption mode.", "Ctrl + Tab");
  if (c == BitBtn10) return Keys("Saves contents of the edit window to a text file.", "Ctrl + S");
  if (c == BitBtn9) return Keys("Opens a text file.", "Ctrl + O");
  if (c == BitBtn30)
    return Keys("Runs the Key Generation Module which here enables to generate key/keys which will be used in the "
                "future.",
                "Ctrl + K");
  // These buttons pass the control itself to WithShortcut rather than a literal key text.
  if (c == BitBtn2)
    return WithShortcut("Copies the content of text edit window to clipboard. It can then be pasted into another "
                        "program with Ctrl + V or Edit --> Paste.",
                        c);
  // One branch covers the three row-copy buttons. n (1..3) drives both the ordinal word and the
  // digit in the shortcut, so BitBtnCop2 gives "second" and "Ctrl + 2".
  if (c == BitBtnCop1 || c == BitBtnCop2 || c == BitBtnCop3) {
    const int n = c == BitBtnCop1 ? 1 : c == BitBtnCop2 ? 2 : 3;
    const char* row = n == 1 ? "first" : n == 2 ? "second" : "third";
    // The leading std::string makes the + operators build a string; starting with two char
    // pointers would not compile.
    return Keys(std::string("Copies the ") + row + " row of the edit window to clipboard. It can then be pasted "
                "into another program with Ctrl + V.",
                "Ctrl + " + std::to_string(n));
  }
  if (c == BitBtnCopK)
    return Keys("Copies the row in which the cursor is to clipboard. It can then be pasted into another program "
                "with Ctrl + V.",
                "Ctrl + Space  /  Ctrl + 0");
  if (c == BitBtn6)
    return WithShortcut("Copies the content of text edit window into clipboard and runs the default email client. "
                        "Paste the text into the new message with Ctrl + V.",
                        c);
  if (c == BitBtn4) return WithShortcut("Clears text edit window and pastes the content of clipboard.", c);
  if (c == BitBtn17)
    return WithShortcut("Switches to encrypted chat mode. The key is remembered after it is entered, so messages "
                        "are encrypted and decrypted without entering it again; the 'Remove key' button wipes it "
                        "from memory.",
                        c);
  if (c == BitBtn38)
    return WithShortcut("Switches to text-file encryption mode. The encrypted text is saved to a file after "
                        "'Encrypt' and loaded from a file before 'Decrypt'; the key is remembered after decryption.",
                        c);
  if (c == BitBtn36)
    return WithShortcut("Switches to email encryption mode. The encrypted text is copied to the clipboard and the "
                        "default e-mail client is opened.",
                        c);
  if (c == BitBtn37) return WithShortcut("Switches to basic text encryption mode.", c);
  if (c == CheckBoxCopy) return "Selects whether encrypted text is automatically copied to clipboard.";
  if (c == CheckBoxSend)
    return "Selects whether encrypted text is automatically copied to clipboard and a default email client is "
           "open. The text can then be pasted into a new message.";
  if (c == CheckBoxSave) return "Selects whether encrypted text is automatically saved to a file.";
  if (c == CheckBoxPaste)
    return "Sets that after pressing the 'Decrypt' button encrypted text will be first pasted from clipboard and "
           "then decrypted.";
  if (c == CheckBoxLoad) return "Selects whether text is automatically loaded from a file before decryption.";
  if (c == BitBtnKey) return Keys("Wipes the remembered key from memory.", "Ctrl + Delete");
  if (c == BitBtn18)
    return Keys("Encrypts all text in the text edit window using the input key. The result is text in Base64 "
                "format, made only of the characters A..Z, a..z, 0..9 and +/=, which can be sent by e-mail or "
                "pasted anywhere.",
                "Ctrl + Enter");
  if (c == BitBtn31)
    return Keys("Decrypts the content of the text window and computes the MAC checksum, which shows whether the "
                "text was changed. To decrypt text shown in another program, copy it with Ctrl + A and Ctrl + C, "
                "then press 'Paste' and 'Decrypt'.",
                "Ctrl + Space");
  // The label and the font-size combo share one text.
  if (c == StaticText4 || c == ComboBox1) return "Changes font size in the text edit window.";
  // These four button pairs have help only in files mode. In other modes they match no later
  // branch and reach the empty return at the end.
  if (files && (c == BitBtn23 || c == BitBtn23dim))
    return Keys(std::string("Qualifies selected files/folders for encryption (or wiping).") + MultiSelect,
                "Space  /  Insert");
  if (files && (c == BitBtn24 || c == BitBtn24dim))
    return Keys(std::string("Qualifies selected files/folders for ignoring. During encryption or wiping they will "
                            "not be encrypted/wiped.") +
                    MultiSelect,
                "Space  /  Delete");
  if (files && (c == BitBtn32 || c == BitBtn32dim))
    return Keys("Qualifies all files/folders visible on the list for ignoring. During encryption or wiping they "
                "will not be encrypted/wiped.",
                "Ctrl + Space");
  if (files && (c == BitBtn19 || c == BitBtn19dim))
    return Keys("Qualifies all files/folders visible on the list for encryption (or wiping).", "Shift + Space");
  // CheckBox2 and CheckBox1 give the same text in every mode.
  if (c == CheckBox2)
    return "Selects, whether files will be compressed before encryption. Compression makes the archive smaller but "
           "encryption slower; it is recommended only when a small archive is needed.";
  if (c == CheckBox1) return "Determines if the archive's encryption key will be changed during update.";
  if (c == Button4)
    return Keys("Encrypts files separately. Each file, e.g. data.txt, gets an encrypted copy with the additional "
                "extension .zlkc, e.g. 'data.txt.zlkc', in its own folder or in a chosen folder.",
                "Ctrl + E");
  if (c == Button6)
    return Keys("Decrypts files separately. The file data.txt.zlkc gives data.txt: the .zlkc extension is "
                "removed.",
                "Ctrl + D");
  // The wipe checkbox, its label and its rounds combo share one text. In update mode it describes
  // wiping the added and overwritten items after the update. In every other mode it describes
  // wiping after encryption. Both forms end with RoundsParagraph.
  if (c == CheckBox3 || c == StaticText1 || c == ComboBox2) {
    if (update)
      return std::string("Selects, whether files/folders added to archive (using 'Select files' button) and "
                         "overwritten in archive (using 'Overwrite' button) will be wiped from disk after updating "
                         "archive.") +
             RoundsParagraph;
    return std::string("Selects, whether files/folders will be wiped from disk after encryption.") + RoundsParagraph;
  }
  // The decrypt-qualifying buttons have no mode test here. Their help appears in whatever mode
  // they are right-clicked.
  if (c == BitBtn5)
    return Keys(std::string("Qualifies selected files/folders for decryption.") + MultiSelect, "Space / Insert");
  if (c == BitBtn7)
    return Keys(std::string("Cancels qualifying selected files/folders for decryption.") + MultiSelect,
                "Space / Delete");
  if (c == BitBtn21)
    return Keys("Qualifies all files/folders visible on the list for decryption. To begin decryption - press the "
                "'Decrypt' button.",
                "Ctrl + Space");
  if (c == BitBtn25)
    return Keys("Cancels qualifying all files/folders visible on the list for decryption.", "Shift + Space");
  if (c == BitBtn3)
    return Keys(std::string("Qualifies selected files/folders for overwriting with new files/folders, with the "
                            "same names and locations, read from disk.") +
                    MultiSelect,
                "Insert  /  Space");
  if (c == BitBtn1)
    return Keys(std::string("Qualifies selected files/folders for removing from archive. Files/folders newly added "
                            "to the list are qualified for ignoring instead.") +
                    MultiSelect,
                "Delete");
  if (c == BitBtn29)
    return Keys(std::string("Cancels qualifying selected files/folders for overwriting, removing or ignoring the "
                            "newly added ones.") +
                    MultiSelect,
                "Backspace  /  Space");
  if (c == BitBtn26)
    return Keys("Cancels qualifying all files/folders visible on the list for overwriting, removing or ignoring "
                "the newly added ones. To begin updating archive - press the 'Update' button.",
                "Ctrl + Backspace  /  Ctrl + Space");
  // StaticTextIm1 has three wordings. Decrypt mode counts the items qualified for decryption.
  // Otherwise, the sentence about when folders are analysed ends with the update wording in update
  // mode and the Encrypt/Wipe wording elsewhere.
  if (c == StaticTextIm1) {
    if (m == modeDecrypt) return "Shows how many files/folders were qualified for decryption and what is their total size.";
    return std::string("Shows how many files/folders were added to the list and what is their total size. Folders "
                       "are analysed only when they are opened; all of them are analysed when ") +
           (update ? "the archive update starts." : "'Encrypt' or 'Wipe' starts.");
  }
  // The button named in the text follows the mode: "Remove" in update mode, "Unselect" in all
  // others.
  if (c == StaticTextIm2)
    return std::string("Shows how many files/folders were added to the list and then qualified for ignoring with "
                       "the '") +
           (update ? "Remove" : "Unselect") + "' button and what is their total size.";
  if (c == StaticTextIm3)
    return "Shows how many files/folders were qualified for overwriting with the 'Overwrite' button and what is "
           "their total size.";
  if (c == StaticTextIm4)
    return "Shows how many files/folders were qualified for removing from the open archive with the 'Remove' button "
           "and what is their total size.";
  // Image3 and Label1 share one text, with ProductWebAddress appended at the end.
  if (c == Image3 || c == Label1) return std::string("Opens the Quorvane website - ") + ProductWebAddress;
  if (c == BitBtn13) return Keys("Encrypts selected files/folders and saves them in an archive file.", "Ctrl + Enter");
  if (c == BitBtn15 || c == BitBtn15dim)
    return Keys("Wipes selected files/folders unrecoverably from disk using the selected number of wiping rounds. "
                "1 round makes recovering with software impossible; use more rounds against laboratory analysis.",
                "Ctrl + Shift + Enter");
  if (c == BitBtn22) return Keys("Updates archive content.", "Ctrl + Enter");
  if (c == BitBtn20) return Keys("Decrypts selected files/folders.", "Ctrl + Enter");
  // Both archive-info buttons give the same text.
  if (c == BitBtn33 || c == BitBtn34) return Keys("Displays information about the open archive.", "Ctrl + I");
  if (c == BitBtn35)
    return "Removes all files creating the open archive from disk. Wiping archive files is not necessary because "
           "the whole contet of the archive is encrypted.";
  if (c == CheckBoxSep)
    return "Applies to files encrypted/decrypted separately. Specifies whether a window for selecting new "
           "destination folder for the created files will be displayed.";
  // In text mode this button moves the editor cursor; in the list modes it goes up a folder level.
  if (c == BitBtnBack) {
    if (text) return Keys("Moves the cursor to the beginning of the text.", "Ctrl + Home");
    return Keys("Goes a level back in folder structure.", "Left arrow");
  }
  // The search button and the search field share help, worded for the editor in text mode and for
  // the list elsewhere.
  if (c == BitBtnSrch || c == EditSrch) {
    if (text) return Keys("Allows to find text in the edit window.", "Ctrl + F  /  F3");
    return Keys("Allows to find files and folders on the list.", "Ctrl + F  /  F3");
  }
  if (c == CheckBoxWrap) return "Selects whether long lines are automatically wrapped.";
  if (c == Button3) return Keys("Opens application's setup window.", "F1");
  // The description depends on whether a book is open. The shortcut text differs by mode: outside
  // text mode it adds that Shift + Space applies only when the file list is empty.
  if (c == BitBtnb0) {
    const char* what = TextBookOpen() ? "Switches to encrypted book navigation window." : "Opens encrypted book.";
    if (text) return Keys(what, "Ctrl + R  /  Shift + Space");
    return Keys(what, "Ctrl + R\r\nor\r\nShift + Space - if the file list is empty");
  }
  // With a book open, BitBtnb1 describes the same switch as BitBtnb0; otherwise it offers to
  // create a new book.
  if (c == BitBtnb1) {
    if (TextBookOpen()) return Keys("Switches to encrypted book navigation window.", "Ctrl + R  /  Shift + Space");
    return Keys("Creates new encrypted book.", "Ctrl + R");
  }
  if (c == BitBtnb2) return Keys("Opens encrypted book.", "Ctrl + R  /  Shift + Space");
  if (c == BitBtnb22) return Keys("Encrypts document and saves it in the open book.", "Ctrl + G");
  if (c == BitBtnHash)
    return Keys("Evaluates the checksum of the files on the list. The order of the files does not matter, and any "
                "changed bit of any file changes the checksum completely. It is computed with the Qelm-MAC "
                "algorithm.",
                "Ctrl + H");
  // Any control not matched above gets an empty text, and the handler installed in
  // InstallHelpTexts then shows nothing.
  return {};
}

// Registers a right-click handler on every control in the array. A control left out of the array
// never shows help, even if HelpTextOf has text for it. The text is built when the click happens,
// not here, so mode changes after installation are reflected.
void TForm1::InstallHelpTexts() {
  const QWidget* controls[] = {
      BitBtn11, BitBtn11dim, BitBtn12, BitBtn8, BitBtn27, BitBtn28, BitBtn10, BitBtn9, BitBtn30, BitBtn2,
      BitBtnCop1, BitBtnCop2, BitBtnCop3, BitBtnCopK, BitBtn6, BitBtn4, BitBtn17, BitBtn38, BitBtn36, BitBtn37,
      CheckBoxCopy, CheckBoxSend, CheckBoxSave, CheckBoxPaste, CheckBoxLoad, BitBtnKey, BitBtn18, BitBtn31,
      StaticText4, ComboBox1, BitBtn23, BitBtn23dim, BitBtn24, BitBtn24dim, BitBtn32, BitBtn32dim, BitBtn19,
      BitBtn19dim, CheckBox2, CheckBox1, Button4, Button6, CheckBox3, StaticText1, ComboBox2, BitBtn5, BitBtn7,
      BitBtn21, BitBtn25, BitBtn3, BitBtn1, BitBtn29, BitBtn26, StaticTextIm1, StaticTextIm2, StaticTextIm3,
      StaticTextIm4, Image3, Label1, BitBtn13, BitBtn15, BitBtn15dim, BitBtn22, BitBtn20, BitBtn33, BitBtn34,
      BitBtn35, CheckBoxSep, BitBtnBack, BitBtnSrch, EditSrch, CheckBoxWrap, Button3, BitBtnb0, BitBtnb1, BitBtnb2,
      BitBtnb22, BitBtnHash};
  // The array holds const pointers so it can be passed to HelpTextOf, which takes const QWidget*.
  for (const QWidget* control : controls) {
    // The installer needs a non-const widget, hence the const_cast. The pointer is captured by
    // value, so each lambda keeps its own control after the loop ends.
    InstallRightClickHandler(const_cast<QWidget*>(control), [this, control] {
      // The notice is hidden before the help is computed, so it is dismissed even when the control
      // has no text in this mode.
      HideStartupNotice();
      const std::string help = HelpTextOf(control);
      // An empty text shows nothing, e.g. a right click on BitBtn11 in text mode.
      if (!help.empty()) ShowInfoText(help);
    });
  }
  // A click on the list, the editor or the notice only hides the notice.
  for (QWidget* w : std::initializer_list<QWidget*>{Panel0, LabelP5, LabelP6, StaticText5, Memo1})
    InstallRightClickHandler(w, [this] { HideStartupNotice(); });
}
