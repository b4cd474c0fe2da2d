/*
 * Tests of the book commands: saving one document, renaming, folder changes, deleting, copying or
 * moving marked documents, changing the key, searches, opening marked documents together, the save
 * prompts, save-as naming and books reached through links. Each test builds a book through the
 * BookTest fixture (Create or Sample), queues answers in ui and keys, and runs a command. It then
 * compares the file bytes, the State() snapshot of memory, or the Tree() read back after Reopen.
 * Failure tests arm a fault hook or a failing random source just before the command and disarm it
 * right after. Table-driven tests reset the unit and delete the book file at the start of every
 * row, so rows never see each other's state.
 */
#include "tests/book/BookFixture.h"

#include "platform/SystemRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

using namespace booktest;

// The random source fails once a key is set up: the key entry's own vectors
// (made while WorkKey is still empty) are read, the save's vector is not.
ssize_t RandomFailingUnderAKey(void* buffer, size_t count, unsigned) {
  // Any nonzero byte of WorkKey counts as a key being set. The failure is reported the way read(2)
  // reports one: -1 with errno set to EIO.
  if (std::any_of(WorkKey, WorkKey + KeyLength, [](uint8_t b) { return b != 0; })) {
    errno = EIO;
    return -1;
  }
  // Every byte gets the same fixed value and the full count is returned, so a read made before the
  // key is set never comes up short.
  std::memset(buffer, 0x5A, count);
  return static_cast<ssize_t>(count);
}

// True when any message shown so far has exactly this text; used where the message need not be the
// last one.
bool Shown(const TScriptedInterface& ui, const std::string& text) {
  const std::vector<std::string> shown = ui.MessageTexts();
  return std::find(shown.begin(), shown.end(), text) != shown.end();
}

// The fixture adds the fake host, which records the text area's text, caption, button and encrypt
// state that the tests check.
class BookCommandsTest : public BookTest {
public:
  // Everything the window shows of the book, marks and positions included.
  std::vector<std::string> State() {
    // BookKey goes in as its full sizeof bytes, zeros included, so a change of key shows up when
    // two snapshots are compared.
    std::vector<std::string> s{"file " + BookFileName, "shown " + std::string(CurrentBookFolder.View()),
                               "open " + (OpenDocument ? std::string(OpenDocument->Title.View()) : "-"),
                               "key " + std::string(reinterpret_cast<char*>(BookKey), sizeof BookKey)};
    for (const TBookFolder& f : BookFolders) s.push_back("F " + std::string(f.Path) + " " + std::string(f.Name));
    // Rows follow container order and include Status, so a reordered record or a set mark also
    // makes two snapshots differ.
    for (const TBookDocument& d : BookDocuments)
      s.push_back("D " + std::to_string(d.Status) + " " + std::to_string(d.Position) + " " + std::to_string(d.Length) +
                  " " + std::string(d.Folder) + " " + std::to_string(d.Number) + " " + std::string(d.Title));
    return s;
  }

  // Folder "1" Work with "1\1" Old; documents a, b in the main folder, c in
  // Work, d in Old.
  void Sample() {
    // Folder paths nest with a backslash and "" is the main folder. The three resets after Create
    // give every table row the same starting view, so State() snapshots taken before a command
    // compare cleanly.
    Create("alpha", {{"1", "Work"}, {"1\\1", "Old"}},
           {{"", "a", "text a"}, {"", "b", "text b"}, {"1", "c", "text c"}, {"1\\1", "d", "text d"}});
    CurrentBookFolder.Wipe();
    OpenDocument = nullptr;
    DocumentState = 2;
  }

  TFakeBookHost host;
};

// ---- Saving one document ---------------------------------------------------------

TEST_F(BookCommandsTest, EditingOneDocumentOfFiftyKeepsTheOthersByteForByte) {
  // Fifty documents in the main folder; each one's encrypted unit is sliced out of the file before
  // the edit.
  Create("alpha", {}, {});
  for (int i = 1; i <= 50; ++i) Add("", "doc " + std::to_string(i), "text " + std::to_string(i));
  CurrentBookFolder.Wipe();
  const std::string before = Read();
  std::vector<std::string> units;
  for (const TBookDocument& d : BookDocuments) units.push_back(Unit(before, d));

  TBookDocument& edited = Document("doc 25");
  // Opening the document fills the host's text and caption, and Encrypt stays disabled until the
  // text changes.
  ASSERT_EQ(OpenBookDocument(edited), bdRead);
  EXPECT_EQ(host.Text.View(), "text 25");
  EXPECT_EQ(host.Caption, " doc 25 ");
  EXPECT_FALSE(host.EncryptEnabled);
  host.Type("a longer text for document 25");
  // The edit only reaches EncryptEnabled after SyncBookHost. A successful save then clears it and
  // sets DocumentState to 0.
  SyncBookHost();
  EXPECT_TRUE(host.EncryptEnabled);
  ASSERT_EQ(UserSzyfrujRozdzial(opSaveDocument), 0);
  EXPECT_EQ(DocumentState, 0);
  EXPECT_FALSE(host.EncryptEnabled);

  const std::string after = Read();
  // The units are indexed by position, so the save must keep BookDocuments in the same order. Each
  // unit is read back with its record as it is after the save.
  size_t i = 0;
  for (const TBookDocument& d : BookDocuments) {
    if (&d == &edited) EXPECT_NE(Unit(after, d), units[i]);
    else EXPECT_TRUE(Unit(after, d) == units[i]) << d.Title.View();
    ++i;
  }
  // Reopening with the same key shows that the rewritten unit decrypts to the new text.
  ASSERT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Text(Document("doc 25")), "a longer text for document 25");
}

