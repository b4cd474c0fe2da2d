// The open book in memory and its moves between memory and the .zlkb file:
// the reader (header copies, then both copies of both lists), the document
// reader, and the writer that writes the whole book anew for every change and
// puts it in place of the old file only once it is complete and synced. The
// book window calls these and keeps its rows in step with the two chains;
// questions go through dialogs/UserInterface.h, keys through
// keys/KeyRequest.h.
#pragma once

#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

// Document Status values.
constexpr int32_t bsPlain = 0;
constexpr int32_t bsCopied = 3;   // created as a copy by the running save
constexpr int32_t bsMoved = 4;    // moved by the running save
constexpr int32_t bsRemoved = 5;  // to be removed by the running save
constexpr int32_t bsMarked = 8;
constexpr int32_t bsNew = 9;      // never saved; exists only in memory

struct TBookDocument {
  void* ListItem = nullptr;  // the window's row while its folder is shown; never used here
  int32_t Status = bsPlain;
  int64_t Position = 0;      // offset of its unit in the book file
  int32_t Length = 0;        // bytes of its text
  int32_t Number = 0;        // number within its folder
  TSecretString Folder;      // Path of its folder; empty for the main folder
  TSecretString Title;
};

struct TBookFolder {
  void* ListItem = nullptr;
  int32_t Status = bsPlain;  // or bsRemoved
  TSecretString Path;        // "3", "3\1": numbers joined by '\'
  TSecretString Name;
};

// Book state (one book at a time).
extern std::string BookFileName;    // "": no book; "?": new, never saved; else the file
extern std::string TargetFileName;  // the file a save writes
extern uint8_t BookKey[KeyLength];  // key of the open book; zero when none
extern TSecretString CurrentBookFolder; // Path of the folder the book window shows
extern TBookDocument* OpenDocument; // document in the main window's text area, or none
extern TSecretString ContentBuffer; // a document's text for search and export
extern int32_t IgnoreFlags;         // ignoreMacErrors | ignoreReadErrors for one search/export
extern int32_t DocumentErrorAnswer; // answer to the document reader's last error dialog; 0 none
// The chains, in book order (documents) and creation order (folders).
extern std::list<TBookDocument> BookDocuments;
extern std::list<TBookFolder> BookFolders;

constexpr int32_t ignoreMacErrors = 1;
constexpr int32_t ignoreReadErrors = 2;

// Reader results.
constexpr int32_t brOpened = 0;
constexpr int32_t brHeaderCopyFailed = 1;
constexpr int32_t brListCopyMac = 2;
constexpr int32_t brListCopyUnreadable = 3;
constexpr int32_t brListsIgnored = 4;
constexpr int32_t brWrongKey = 11;
constexpr int32_t brNotBook = 12;
constexpr int32_t brOpenError = 13;
constexpr int32_t brListsUnreadable = 14;
constexpr int32_t brListsBroken = 15;
constexpr int32_t brKeyCancelled = 99;

// Writer results. Below 10 the save was done (or, for bwNoKey, the key entry
// was cancelled or refused before anything was taken); from 10 on it failed
// and the book keeps its key, its file and its unsaved state.
constexpr int32_t bwWritten = 0;
constexpr int32_t bwDocumentMacIgnored = 1;
constexpr int32_t bwNoKey = 2;
constexpr int32_t bwTargetRefused = 11;
constexpr int32_t bwOldBookOpen = 12;
constexpr int32_t bwTargetCreate = 13;
constexpr int32_t bwNoVector = 14;  // the random source failed: no vector, nothing written
constexpr int32_t bwWriteError = 21;
constexpr int32_t bwReadError = 22;
constexpr int32_t bwBreak = 23;
constexpr int32_t bwNothingToDo = 99;

// Writer operations.
constexpr int32_t opSaveDocument = 0;
constexpr int32_t opRewrite = 1;
constexpr int32_t opDeleteMarked = 2;
constexpr int32_t opSaveAs = 3;
constexpr int32_t opChangeKey = 4;
constexpr int32_t opCopyMarked = 5;
constexpr int32_t opDeleteFolder = 6;
constexpr int32_t opMoveMarked = 7;

// Document reader results and modes.
constexpr int32_t bdRead = 0;
constexpr int32_t bdMacError = 1;
constexpr int32_t bdReadError = 11;
constexpr int32_t bdOpenError = 12;
constexpr int32_t readIntoTextArea = 0;
constexpr int32_t readIntoContent = 1;

// The open book has a file (it is neither closed nor new and never saved).
bool BookHasFile();

