/*
 * Carries out the book window's commands on the open book's in-memory chains of documents and
 * folders, and keeps the shared state in step: DocumentState, MarkedOnTop, MarksChanged,
 * BookFileName and OpenDocument. Every change that must reach disk is written by SzyfrujRozdzial.
 * The naming commands first take a TBookSnapshot and Restore it when
 * UserSzyfrujRozdzial(opRewrite) does not return 0. Reads go through DeszyfrujRozdzial, either
 * into the text area or into ContentBuffer. The text area and buttons are reached only through
 * BookHost(), and most commands end with SyncBookHost so the host shows the new state.
 */
#include "book/BookCommands.h"

#include "book/BookFormat.h"
#include "dialogs/UserInterface.h"
#include "platform/Files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <initializer_list>

namespace {
// Declared ahead so the dialog globals below can be built with it before its definition in the
// later anonymous namespace.
TFileDialog BookDialog(TFileDialogKind Kind, const char* Title);
}

int32_t DocumentState = 2;
int32_t BookSortOrder = sbTitle;
bool MarkedOnTop = false;
bool MarksChanged = false;
// Built at program start; ResetBookCommandsUnit rebuilds both the same way, dropping the FileName
// and FilterIndex the user left in them.
TFileDialog OpenDialogb = BookDialog(fdOpen, "Choose encrypted book to open");
TFileDialog SaveDialogb = BookDialog(fdSave, "Choose encrypted book to save");

namespace {

TFileDialog BookDialog(TFileDialogKind Kind, const char* Title) {
  TFileDialog dialog;
  dialog.Kind = Kind;
  dialog.Title = Title;
  dialog.Filter = BookFileFilter;
  dialog.Complete = DefaultExtension(".zlkb");
  return dialog;
}

// NoHost uses only the base class's empty virtuals, so its EditorText is empty and every setter
// does nothing; Host stays null until SetBookHost installs one.
TBookHost NoHost;
TBookHost* Host = nullptr;

// DefaultButton is set to Focus just before the dialog (0 unless given; the delete confirmations
// pass mbNo). The joined text can carry titles and folder names, so it is wiped once the answer is
// known.
int32_t Say(std::initializer_list<std::string_view> Parts, int32_t Buttons, int32_t Kind, int32_t Focus = 0) {
  std::string text;
  for (std::string_view part : Parts) text += part;
  DefaultButton = Focus;
  const int32_t answer = ShowMessageDialog(text, Buttons, Kind);
  WipeString(text);
  return answer;
}

// Empty and slash-led paths come back unchanged; others are resolved against the current directory
// and normalised, e.g. "a/../b.zlkb" in /home/u gives "/home/u/b.zlkb". If resolving fails, the
// input is returned as it was.
std::string Absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

// The open document's text leaves the text area.
void EmptyOpenDocument() {
  BookHost().SetEditorText("");
  BookHost().SetDocumentCaption(PlainTextCaption);
  OpenDocument = nullptr;
}

// Upper case as titles and names are compared (ASCII letters fold).
TSecretString Upper(std::string_view text) {
  TSecretString upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Byte-wise compare of the folded copies: "abc" against "ABD" is negative, and "Plan" against
// "PLAN" is 0.
int CompareNames(std::string_view a, std::string_view b) { return Upper(a).View().compare(Upper(b).View()); }

// The save dialog's proposal for a new book: "book<n>" beside the dialog's
// previous file name (".zlkb" names counted with the first filter).
void ProposeNewBookName() {
  SaveDialogb.FileName = ProposeNumberedName(SaveDialogb.FileName, "book", SaveDialogb.FilterIndex == 1 ? ".zlkb" : "",
                                             FileExists);
}

std::string ChosenBookName(const TFileDialog& dialog) {
  return Absolute(dialog.FileName);
}

// "Save as" target for the open book; empty when refused or cancelled.
std::string SaveAsTarget() {
  // Proposes the book's name with "_1" before its extension, e.g. "/x/notes.zlkb" gives
  // "/x/notes_1.zlkb".
  const std::string ext = ExtractFileExt(BookFileName);
  SaveDialogb.FileName = BookFileName.substr(0, BookFileName.size() - ext.size()) + "_1" + ext;
  if (!SaveDialogb.Execute()) return "";
  const std::string target = ChosenBookName(SaveDialogb);
  const std::string name = NameOfPath(target);
  // Only the last part of the chosen path is checked for a leading or trailing space.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') {
    Say({"File name cannot begin or end with a space"}, mbOK, mkCaution);
    return "";
  }
  // The open book under any name (a link, another spelling of the path).
  if (target == BookFileName || SameFile(target, BookFileName)) {
    Say({"Enter a file name different than ", target}, mbOK, mkCaution);
    return "";
  }
  return target;
}

// After a save under a new name, both the book and the open dialog's default follow the new file.
void Adopt(const std::string& target) {
  BookFileName = target;
  OpenDialogb.FileName = target;
}

}  // namespace