// ---- Failures leave the book and the view as they were ------------------------------

TEST_F(BookCommandsTest, FailedSavesLeaveTheOldBookAndTheViewIntact) {
  // Ten commands, each returning its result code. Every one of them has to write the book, so each
  // stage below gets a chance to break it.
  struct Row {
    const char* name;
    std::function<int32_t(BookCommandsTest&)> change;
  };
  const std::vector<Row> rows = {
      {"save document",
       [](BookCommandsTest& t) {
         OpenBookDocument(t.Document("a"));
         t.host.Type("changed");
         return UserSzyfrujRozdzial(opSaveDocument);
       }},
      {"rename document", [](BookCommandsTest& t) { return RenameDocument(t.Document("a"), "renamed"); }},
      {"new folder", [](BookCommandsTest&) { return AddBookFolder("Fresh"); }},
      {"rename folder", [](BookCommandsTest&) { return RenameFolder(BookFolders.front(), "Job"); }},
      {"delete marked",
       [](BookCommandsTest& t) {
         SetMark(t.Document("b"), true);
         // The confirmation is answered Yes in advance, so the command goes on to the write that
         // the armed stage breaks.
         t.ui.Answer({mbYes});
         return DeleteMarkedDocuments();
       }},
      {"copy marked",
       [](BookCommandsTest& t) {
         SetMark(t.Document("c"), true);
         return CopyOrMoveMarkedHere(opCopyMarked);
       }},
      {"move marked",
       [](BookCommandsTest& t) {
         SetMark(t.Document("d"), true);
         return CopyOrMoveMarkedHere(opMoveMarked);
       }},
      {"delete folder",
       [](BookCommandsTest& t) {
         t.ui.Answer({mbYes});
         return DeleteFolderTree(BookFolders.front());
       }},
      {"save as",
       [](BookCommandsTest& t) {
         // Save as writes a different file, yet the test still expects the open book's bytes
         // unchanged and BookFileName still the open book.
         t.ui.ChooseFile(t.temp / "copy.zlkb");
         return UserSzyfrujRozdzial(opSaveAs);
       }},
      {"change key",
       [](BookCommandsTest& t) {
         t.keys.Enter({"beta"});
         t.keys.Enter({"beta"});
         return ChangeBookKey();
       }},
  };
  // Where the save breaks: at one of the writer's stages, or at its vector
  // when the random source fails.
  struct Stage {
    const char* name;
    std::function<void()> arm;
    const char* message;  // the last message begins with it
  };
  // The first three stages use the comma operator to pick FailingStage and install FailAtStage in
  // one expression.
  const std::vector<Stage> stages = {
      {"write", [] { FailingStage = bfWrite, SetBookFaultHook(FailAtStage); }, "Error in writing to book file "},
      {"sync", [] { FailingStage = bfSync, SetBookFaultHook(FailAtStage); }, "Error in writing to book file "},
      {"rename", [] { FailingStage = bfRename, SetBookFaultHook(FailAtStage); }, "Error in writing to book file "},
      {"vector",
       [] {
         // For the vector stage the stepping clock is removed and the random source fails once a
         // key is set. The clock is put back after each command runs.
         SetInitVectorClock(nullptr);
         SetRandomRead(RandomFailingUnderAKey);
       },
       InitVectorFailedMessage},
  };
  // Four stages times ten commands gives forty runs. Each run starts from a fresh Sample book and
  // snapshots the file and State() before anything is armed.
  for (const Stage& stage : stages) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " failing at " + stage.name);
      ResetBookCommandsUnit();
      std::filesystem::remove(Book());
      Sample();
      // A known text lets the check tell whether a command other than saving touched the text
      // area.
      host.Text = "text the user keeps";
      const std::string file = Read();
      const std::vector<std::string> view = State();
      ui.Messages.clear();
      stage.arm();
      const int32_t result = row.change(*this);
      // Hooks are removed before any assertion, so an ASSERT that leaves the test early cannot
      // leave a fault armed for later rows.
      SetBookFaultHook(nullptr);
      SetRandomRead(nullptr);
      SetInitVectorClock(SteppingClock);

      EXPECT_NE(result, 0);
      // The comparison sits inside EXPECT_TRUE, so a mismatch does not print the whole file.
      EXPECT_TRUE(Read() == file);
      EXPECT_FALSE(TempLeft());
      ASSERT_FALSE(ui.MessageTexts().empty());
      EXPECT_TRUE(ui.MessageTexts().back().starts_with(stage.message)) << ui.MessageTexts().back();
      EXPECT_EQ(BookFileName, Book());  // the book stays open
      // A failed document save keeps the typed text, and DocumentState 1 keeps the edit marked
      // unsaved.
      if (std::string(row.name) == "save document") {
        EXPECT_EQ(host.Text.View(), "changed");
        EXPECT_EQ(DocumentState, 1);
      } else {
        EXPECT_EQ(host.Text.View(), "text the user keeps");
        // Marks set for the command stay, everything else is as before.
        for (TBookDocument& d : BookDocuments) SetMark(d, false);
        EXPECT_EQ(State(), view);
      }
      if (std::string(row.name) == "change key") {
        EXPECT_GE(result, 10);  // a failure, not a cancelled key entry
        EXPECT_FALSE(Shown(ui, BookKeyChangedMessage));
      }
      // The view still reads the file it shows.
      for (const TBookDocument& d : BookDocuments) EXPECT_NE(Text(d)[0], '!');
    }
  }
}

