// What the book window's commands do to the open book, without the window:
// opening, starting, saving and closing a book, documents and folders
// (proposals, renames, marks, order, delete, copy and move), the searches and
// opening the marked documents together. Every change that must reach the
// file goes through the writer (book/BookFile.h); when a save fails, memory is
// put back as it was before the command, so what is shown is what is on disk.
// The window reads the chains afterwards and rebuilds its rows; the main
// window's text area is reached through TBookHost.
#pragma once

#include "book/BookFile.h"
#include "dialogs/FileDialog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the book needs of the main window's text area and buttons. The main
// window installs its own; tests install a fake.
class TBookHost {
public:
  virtual ~TBookHost() = default;
  virtual TSecretString EditorText() const { return {}; }
  virtual void SetEditorText(std::string_view /*text*/) {}  // undo cleared
  virtual void SetDocumentCaption(const std::string& /*caption*/) {}  // group box around the text area
  virtual void EncryptDocumentEnabled(bool /*enabled*/) {}
  virtual void ShowBookButtons(bool /*bookOpen*/) {}
  // The book window closed: the text area shows a book document (its own
  // layout) or plain text.
  virtual void BookWindowClosed(bool /*documentOpen*/) {}
};
TBookHost& BookHost();
TBookHost* SetBookHost(TBookHost* host);  // nullptr: one that does nothing

// Window state shared with the main window.
extern int32_t DocumentState;  // 0 open and unchanged, 1 changed, 2 no book document in the text area
extern int32_t BookSortOrder;  // sbTitle or sbNumber
extern bool MarkedOnTop;       // marked rows first (both lists)
extern bool MarksChanged;      // marks changed while MarkedOnTop was on
constexpr int32_t sbTitle = 0;
constexpr int32_t sbNumber = 2;

inline constexpr const char* PlainTextCaption = " Text to Encrypt or Decrypt ";
inline constexpr const char* ExportedCaption = " Exported documents ";
inline constexpr const char* BookFileFilter = "Encrypted books (zlkb)|*.zlkb|All files|*.*";

// The book's open and save dialogs (they keep their last choice).
extern TFileDialog OpenDialogb;
extern TFileDialog SaveDialogb;

// "Encrypt document" may run: the open document is new or changed.
bool EncryptDocumentAllowed();
// Tells the host what the book state now says (buttons, "Encrypt document").
void SyncBookHost();
// " " + title + " " for the open document, else the plain caption.
std::string DocumentCaption();

// Book level.
// Reads path as the book, under its real path (links resolved); the current
// book must be closed.
// On a reader code of 10 or above no book is left. Returns the reader code.
int32_t OpenBookAt(const std::string& path);
// An empty book never saved ("?").
void StartNewBook();
// Closes the book: key wiped, chains freed, the open document's text cleared.
void UserCloseBook();
// Saves: 0 the open document ("Encrypt document"), 1 a rewrite, 3 "Save as"
// (asks for the name). A new book asks for its name first. 0 saved, 1 not.
// A failed save keeps the book open as it was and the text in the text area.
int32_t UserSzyfrujRozdzial(int32_t Mode);
// Before the book is left or shown again: a changed open document may be
// saved ("Yes"), dropped ("No") or the caller stops ("Cancel": false).
bool PromptSave();
// "Close document": the text stays, but it is no longer the book's.
void CloseDocument();
// Drops the never-saved new document, if any.
void DiscardNewDocument();

// Documents and folders of the shown folder.
std::vector<TBookDocument*> ShownDocuments();  // book order
std::vector<TBookFolder*> ChildFolders(std::string_view Path);  // creation order
TBookDocument* FindShownDocument(std::string_view Title, const TBookDocument* Except = nullptr);
TBookFolder* FindChildFolder(std::string_view Name);
TBookDocument* NewDocument();  // the never-saved one, or none
std::string ProposeDocumentTitle();
std::string ProposeFolderName();
// Appends the never-saved document Title to the shown folder and opens it
// (the text area is emptied).
TBookDocument& CreateDocument(std::string_view Title);
// Opens Document into the text area; the document reader's code.
int32_t OpenBookDocument(TBookDocument& Document);
// Shows Path; a new document is dropped and the open document closed first.
void ShowFolder(std::string_view Path);

// Results of the commands that name-check before writing (0 done, 1 not
// saved, or one of these).
constexpr int32_t bcNameTaken = 30;   // refused: the name exists
constexpr int32_t bcBadPath = 31;     // a child path is not a number
constexpr int32_t bcNothing = 32;     // nothing to do
// New folder under CurrentBookFolder. Created is the new record on success.
int32_t AddBookFolder(std::string_view Name, TBookFolder** Created = nullptr);
int32_t RenameFolder(TBookFolder& Folder, std::string_view Name);
// Renames a document; a saved document of a book with a file is written.
int32_t RenameDocument(TBookDocument& Document, std::string_view Title);

// Marks.
bool FolderHoldsMarked(std::string_view Path);  // the folder or one below it
int32_t MarkedCount();
void SetMark(TBookDocument& Document, bool Marked);
void MarkFolder(std::string_view Path, bool Marked);
void ClearMarks();

// Row order: true when a comes before b.
bool DocumentBefore(const TBookDocument& a, const TBookDocument& b);
bool FolderBefore(const TBookFolder& a, const TBookFolder& b);

// Writes and removes. Codes as the writer's; on success records are removed
// and copies or moved documents are plain again (Placed lists them).
int32_t DeleteMarkedDocuments();
int32_t CopyOrMoveMarkedHere(int32_t Operation, std::vector<TBookDocument*>* Placed = nullptr);
int32_t DeleteFolderTree(TBookFolder& Folder);
// A new key for the whole book.
int32_t ChangeBookKey();

// Searches: the count found (documents marked, and marked rows put on top
// when there are any), -1 after a Break. The window shows the rows in their
// new order before ReportSearch says what was found (nothing after a Break).
bool ContainsPhrase(std::string_view Text, std::string_view Phrase);
int32_t SearchTitles(std::string_view Phrase);
int32_t SearchContent(std::string_view Phrase);
void ReportSearch(int32_t Count, bool Content);
std::string FormatDocumentCount(int32_t Count);

// Opening the marked documents together.
constexpr int32_t exNothingMarked = 0;
constexpr int32_t exDone = 1;    // the joined text is in the text area
constexpr int32_t exBroken = 2;  // Break or no book file: nothing changed
int32_t ExportMarked();

// Puts the unit's globals back to their start values (tests).
void ResetBookCommandsUnit();