// Falls back to NoHost, so callers never test for a missing host.
TBookHost& BookHost() { return Host ? *Host : NoHost; }
// Returns the host it replaced, so a caller can put it back afterwards.
TBookHost* SetBookHost(TBookHost* host) {
  TBookHost* previous = Host;
  Host = host;
  return previous;
}

bool EncryptDocumentAllowed() {
  // Needs a book (any non-empty name, "?" included) and an open document that is either changed
  // (state 1) or never saved.
  return !BookFileName.empty() && OpenDocument && (DocumentState == 1 || OpenDocument->Status == bsNew);
}

void SyncBookHost() {
  BookHost().ShowBookButtons(!BookFileName.empty());
  BookHost().EncryptDocumentEnabled(EncryptDocumentAllowed());
}

std::string DocumentCaption() {
  // Pads the title with one space each side: "Plan" gives " Plan ".
  return OpenDocument ? " " + std::string(OpenDocument->Title.View()) + " " : PlainTextCaption;
}

// ---- Book level ----------------------------------------------------------------

int32_t OpenBookAt(const std::string& path) {
  // Chains and mark flags are cleared before reading, so nothing of an earlier book remains
  // whichever way the read ends.
  ClearListbMega();
  ClearListfMega();
  MarkedOnTop = false;
  MarksChanged = false;
  // A book reached through a link is its real file: saves are written beside
  // it and replace it, never the link.
  const std::string real = RealPath(path);
  BookFileName = real.empty() ? Absolute(path) : real;
  // OtworzKsiazke reads the book named by BookFileName. A code of 10 or more clears the name and
  // both chains again, so a partly read book does not stay open.
  const int32_t result = OtworzKsiazke();
  if (result >= 10) {
    BookFileName.clear();
    ClearListbMega();
    ClearListfMega();
  } else {
    DocumentState = 0;
    OpenDialogb.FileName = BookFileName;
  }
  SyncBookHost();
  return result;
}

void StartNewBook() {
  ClearListbMega();
  ClearListfMega();
  // "?" is non-empty, so SyncBookHost shows the book buttons and UserSzyfrujRozdzial does not stop
  // at its first check.
  BookFileName = "?";
  DocumentState = 0;
  MarkedOnTop = false;
  MarksChanged = false;
  SyncBookHost();
}

void UserCloseBook() {
  // The key is wiped first, before any chain or text is cleared.
  WipeBytes(BookKey, sizeof BookKey);
  if (OpenDocument && (BookHasFile() || !BookDocuments.empty())) EmptyOpenDocument();
  DocumentState = 0;
  BookFileName.clear();
  ClearListbMega();
  ClearListfMega();
  MarkedOnTop = false;
  MarksChanged = false;
  SyncBookHost();
}