// A save as or a copy that stops half-way, at a document's MAC question or at
// a unit it cannot read, has already moved the records before it in memory:
// memory must be as before (positions, marks, the copies it made), not only
// the file.
TEST_F(BookCommandsTest, BrokenOffSaveOrCopyLeavesMemoryAsItWas) {
  // unreadable picks the way c is broken, result is the code SzyfrujRozdzial must return, and
  // message is the prefix of the last message shown.
  struct Row {
    const char* name;
    int32_t operation;
    bool unreadable;  // else the document's MAC fails and the answer is Break
    int32_t result;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"save as, Break", opSaveAs, false, bwBreak, "MAC: Error. Document c (Work) is corrupted. Continue?"},
      {"copy, Break", opCopyMarked, false, bwBreak, "MAC: Error. Document c (Work) is corrupted. Continue?"},
      {"save as, read error", opSaveAs, true, bwReadError, "Error in reading from book file "},
      {"copy, read error", opCopyMarked, true, bwReadError, "Error in reading from book file "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetBookCommandsUnit();
    std::filesystem::remove(Book());
    Sample();
    std::string file = Read();
    // An unreadable c only has its in-memory Position moved to the file size; the file itself is
    // untouched.
    if (row.unreadable) {
      Document("c").Position = static_cast<int64_t>(file.size());  // its unit lies past the end
    } else {
      // The low bit of one byte inside c's unit is flipped and the file rewritten, so c's MAC
      // check fails. The expected file is the damaged one.
      file[Document("c").Position + 16] ^= 1;
      TTempFolder::Write(Book(), file);
    }
    // Before c: a is saved from the text area with a new length (save as)
    // or copied into the shown folder (copy), so b moves and a copy record
    // is made.
    OpenDocument = &Document("a");
    SetMark(Document("a"), true);
    SetMark(Document("c"), true);
    TargetFileName = temp / "copy.zlkb";
    const std::vector<std::string> before = State();
    // Break is queued for the MAC question. Read-error rows ask nothing and end with the read
    // message instead.
    ui.Answer({mbBreak});
    EXPECT_EQ(SzyfrujRozdzial(row.operation, "a longer text for a"), row.result);
    EXPECT_TRUE(ui.MessageTexts().back().starts_with(row.message)) << ui.MessageTexts().back();
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(Read() == file);
    EXPECT_FALSE(TempLeft());
  }
}