// Chains.
TBookDocument& ListbDatAdd(std::string_view Folder, std::string_view Title, int32_t Number);
void ListbDatDel(TBookDocument* Document);  // unlinks it and wipes its strings
void ListbDatUsun5();                       // removes Status 5 documents (and OpenDocument if one)
TBookFolder& BFolAdd(std::string_view Path, std::string_view Name);
void BFolUsun5();                           // removes Status 5 folders
void ClearListbMega();                      // every document; OpenDocument none
void ClearListfMega();                      // every folder; CurrentBookFolder empty

// Reads BookFileName into the chains (both empty before). Asks for the key
// unless one is remembered; remembers it when the key window's box says so
// (RememberedKey, KeyRemembered: the main window then updates its key buttons).
int32_t OtworzKsiazke();

// Reads Document's text into Text (the text area's text in mode 0; search
// and export pass ContentBuffer in mode 1). A MAC error keeps the text. In
// mode 1 errors are shown unless IgnoreFlags says otherwise; an Ignore answer
// sets the matching IgnoreFlags bit, and DocumentErrorAnswer tells a Break.
int32_t DeszyfrujRozdzial(const TBookDocument& Document, int32_t Mode, TSecretString& Text);

// The key for a save: the remembered key (not for a new key), else a new key
// entered twice. True when WorkKey holds it; the save makes its own vector.
bool InputKey(int32_t Operation);

// Writes the whole book for Operation (op...). OpenText is the text area's
// text, taken for the open document by opSaveDocument and opSaveAs.
// FolderPath is the selected folder's Path for opDeleteFolder. For opSaveAs
// and a new book the caller sets TargetFileName first and adopts it as
// BookFileName after a result below 10.
int32_t SzyfrujRozdzial(int32_t Operation, std::string_view OpenText = {}, std::string_view FolderPath = {});

// Helpers of the window's commands.
// Documents shown in the document list: those of CurrentBookFolder.
int32_t ShownDocumentCount();
// Appends "_1", "_2"... to Document's title while another shown document
// has the same title.
void MakeUniqueTitle(TBookDocument& Document);
// Renumbers after removing (opDeleteMarked: Status 5) or moving
// (opMoveMarked: Status 8) documents; for a move, returns how many of them are
// already in CurrentBookFolder.
int32_t RenumberAfterRemoval(int32_t Operation);
// Path for a new folder below Parent: one above the largest number among its
// children. False when a child's path does not end in a number or the path
// would be too long to store.
bool NewFolderPath(std::string_view Parent, TSecretString& Path);
// "Main Folder", or the names from the top down joined by " \ "; "?" when
// a folder on the way has no record.
TSecretString FullFolderName(std::string_view Path);
// The folder record with this Path, or none.
TBookFolder* FindFolder(std::string_view Path);
// Path is Folder itself or lies below it.
bool InFolder(std::string_view Path, std::string_view Folder);

// The book's state in memory before a change: the chains (every field of
// every record, marks included), CurrentBookFolder, OpenDocument, BookKey and the
// file names. Restore puts them back without moving a record, so pointers to
// records that existed at the snapshot stay valid; records added since are
// removed. A failed save restores one, so memory again matches the file.
class TBookSnapshot {
public:
  TBookSnapshot();
  ~TBookSnapshot();
  TBookSnapshot(const TBookSnapshot&) = delete;
  TBookSnapshot& operator=(const TBookSnapshot&) = delete;
  void Restore();

private:
  struct TDoc {
    TBookDocument* Record;
    TBookDocument Fields;
  };
  struct TFol {
    TBookFolder* Record;
    TBookFolder Fields;
  };
  std::list<TDoc> Documents_;
  std::list<TFol> Folders_;
  TSecretString CurrentFolder_;
  TBookDocument* OpenDocument_;
  uint8_t Key_[KeyLength];
  std::string FileName_;
  std::string TargetName_;
};

// Stages of a save where a test can make it fail: the last write (the
// header copies), the sync and the rename that replaces the old file.
enum TBookFault { bfWrite, bfSync, bfRename };
// While set, the hook is asked at each stage and a true answer fails it.
using TBookFaultHook = bool (*)(TBookFault Stage);
void SetBookFaultHook(TBookFaultHook Hook);

// Closes the book's state: chains emptied, BookKey zero-filled, names
// cleared (the unit's reset for tests as well).
void ResetBookFileUnit();

// Messages.
inline constexpr const char* NotBookMessage = " is not a correct book file";
inline constexpr const char* BookKeyChangedMessage = "Book's encryption key was changed";