int32_t UserSzyfrujRozdzial(int32_t Mode) {
  if (BookFileName.empty()) return 1;
  // The text is taken before any dialog opens, so what gets written is what the text area held
  // when the command started.
  const TSecretString text = BookHost().EditorText();
  int32_t result;
  // A book with a file writes in place, except Save as, which first sets TargetFileName and adopts
  // it only once SzyfrujRozdzial returns below 10. A book without a file always asks for a name,
  // writes Save as as a document save, and counts only bwWritten as success.
  if (BookHasFile()) {
    std::string target;
    if (Mode == opSaveAs) {
      target = SaveAsTarget();
      if (target.empty()) return 1;
      TargetFileName = target;
    }
    result = SzyfrujRozdzial(Mode, text);
    if (result >= 10) {
      SyncBookHost();
      return 1;
    }
    if (Mode == opSaveAs) Adopt(target);
  } else {
    ProposeNewBookName();
    if (!SaveDialogb.Execute()) return 1;
    TargetFileName = ChosenBookName(SaveDialogb);
    result = SzyfrujRozdzial(Mode == opRewrite ? opRewrite : opSaveDocument, text);
    if (result != bwWritten) {
      SyncBookHost();
      return 1;
    }
    Adopt(TargetFileName);
  }
  // A document save leaves the open document unchanged (0). A rewrite keeps its state, so edits
  // not yet saved still count as changed.
  if (Mode != opRewrite && OpenDocument) DocumentState = 0;
  SyncBookHost();
  return 0;
}

bool PromptSave() {
  // Nothing to ask when no document is open or it is unchanged. A failed "Yes" save returns false
  // so the caller stops, and "No" removes a never-saved document.
  if (!OpenDocument || DocumentState != 1) return true;
  const int32_t answer =
      Say({"Document ", OpenDocument->Title, " was changed. Save changes?"}, mbYes | mbNo | mbCancel, mkCaution);
  if (answer == mbYes) {
    if (UserSzyfrujRozdzial(opSaveDocument) != 0) return false;
    DocumentState = 0;
    return true;
  }
  if (answer != mbNo) return false;
  DiscardNewDocument();
  return true;
}

// The book's documents lose their link to the text area but the text stays; the never-saved
// document is dropped, and the caption says plain text again.
void CloseDocument() {
  if (BookFileName.empty()) return;
  if (BookHasFile() || !BookDocuments.empty()) {
    DiscardNewDocument();
    BookHost().SetDocumentCaption(PlainTextCaption);
    OpenDocument = nullptr;
  }
  SyncBookHost();
}

void DiscardNewDocument() {
  if (TBookDocument* d = NewDocument()) ListbDatDel(d);
}

// ---- Documents and folders ---------------------------------------------------------

std::vector<TBookDocument*> ShownDocuments() {
  // Exact folder match only: documents in subfolders of CurrentBookFolder are left out. Order is
  // the order of BookDocuments.
  std::vector<TBookDocument*> shown;
  for (TBookDocument& d : BookDocuments)
    if (d.Folder == CurrentBookFolder) shown.push_back(&d);
  return shown;
}

// The parent is the path up to its last backslash; paths with none have an empty parent, so
// ChildFolders("") lists top-level folders. For example, "3\7" is a child of "3". A record with an
// empty path is never listed.
std::vector<TBookFolder*> ChildFolders(std::string_view Path) {
  std::vector<TBookFolder*> children;
  for (TBookFolder& f : BookFolders) {
    const std::string_view path = f.Path.View();
    const size_t slash = path.rfind('\\');
    const std::string_view parent = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    if (parent == Path && !path.empty()) children.push_back(&f);
  }
  return children;
}

// Except lets a rename skip the document being renamed when checking for a clash.
TBookDocument* FindShownDocument(std::string_view Title, const TBookDocument* Except) {
  for (TBookDocument* d : ShownDocuments())
    if (d != Except && SameBookName(d->Title, Title)) return d;
  return nullptr;
}

TBookFolder* FindChildFolder(std::string_view Name) {
  for (TBookFolder* f : ChildFolders(CurrentBookFolder))
    if (SameBookName(f->Name, Name)) return f;
  return nullptr;
}

// Returns the first never-saved record; CreateDocument drops any earlier one before adding its
// own.
TBookDocument* NewDocument() {
  for (TBookDocument& d : BookDocuments)
    if (d.Status == bsNew) return &d;
  return nullptr;
}