// Only the renamed folder's siblings count, compared without letter case. Renaming Work to its own
// name is refused, while "Old" passes because it lies below Work.
TEST_F(BookCommandsTest, FolderRenamedToATakenNameInAnyLetterCaseIsRefused) {
  struct Row {
    const char* name;
    int32_t result;
  };
  // "Work" and "Plans" are the main folder's children; "Old" lies below Work.
  const std::vector<Row> rows = {{"WORK", bcNameTaken}, {"Work", bcNameTaken}, {"plans", bcNameTaken},
                                 {"Old", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetBookCommandsUnit();
    std::filesystem::remove(Book());
    Create("alpha", {{"1", "Work"}, {"1\\1", "Old"}, {"2", "Plans"}}, {});
    const std::string file = Read();
    ui.Messages.clear();
    EXPECT_EQ(RenameFolder(*FindFolder("1"), row.name), row.result);
    if (row.result == 0) {
      EXPECT_TRUE(ui.Messages.empty());
      EXPECT_EQ(FindFolder("1")->Name.View(), row.name);
      continue;
    }
    // A refusal shows exactly one OK caution message and leaves both the folder name and the file
    // unchanged.
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Folder " + std::string(row.name) + " already exists");
    EXPECT_EQ(ui.Messages[0].Buttons, mbOK);
    EXPECT_EQ(ui.Messages[0].Kind, mkCaution);
    EXPECT_EQ(FindFolder("1")->Name.View(), "Work");
    EXPECT_TRUE(Read() == file);
  }
}

// ---- Key change ------------------------------------------------------------------

TEST_F(BookCommandsTest, ChangedKeyOpensTheBookAndTheOldOneNoLonger) {
  Sample();
  keys.Enter({"beta"});
  keys.Enter({"beta"});
  // Right after the change the open book still reads d, so memory now works with the new key.
  ASSERT_EQ(ChangeBookKey(), bwWritten);
  EXPECT_EQ(ui.MessageTexts().back(), BookKeyChangedMessage);
  EXPECT_EQ(Text(Document("d")), "text d");

  // Break is queued for the question that the wrong key brings, so Reopen gives up with
  // brWrongKey.
  ui.Answer({mbBreak});
  EXPECT_EQ(Reopen("alpha"), brWrongKey);
  ASSERT_EQ(Reopen("beta"), brOpened);
  EXPECT_EQ(Text(Document("c")), "text c");
}

// ---- Changes persisted across reopening --------------------------------------------

TEST_F(BookCommandsTest, ChangesReachTheFile) {
  // Tree rows read "F path name" and "D folder number title = text", with an empty folder for the
  // main one. Every row is checked after reopening with "alpha", so only what reached the file
  // counts.
  struct Row {
    const char* name;
    std::function<void(BookCommandsTest&)> change;
    std::vector<std::string> tree;  // after reopening
  };
  const std::vector<Row> rows = {
      {"new document",
       [](BookCommandsTest& t) {
         // The new document takes number 3, the next after a and b in the main folder.
         CreateDocument("e");
         t.host.Type("text e");
         ASSERT_EQ(UserSzyfrujRozdzial(opSaveDocument), 0);
       },
       {"F 1 Work", "F 1\\1 Old", "D  1 a = text a", "D  2 b = text b", "D 1 1 c = text c", "D 1\\1 1 d = text d",
        "D  3 e = text e"}},
      {"rename document and folder",
       [](BookCommandsTest& t) {
         ASSERT_EQ(RenameDocument(t.Document("b"), "B2"), 0);
         ASSERT_EQ(RenameFolder(BookFolders.back(), "Older"), 0);
       },
       {"F 1 Work", "F 1\\1 Older", "D  1 a = text a", "D  2 B2 = text b", "D 1 1 c = text c",
        "D 1\\1 1 d = text d"}},
      {"marks are not stored",
       [](BookCommandsTest&) { MarkFolder("", true); },
       {"F 1 Work", "F 1\\1 Old", "D  1 a = text a", "D  2 b = text b", "D 1 1 c = text c", "D 1\\1 1 d = text d"}},
      {"delete marked",
       [](BookCommandsTest& t) {
         SetMark(t.Document("a"), true);
         t.ui.Answer({mbYes});
         ASSERT_EQ(DeleteMarkedDocuments(), bwWritten);
       },
       {"F 1 Work", "F 1\\1 Old", "D  1 b = text b", "D 1 1 c = text c", "D 1\\1 1 d = text d"}},
      {"copy marked here",
       [](BookCommandsTest& t) {
         // The copies go to the shown folder, main after Sample. a's copy becomes a_1 because a is
         // already there, c keeps its name, and they take numbers 3 and 4.
         SetMark(t.Document("c"), true);
         SetMark(t.Document("a"), true);
         std::vector<TBookDocument*> placed;
         ASSERT_EQ(CopyOrMoveMarkedHere(opCopyMarked, &placed), bwWritten);
         EXPECT_EQ(placed.size(), 2u);
         EXPECT_EQ(MarkedCount(), 0);
       },
       {"F 1 Work", "F 1\\1 Old", "D  1 a = text a", "D  2 b = text b", "D 1 1 c = text c", "D 1\\1 1 d = text d",
        "D  3 a_1 = text a", "D  4 c = text c"}},
      {"move marked here",
       [](BookCommandsTest& t) {
         SetMark(t.Document("a"), true);
         SetMark(t.Document("d"), true);
         // Moving into Work: a and d follow c as 2 and 3 in folder 1, and b is renumbered to 1 in
         // the main folder.
         CurrentBookFolder = "1";
         ASSERT_EQ(CopyOrMoveMarkedHere(opMoveMarked), bwWritten);
       },
       {"F 1 Work", "F 1\\1 Old", "D 1 2 a = text a", "D  1 b = text b", "D 1 1 c = text c", "D 1 3 d = text d"}},
      {"new folder and delete folder",
       [](BookCommandsTest& t) {
         TBookFolder* created = nullptr;
         // Fresh gets path 2 because 1 is still taken. The tree delete then removes Work, Old, c
         // and d.
         ASSERT_EQ(AddBookFolder("Fresh", &created), 0);
         EXPECT_EQ(created->Path.View(), "2");
         EXPECT_EQ(AddBookFolder("fresh"), bcNameTaken);
         t.ui.Answer({mbYes});
         ASSERT_EQ(DeleteFolderTree(BookFolders.front()), bwWritten);
       },
       {"F 2 Fresh", "D  1 a = text a", "D  2 b = text b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetBookCommandsUnit();
    std::filesystem::remove(Book());
    Sample();
    row.change(*this);
    ASSERT_EQ(Reopen("alpha"), brOpened);
    EXPECT_EQ(Tree(), row.tree);
    EXPECT_EQ(MarkedCount(), 0);
  }
}

// ---- Proposals and order ----------------------------------------------------------------

TEST_F(BookCommandsTest, TitleAndFolderProposals) {
  // The proposal is one past the highest "Document N", matched without case. Gaps are not filled
  // ({1, 3} gives 4), and a title with no number is skipped ("DOCUMENT x").
  struct Row {
    std::vector<std::string> titles;
    std::string proposal;
  };
  const std::vector<Row> rows = {{{}, "Document 1"},
                                 {{"Document 1", "Document 3", "Notes"}, "Document 4"},
                                 {{"Document 2", "Document 3"}, "Document 4"},
                                 {{"document 4", "DOCUMENT x", "Document 12"}, "Document 13"}};
  for (const Row& row : rows) {
    ResetBookCommandsUnit();
    for (const std::string& t : row.titles) ListbDatAdd("", t, 1);
    EXPECT_EQ(ProposeDocumentTitle(), row.proposal);
  }
  ResetBookCommandsUnit();
  // With no folders the proposal is New Folder 1; with New Folder 2 in the main folder it is New
  // Folder 3.
  EXPECT_EQ(ProposeFolderName(), "New Folder 1");
  BFolAdd("1", "New Folder 2");
  EXPECT_EQ(ProposeFolderName(), "New Folder 3");
  BFolAdd("1\\1", "x");
  CurrentBookFolder = "1";
  EXPECT_EQ(ProposeFolderName(), "New Folder 2");
}

// The input is given in reverse, so the resulting order comes from DocumentBefore. In both sort
// orders the bsNew document stays last.
TEST_F(BookCommandsTest, RowOrder) {
  TBookDocument& beta = ListbDatAdd("", "beta", 1);
  TBookDocument& alpha = ListbDatAdd("", "Alpha", 2);
  TBookDocument& fresh = ListbDatAdd("", "aaa", 3);
  fresh.Status = bsNew;
  struct Row {
    int32_t order;
    bool markBeta;
    std::vector<std::string> titles;
  };
  const std::vector<Row> rows = {{sbTitle, false, {"Alpha", "beta", "aaa"}},
                                 {sbNumber, false, {"beta", "Alpha", "aaa"}},
                                 {sbTitle, true, {"beta", "Alpha", "aaa"}}};
  // sbTitle ignores case (Alpha before beta), sbNumber follows numbers, and MarkedOnTop with beta
  // marked puts beta first.
  for (const Row& row : rows) {
    BookSortOrder = row.order;
    MarkedOnTop = row.markBeta;
    SetMark(beta, row.markBeta);
    std::vector<TBookDocument*> docs{&fresh, &alpha, &beta};
    std::stable_sort(docs.begin(), docs.end(), [](auto* a, auto* b) { return DocumentBefore(*a, *b); });
    std::vector<std::string> titles;
    for (auto* d : docs) titles.emplace_back(d->Title.View());
    EXPECT_EQ(titles, row.titles);
  }
}

// ---- Searches and opening marked documents together -----------------------------------

TEST_F(BookCommandsTest, TitleSearchMarksAndCounts) {
  // "doc" matches three titles without case. The unsaved "new doc" is counted but left unmarked,
  // so MarkedCount stays 2.
  Create("alpha", {{"1", "Work"}}, {{"", "Document 1", "x"}, {"1", "my DOCUMENT", "y"}, {"", "Notes", "z"}});
  CreateDocument("new doc");
  struct Row {
    std::string phrase;
    int32_t count;
    std::string message;
  };
  const std::vector<Row> rows = {{"doc", 3, "3 documents found"},
                                 {"NOTE", 1, "1 document found"},
                                 {"zzz", 0, "Document not found in any folder"}};
  for (const Row& row : rows) {
    ClearMarks();
    ui.Messages.clear();
    EXPECT_EQ(SearchTitles(row.phrase), row.count);
    // The search shows no message; ReportSearch picks singular or plural text, or the not-found
    // text for zero.
    EXPECT_TRUE(ui.Messages.empty());  // the window shows the rows first
    ReportSearch(row.count, false);
    EXPECT_EQ(ui.MessageTexts().back(), row.message);
    EXPECT_EQ(MarkedOnTop, row.count > 0);
  }
  ClearMarks();
  SearchTitles("doc");
  EXPECT_EQ(MarkedCount(), 2);  // the never-saved document is counted, not marked
  EXPECT_EQ(NewDocument()->Status, bsNew);
}

TEST_F(BookCommandsTest, ContentSearchAsksOnceAboutADamagedDocument) {
  Create("alpha", {}, {{"", "one", "apple pie"}, {"", "two", "apple juice"}, {"", "three", "pear"}});
  // Damage the text of one and two.
  std::string file = Read();
  // One bit is flipped inside the units of one and two, so both fail their MAC.
  file[static_cast<size_t>(Document("one").Position) + 17] ^= 1;
  file[static_cast<size_t>(Document("two").Position) + 17] ^= 1;
  TTempFolder::Write(Book(), file);

  // A single Ignore covers the search: only one's error is shown. two still matches JUICE and is
  // marked, and IgnoreFlags is back to 0 afterwards.
  ui.Answer({mbIgnore});
  EXPECT_EQ(SearchContent("JUICE"), 1);
  ReportSearch(1, true);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"MAC: Error. Document one (Main Folder) is corrupted",
                                                          "1 document found"}));
  EXPECT_EQ(Document("two").Status, bsMarked);
  EXPECT_EQ(IgnoreFlags, 0);

  ClearMarks();
  ui.Answer({mbBreak});
  // Break makes the search return -1. ReportSearch(-1) then adds nothing, so the three messages
  // are the two earlier ones plus this MAC question.
  EXPECT_EQ(SearchContent("pear"), -1);
  ReportSearch(-1, true);
  EXPECT_EQ(ui.MessageTexts().size(), 3u);  // nothing after a Break
  ReportSearch(0, true);
  EXPECT_EQ(ui.MessageTexts().back(), "Phrase not found in documents' content in any folder");
  EXPECT_EQ(ContentBuffer.size(), 0u);
}

TEST_F(BookCommandsTest, MarkedDocumentsOpenTogetherMainFolderFirst) {
  // deep is created first, yet the export puts main-folder documents before Work.
  Create("alpha", {{"1", "Work"}}, {{"1", "deep", "in work"}, {"", "top", "at top"}, {"", "skip", "no"}});
  TBookDocument& deep = Document("deep");
  SetMark(deep, true);
  SetMark(Document("top"), true);
  OpenBookDocument(Document("skip"));
  const std::string dashes(87, '-');
  // Each block is a dashed line, "[n]  title", the folder name, a dashed line, a blank line, the
  // text and a blank line, all with CRLF. Exporting closes the open document and disables Encrypt.
  ASSERT_EQ(ExportMarked(), exDone);
  EXPECT_EQ(host.Text.View(), dashes + "\r\n[1]  top\r\n[Main Folder]\r\n" + dashes + "\r\n\r\nat top\r\n\r\n" +
                                  dashes + "\r\n[1]  deep\r\n[Work]\r\n" + dashes + "\r\n\r\nin work\r\n\r\n");
  EXPECT_EQ(host.Caption, ExportedCaption);
  EXPECT_EQ(OpenDocument, nullptr);
  EXPECT_FALSE(host.EncryptEnabled);

  // A damaged one is flagged in the text; Break leaves the text area alone.
  std::string file = Read();
  // With deep damaged and OK answered, the export goes on and writes the "!!! ---->" lines into
  // its block.
  file[static_cast<size_t>(deep.Position) + 16] ^= 1;
  TTempFolder::Write(Book(), file);
  ui.Answer({mbOK});
  ASSERT_EQ(ExportMarked(), exDone);
  EXPECT_NE(host.Text.View().find("!!! ----> [1]  deep\r\n[Work]\r\n!!! ----> MAC: ERROR! Document is corrupted!\r\n"),
            std::string_view::npos);
  host.Text = "unchanged";
  // Break returns exBroken before the text area is written. With no marks left the result is
  // exNothingMarked.
  ui.Answer({mbBreak});
  EXPECT_EQ(ExportMarked(), exBroken);
  EXPECT_EQ(host.Text.View(), "unchanged");
  ClearMarks();
  EXPECT_EQ(ExportMarked(), exNothingMarked);
}