// With three shown documents the proposal is "Document 4". If that title is taken, it becomes the
// largest n of titles that are exactly "Document <n>" (any letter case), plus one. So "Document
// 1", "Document 4" and "Notes" give "Document 5".
std::string ProposeDocumentTitle() {
  const std::vector<TBookDocument*> shown = ShownDocuments();
  std::string title = "Document " + std::to_string(shown.size() + 1);
  if (!FindShownDocument(title)) return title;
  int64_t largest = 0;
  constexpr std::string_view prefix = "DOCUMENT ";
  for (const TBookDocument* d : shown) {
    const TSecretString upper = Upper(d->Title);
    if (upper.View().substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = upper.View().substr(prefix.size());
    int64_t number = -1;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The number must fill the whole rest: "Document 4a" or "Document " gives -1, which never
    // raises largest.
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) number = -1;
    largest = std::max(largest, number);
  }
  // At INT64_MAX the number is kept as it is rather than incremented.
  return "Document " + std::to_string(largest == INT64_MAX ? largest : largest + 1);
}

std::string ProposeFolderName() {
  // Tries up to 1000 numbers, starting at the child count plus one. If all are taken, "New Folder"
  // is returned without checking it.
  int64_t n = static_cast<int64_t>(ChildFolders(CurrentBookFolder).size()) + 1;
  for (int tries = 0; tries < 1000; ++tries, ++n) {
    const std::string name = "New Folder " + std::to_string(n);
    if (!FindChildFolder(name)) return name;
  }
  return "New Folder";
}

TBookDocument& CreateDocument(std::string_view Title) {
  DiscardNewDocument();
  // The new record is numbered one past the shown documents' count.
  TBookDocument& d = ListbDatAdd(CurrentBookFolder, Title, ShownDocumentCount() + 1);
  d.Status = bsNew;
  DocumentState = 2;  // the text area's change below is not an edit
  BookHost().SetEditorText("");
  OpenDocument = &d;
  // State 1 makes the new document count as changed, so leaving it prompts and "Encrypt document"
  // stays enabled.
  DocumentState = 1;
  BookHost().SetDocumentCaption(DocumentCaption());
  SyncBookHost();
  return d;
}

int32_t OpenBookDocument(TBookDocument& Document) {
  // The never-saved open document has nothing on disk, so it is reported as read without reading.
  if (&Document == OpenDocument && Document.Status == bsNew) return bdRead;
  const int32_t previous = DocumentState;
  DocumentState = 2;
  TSecretString text;
  const int32_t result = DeszyfrujRozdzial(Document, readIntoTextArea, text);
  // On a failed read the earlier state comes back, and the text area and OpenDocument are
  // untouched.
  if (result > 9) {
    DocumentState = previous;
    return result;
  }
  BookHost().SetEditorText(text);
  // The never-saved document is dropped only after the read succeeds.
  DiscardNewDocument();
  OpenDocument = &Document;
  DocumentState = 0;
  BookHost().SetDocumentCaption(DocumentCaption());
  SyncBookHost();
  return result;
}

void ShowFolder(std::string_view Path) {
  DiscardNewDocument();
  if (OpenDocument) {
    // State 2 while the text area is emptied, then 0 with no document open.
    DocumentState = 2;
    EmptyOpenDocument();
    DocumentState = 0;
  }
  CurrentBookFolder = Path;
  SyncBookHost();
}

int32_t AddBookFolder(std::string_view Name, TBookFolder** Created) {
  if (FindChildFolder(Name)) return bcNameTaken;
  TSecretString path;
  // The name is checked before a child path is made. A path that cannot be made is refused before
  // any memory changes.
  if (!NewFolderPath(CurrentBookFolder, path)) {
    Say({"Internal error in folder name!"}, mbOK, mkError);
    return bcBadPath;
  }
  // The snapshot is taken before BFolAdd, so a failed rewrite removes the new record again.
  // Created is set only on success.
  TBookSnapshot before;
  TBookFolder& folder = BFolAdd(path, Name);
  if (UserSzyfrujRozdzial(opRewrite) != 0) {
    before.Restore();
    return 1;
  }
  if (Created) *Created = &folder;
  return 0;
}