// ---- Asking before a changed document is left -------------------------------------------

TEST_F(BookCommandsTest, PromptSaveAsksAboutAChangedDocument) {
  struct Row {
    int32_t answer;
    bool failSave;
    bool goOn;
    std::string saved;  // text of "a" in the file afterwards
  };
  // Yes saves and goes on, No goes on without saving, Cancel stops, and Yes with a failing save
  // stops and leaves "text a" in the file.
  const std::vector<Row> rows = {{mbYes, false, true, "edited"},
                                 {mbNo, false, true, "text a"},
                                 {mbCancel, false, false, "text a"},
                                 {mbYes, true, false, "text a"}};
  for (const Row& row : rows) {
    // The row is identified by its answer times ten plus the failure flag.
    SCOPED_TRACE(row.answer * 10 + row.failSave);
    ResetBookCommandsUnit();
    std::filesystem::remove(Book());
    Sample();
    OpenBookDocument(Document("a"));
    EXPECT_TRUE(PromptSave());  // unchanged: nothing asked
    host.Type("edited");
    ui.Answer({row.answer});
    // FailingStage is set on every row, but the hook is installed only where failSave is true.
    FailingStage = bfRename;
    SetBookFaultHook(row.failSave ? FailAtStage : nullptr);
    EXPECT_EQ(PromptSave(), row.goOn);
    SetBookFaultHook(nullptr);
    EXPECT_TRUE(std::find(ui.MessageTexts().begin(), ui.MessageTexts().end(),
                          "Document a was changed. Save changes?") != ui.MessageTexts().end());
    // Whatever the answer, the edited text stays in the text area and the book stays open.
    EXPECT_EQ(host.Text.View(), "edited");
    EXPECT_EQ(BookFileName, Book());
    EXPECT_EQ(Text(Document("a")), row.saved);
  }
}