int32_t RenameFolder(TBookFolder& Folder, std::string_view Name) {
  // The folder's own name counts too, in any letter case.
  if (FindChildFolder(Name)) {
    Say({"Folder ", Name, " already exists"}, mbOK, mkCaution);
    return bcNameTaken;
  }
  TBookSnapshot before;
  Folder.Name = Name;
  if (UserSzyfrujRozdzial(opRewrite) != 0) {
    before.Restore();
    return 1;
  }
  return 0;
}

int32_t RenameDocument(TBookDocument& Document, std::string_view Title) {
  // The clash check and the write happen only for a book with a file. A new book, or the
  // never-saved document, is renamed in memory only.
  if (BookHasFile() && FindShownDocument(Title, &Document)) {
    Say({"Such document already exists"}, mbOK, mkCaution);
    return bcNameTaken;
  }
  TBookSnapshot before;
  Document.Title = Title;
  if (BookHasFile() && Document.Status != bsNew && UserSzyfrujRozdzial(opRewrite) != 0) {
    before.Restore();
    return 1;
  }
  // The caption follows the rename when the renamed document is the one in the text area.
  if (&Document == OpenDocument) BookHost().SetDocumentCaption(DocumentCaption());
  return 0;
}

// ---- Marks and order ----------------------------------------------------------------

bool FolderHoldsMarked(std::string_view Path) {
  return std::any_of(BookDocuments.begin(), BookDocuments.end(),
                     [Path](const TBookDocument& d) { return d.Status == bsMarked && InFolder(d.Folder, Path); });
}

int32_t MarkedCount() {
  return static_cast<int32_t>(std::count_if(BookDocuments.begin(), BookDocuments.end(),
                                            [](const TBookDocument& d) { return d.Status == bsMarked; }));
}

void SetMark(TBookDocument& Document, bool Marked) {
  // Only plain and marked swap. Other statuses, and a mark that is already as asked, leave
  // MarksChanged untouched.
  if (Marked && Document.Status == bsPlain) Document.Status = bsMarked;
  else if (!Marked && Document.Status == bsMarked) Document.Status = bsPlain;
  else return;
  // Set only while marked rows are on top: the shown order no longer matches the marks.
  if (MarkedOnTop) MarksChanged = true;
}

void MarkFolder(std::string_view Path, bool Marked) {
  for (TBookDocument& d : BookDocuments)
    if (InFolder(d.Folder, Path)) SetMark(d, Marked);
}

void ClearMarks() {
  for (TBookDocument& d : BookDocuments)
    if (d.Status == bsMarked) d.Status = bsPlain;
  MarkedOnTop = false;
  MarksChanged = false;
}

// The never-saved document sorts last. With MarkedOnTop, marked rows come next-to-first. Ties are
// then broken by number or by folded title, following BookSortOrder.
bool DocumentBefore(const TBookDocument& a, const TBookDocument& b) {
  const bool newA = a.Status == bsNew, newB = b.Status == bsNew;
  if (newA != newB) return newB;
  const bool markedA = a.Status == bsMarked, markedB = b.Status == bsMarked;
  if (MarkedOnTop && markedA != markedB) return markedA;
  if (BookSortOrder == sbNumber) return a.Number < b.Number;
  return CompareNames(a.Title, b.Title) < 0;
}

bool FolderBefore(const TBookFolder& a, const TBookFolder& b) {
  if (MarkedOnTop) {
    // Each comparison scans all documents, once per folder compared.
    const bool markedA = FolderHoldsMarked(a.Path), markedB = FolderHoldsMarked(b.Path);
    if (markedA != markedB) return markedA;
  }
  return CompareNames(a.Name, b.Name) < 0;
}

// ---- Writes that remove, copy or move ---------------------------------------------------