TEST_F(BookCommandsTest, NewDocumentIsDiscardedWhenNotSaved) {
  Sample();
  CreateDocument("draft");
  EXPECT_TRUE(host.EncryptEnabled);
  EXPECT_EQ(host.Caption, " draft ");
  host.Type("draft text");
  // Answering No for a document that was never saved removes it, so neither NewDocument nor
  // OpenDocument remains.
  ui.Answer({mbNo});
  EXPECT_TRUE(PromptSave());
  EXPECT_EQ(NewDocument(), nullptr);
  EXPECT_EQ(OpenDocument, nullptr);
}

// ---- Save as and the "~" file by identity ------------------------------------------------

TEST_F(BookCommandsTest, SaveAsRefusesTheOpenBookUnderAnyName) {
  Sample();
  const std::string file = Read();
  // A hard link, a symbolic link and a "./" path all name the same file as the book, and save as
  // refuses each one.
  std::filesystem::create_hard_link(Book(), temp / "hard.zlkb");
  std::filesystem::create_symlink(Book(), temp / "soft.zlkb");
  for (const std::string& name : {Book(), temp / "hard.zlkb", temp / "soft.zlkb", temp / "./notes.zlkb"}) {
    ui.ChooseFile(name);
    EXPECT_EQ(UserSzyfrujRozdzial(opSaveAs), 1);
    EXPECT_TRUE(ui.MessageTexts().back().starts_with("Enter a file name different than ")) << name;
  }
  // After the refusals the dialog proposes notes_1.zlkb.
  EXPECT_EQ(ui.FileDialogs.back().FileName, temp / "notes_1.zlkb");
  ui.ChooseFile(temp / " lead.zlkb");
  EXPECT_EQ(UserSzyfrujRozdzial(opSaveAs), 1);
  EXPECT_EQ(ui.MessageTexts().back(), "File name cannot begin or end with a space");

  // The extension is added to "copy", the book switches to the new name, and the bytes compare
  // equal to the book before.
  ui.ChooseFile(temp / "copy");
  ASSERT_EQ(UserSzyfrujRozdzial(opSaveAs), 0);
  EXPECT_EQ(BookFileName, temp / "copy.zlkb");
  EXPECT_TRUE(Read() == file);
}