namespace {

// After records were taken out by a save: the open one leaves the text area.
void DropRemovedOpenDocument() {
  // State 2 keeps clearing the text area from counting as an edit.
  if (OpenDocument && OpenDocument->Status == bsRemoved) {
    DocumentState = 2;
    EmptyOpenDocument();
    DocumentState = 0;
  }
}

}  // namespace

int32_t DeleteMarkedDocuments() {
  const int32_t n = MarkedCount();
  if (n == 0) return bcNothing;
  const std::string count = n == 1 ? "1  selected document?" : std::to_string(n) + "  selected documents?";
  if (Say({"Are you sure to DELETE  ", count}, mbYes | mbNo | mbCancel, mkCaution, mbNo) != mbYes) return bcNothing;
  const int32_t result = SzyfrujRozdzial(opDeleteMarked);
  if (result > 9) return result;
  // Runs before ListbDatUsun5, while the open record still carries bsRemoved.
  DropRemovedOpenDocument();
  ListbDatUsun5();
  MarkedOnTop = false;
  MarksChanged = false;
  SyncBookHost();
  return result;
}

int32_t CopyOrMoveMarkedHere(int32_t Operation, std::vector<TBookDocument*>* Placed) {
  if (MarkedCount() == 0) {
    // The prompt has only a Cancel button, and nothing is written.
    Say({Operation == opCopyMarked ? "Choose the documents to copy using the \"Mark\" button"
                                   : "Choose the documents to move using the \"Mark\" button"},
        mbCancel, mkInformation);
    return bcNothing;
  }
  const int32_t result = SzyfrujRozdzial(Operation);
  if (result > 9) return result;
  // After a write, copied or moved records become plain and go to Placed. Marks left on the
  // sources are cleared too.
  for (TBookDocument& d : BookDocuments) {
    if (d.Status == bsCopied || d.Status == bsMoved) {
      d.Status = bsPlain;
      if (Placed) Placed->push_back(&d);
    } else if (d.Status == bsMarked) {
      d.Status = bsPlain;
    }
  }
  MarkedOnTop = false;
  MarksChanged = false;
  return result;
}

int32_t DeleteFolderTree(TBookFolder& Folder) {
  if (Say({"Are you sure to DELETE FOLDER \"", Folder.Name, "\" and ALL OF ITS CONTENT?"}, mbYes | mbNo | mbCancel,
          mkCaution, mbNo) != mbYes)
    return bcNothing;
  // The path is copied to a local before the write and the removals that follow.
  const TSecretString path = Folder.Path;
  const int32_t result = SzyfrujRozdzial(opDeleteFolder, {}, path);
  if (result > 9) return result;
  DropRemovedOpenDocument();
  ListbDatUsun5();
  BFolUsun5();
  SyncBookHost();
  return result;
}

int32_t ChangeBookKey() { return SzyfrujRozdzial(opChangeKey); }

// ---- Searches and export -------------------------------------------------------------------

bool ContainsPhrase(std::string_view Text, std::string_view Phrase) {
  // An empty phrase never matches; matching ignores case only for ASCII letters.
  return !Phrase.empty() && Upper(Text).View().find(Upper(Phrase).View()) != std::string_view::npos;
}

std::string FormatDocumentCount(int32_t Count) {
  return Count == 1 ? "1 document" : std::to_string(Count) + " documents";
}

namespace {

// Finds go on top.
void FoundOnTop(int32_t Count) {
  // The order changes only when something was found. MarksChanged is reset because the marks now
  // match that order.
  if (Count <= 0) return;
  MarkedOnTop = true;
  MarksChanged = false;
}

void Found(TBookDocument& d, int32_t& Count) {
  ++Count;
  // The never-saved document is counted but keeps its status.
  if (d.Status != bsNew) d.Status = bsMarked;
}

}  // namespace

int32_t SearchTitles(std::string_view Phrase) {
  if (Phrase.empty()) return 0;
  int32_t count = 0;
  // Searches every folder, not just the shown one. Earlier marks are kept and add to the finds.
  for (TBookDocument& d : BookDocuments)
    if (ContainsPhrase(d.Title, Phrase)) Found(d, count);
  FoundOnTop(count);
  return count;
}