TEST_F(BookCommandsTest, NewBookSaveProposesTheFirstFreeBookName) {
  struct Row {
    const char* name;
    bool previous;  // the dialog holds a file name in the folder
    int filter;
    std::vector<std::string> taken;  // a trailing '/' makes a folder
    std::string proposed;            // in the folder
  };
  std::vector<std::string> all;
  for (int n = 1; n <= 99; ++n) all.push_back("book" + std::to_string(n) + ".zlkb");
  // "book" alone is proposed without a previous name, and a bare "/book" once all 99 numbered
  // names are taken. Files and folders both take names. With filter 1 only names with the
  // extension count, while filter 2 counts a bare name too.
  const std::vector<Row> rows = {
      {"no previous name", false, 1, {}, "book"},
      {"nothing taken", true, 1, {}, "/book1"},
      {"a name without the extension does not take it", true, 1, {"book1"}, "/book1"},
      {"files and folders take names", true, 1, {"book1.zlkb", "book2.zlkb/"}, "/book3"},
      {"all files: the bare name is taken", true, 2, {"book1"}, "/book2"},
      {"all 99 taken", true, 1, all, "/book"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = temp / "d";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    for (const std::string& name : row.taken) {
      if (name.back() == '/') std::filesystem::create_directory(folder + "/" + name);
      else TTempFolder::Write(folder + "/" + name, "");
    }
    ResetBookCommandsUnit();
    StartNewBook();
    SaveDialogb.FileName = row.previous ? folder + "/a" : "";
    SaveDialogb.FilterIndex = row.filter;
    // Cancelling the dialog makes the save return 1, and the test checks only the name the dialog
    // proposed.
    ui.CancelFile();
    EXPECT_EQ(UserSzyfrujRozdzial(opSaveDocument), 1);
    EXPECT_EQ(ui.FileDialogs.back().FileName, (row.previous ? folder : "") + row.proposed);
  }
}

// A new book's first save with the key entry cancelled writes nothing, and
// the book stays one without a file: the edit is still unsaved, and the next
// save asks for a name again.
TEST_F(BookCommandsTest, NewBookSavedWithTheKeyEntryCancelledStaysUnsaved) {
  StartNewBook();
  CreateDocument("first");
  host.Type("first text");
  ui.ChooseFile(temp / "fresh");
  // With the key entry cancelled, the save returns 1: BookFileName stays "?", DocumentState stays
  // 1 and no file is written.
  keys.Cancel();
  EXPECT_EQ(UserSzyfrujRozdzial(opSaveDocument), 1);
  EXPECT_EQ(BookFileName, "?");
  EXPECT_FALSE(BookHasFile());
  EXPECT_EQ(DocumentState, 1);
  EXPECT_FALSE(std::filesystem::exists(temp / "fresh.zlkb"));

  ui.ChooseFile(temp / "fresh");
  keys.Enter({"k"});
  keys.Enter({"k"});
  EXPECT_EQ(UserSzyfrujRozdzial(opSaveDocument), 0);
  EXPECT_EQ(BookFileName, temp / "fresh.zlkb");
  EXPECT_EQ(DocumentState, 0);
}

TEST_F(BookCommandsTest, TildeNameThatIsTheBookItselfIsNotDeleted) {
  Sample();
  // The book is reached through a link whose "~" name is the real file.
  std::filesystem::rename(Book(), temp / "~link.zlkb");
  std::filesystem::create_symlink(temp / "~link.zlkb", temp / "link.zlkb");
  ResetBookCommandsUnit();
  keys.Enter({"alpha"});
  ASSERT_EQ(OpenBookAt(temp / "link.zlkb"), brOpened);
  // The save asks nothing about ~link.zlkb because that file is the book itself. The second open
  // shows the rename reached it.
  ASSERT_EQ(RenameDocument(Document("a"), "A1"), 0);
  EXPECT_TRUE(ui.MessageTexts().empty());  // no question about deleting "~link.zlkb"
  ResetBookCommandsUnit();
  keys.Enter({"alpha"});
  ASSERT_EQ(OpenBookAt(temp / "link.zlkb"), brOpened);
  EXPECT_EQ(Text(Document("A1")), "text a");
}

// A book opened through a link is the real file: saves go beside it and
// the link stays a link to the saved book.
TEST_F(BookCommandsTest, BookOpenedThroughALinkIsSavedBesideTheRealFile) {
  Sample();
  std::filesystem::create_directory(temp / "links");
  // The link is relative, so it resolves from the links folder to notes.zlkb in temp.
  std::filesystem::create_symlink("../notes.zlkb", temp / "links/book.zlkb");
  ResetBookCommandsUnit();
  keys.Enter({"alpha"});
  ASSERT_EQ(OpenBookAt(temp / "links/book.zlkb"), brOpened);
  EXPECT_EQ(BookFileName, Book());
  EXPECT_EQ(OpenDialogb.FileName, Book());
  ASSERT_EQ(RenameDocument(Document("a"), "A1"), 0);
  // After the save the link still points to the same relative target, and no "~" file was left
  // beside the link.
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "links/book.zlkb"));
  EXPECT_EQ(std::filesystem::read_symlink(temp / "links/book.zlkb"), "../notes.zlkb");
  EXPECT_FALSE(std::filesystem::exists(temp / "links/~book.zlkb"));
  ResetBookCommandsUnit();
  keys.Enter({"alpha"});
  ASSERT_EQ(OpenBookAt(temp / "links/book.zlkb"), brOpened);
  EXPECT_EQ(Text(Document("A1")), "text a");
}

TEST_F(BookCommandsTest, OpeningMakesThePathAbsolute) {
  Sample();
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory is restored right after OpenBookAt and before any ASSERT, so a failure
  // cannot leave the process in temp.
  std::filesystem::current_path(temp.Path());
  ResetBookCommandsUnit();
  keys.Enter({"alpha"});
  const int32_t result = OpenBookAt("notes.zlkb");
  std::filesystem::current_path(cwd);
  ASSERT_EQ(result, brOpened);
  EXPECT_EQ(BookFileName, Book());
  EXPECT_TRUE(host.ButtonsShown);
  ASSERT_EQ(RenameDocument(Document("a"), "A1"), 0);
  // Closing hides the buttons and empties the document list.
  UserCloseBook();
  EXPECT_FALSE(host.ButtonsShown);
  EXPECT_TRUE(BookDocuments.empty());
}

}  // namespace