void ReportSearch(int32_t Count, bool Content) {
  if (Count > 0) Say({FormatDocumentCount(Count), " found"}, mbOK, mkInformation);
  else if (Count == 0)
    Say({Content ? "Phrase not found in documents' content in any folder" : "Document not found in any folder"}, mbOK,
        mkInformation);
}

int32_t SearchContent(std::string_view Phrase) {
  if (Phrase.empty()) return 0;
  // IgnoreFlags is zeroed before and after the loop, and ContentBuffer is wiped on every exit.
  IgnoreFlags = 0;
  int32_t count = 0;
  bool broke = false;
  for (TBookDocument& d : BookDocuments) {
    if (d.Status == bsNew) continue;
    const int32_t r = DeszyfrujRozdzial(d, readIntoContent, ContentBuffer);
    // An open error or a Break answer ends the search with -1 and no reordering. A document that
    // fails to read is skipped, and any other result is searched.
    if (r == bdOpenError || DocumentErrorAnswer == mbBreak) {
      broke = true;
      break;
    }
    if (r == bdReadError) continue;
    if (ContainsPhrase(ContentBuffer, Phrase)) Found(d, count);
  }
  ContentBuffer.Wipe();
  IgnoreFlags = 0;
  if (broke) return -1;
  FoundOnTop(count);
  return count;
}

int32_t ExportMarked() {
  if (MarkedCount() == 0) return exNothingMarked;
  IgnoreFlags = 0;
  const std::string dashes(87, '-');
  TSecretString out;
  // The empty pass takes the top-level documents first, then one pass per folder in BookFolders
  // order, so the text is grouped by folder.
  std::vector<std::string_view> passes{std::string_view()};
  for (const TBookFolder& f : BookFolders) passes.push_back(f.Path.View());
  bool broke = false;
  for (std::string_view pass : passes) {
    for (TBookDocument& d : BookDocuments) {
      if (d.Status != bsMarked || d.Folder.View() != pass) continue;
      const int32_t r = DeszyfrujRozdzial(d, readIntoContent, ContentBuffer);
      if (r == bdOpenError || DocumentErrorAnswer == mbBreak) {
        broke = true;
        break;
      }
      out += dashes + "\r\n";
      // Each entry is a dash line, then "[number]  title" (prefixed "!!! ----> " unless read
      // cleanly), then the full folder name in brackets.
      if (r != bdRead) out += "!!! ----> ";
      out += "[" + std::to_string(d.Number) + "]  ";
      out += d.Title;
      out += "\r\n[";
      out += FullFolderName(d.Folder);
      out += "]\r\n";
      // A read error gives a note instead of content; a MAC error keeps the content under a
      // warning.
      if (r == bdReadError) {
        out += "!!! ----> ERROR in reading from book file!\r\n" + dashes + "\r\n\r\n";
        continue;
      }
      if (r == bdMacError) out += "!!! ----> MAC: ERROR! Document is corrupted!\r\n";
      out += dashes + "\r\n\r\n";
      out += ContentBuffer;
      out += "\r\n\r\n";
    }
    if (broke) break;
  }
  ContentBuffer.Wipe();
  IgnoreFlags = 0;
  // After a Break the text area, open document and state are left as they were.
  if (broke) return exBroken;
  DiscardNewDocument();
  OpenDocument = nullptr;
  // State 2: the joined text is not a book document, so edits to it are never saved to the book.
  DocumentState = 2;
  BookHost().SetEditorText(out);
  BookHost().SetDocumentCaption(ExportedCaption);
  SyncBookHost();
  return exDone;
}

void ResetBookCommandsUnit() {
  ResetBookFileUnit();
  // These are the same start values as the globals' initialisers.
  DocumentState = 2;
  BookSortOrder = sbTitle;
  MarkedOnTop = false;
  MarksChanged = false;
  OpenDialogb = BookDialog(fdOpen, "Choose encrypted book to open");
  SaveDialogb = BookDialog(fdSave, "Choose encrypted book to save");
}
