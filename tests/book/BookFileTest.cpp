/*
 * Pins the on-disk book format and its error handling through the book unit's open, read and save
 * entry points, driven by the BookTest fixture. Each test builds a book with Create, then reopens
 * it, edits its bytes directly or runs a save operation, and checks result codes, scripted
 * messages and the reloaded folder and document tree. The layout test rebuilds the expected bytes
 * with the cipher calls themselves, and the damage tests flip or cut bytes at offsets taken from
 * the decrypted header. The writer tests check which units change, and that a refused or failed
 * save leaves the file as it was with no temporary file beside it. The damage tests treat results
 * of 10 and up as failures after which no folders or documents stay loaded.
 */
#include "tests/book/BookFixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

namespace {

using namespace booktest;
// Folder paths are backslash-separated numbers, so "1\\1" is the first subfolder of folder 1;
// names and titles include multi-byte UTF-8, and stored lengths are byte counts.
const std::vector<std::pair<std::string, std::string>> SampleFolders = {{"1", "Projekty ŻÓŁW"}, {"1\\1", "2014"}};
// Each row is folder, title and text; the rows cover the main folder (empty path), an empty text
// and a CRLF text in a nested folder.
const std::vector<std::vector<std::string>> SampleDocuments = {
    {"", "Straße", "first text"}, {"", "empty", ""}, {"1", "Ünïcode ✓", "deep\r\ntext"}, {"1\\1", "Notes", "n"}};

// ---- Layout --------------------------------------------------------------------

TEST_F(BookTest, EmptyBookIsFourEmptyListsAndTwoHeaders) {
  Create("alpha", {}, {});
  // 344 bytes is two 100-byte header copies plus four empty lists of 36 bytes each (a 16-byte
  // vector and a 20-byte MAC around no plaintext): 200 + 4 * 36 = 344.
  EXPECT_EQ(Read().size(), 344u);
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_TRUE(BookDocuments.empty() && BookFolders.empty());

  // Cutting one byte leaves the file below the smallest possible book, which opening rejects as
  // not a book and reports with the file name.
  TTempFolder::Write(Book(), Read().substr(0, 343));
  EXPECT_EQ(Reopen("alpha"), brNotBook);
  EXPECT_EQ(ui.MessageTexts().back(), Book() + " is not a correct book file");
}

// Every byte of a small book, rebuilt here from the cipher alone.
TEST_F(BookTest, LayoutIsPinned) {
  Create("alpha", {{"1", "Ab"}}, {{"1", "Tí", "hello"}});
  const std::string file = Read();
  // The save's first vector stands in front of its first unit; every other
  // byte follows from it and the key.
  uint8_t iv[16];
  // The header area is bytes 0 to 199, so the first unit, the document text, starts at 200, and
  // its vector is the one every later vector is derived from.
  std::memcpy(iv, file.data() + 200, 16);

  // The first 200 bytes hold the two header copies, zero here and replaced once the list offsets
  // are known.
  std::string expected(200, '\0');
  // Builds one unit: vector, then plaintext encrypted in place in the given pieces, then the
  // 20-byte MAC; the key is scheduled afresh from the book key and the current vector for every
  // unit.
  auto unit = [&](Bytes plain, std::vector<size_t> pieces) {
    KeyScheduleKeySaltKey(BookKey, iv, 64, 16);
    size_t at = 0;
    for (size_t n : pieces) {
      // The piece sizes follow the record fields; for example, the document list uses a 24-byte
      // head, then the folder path, then the title.
      EncryptWithMac(plain.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
    FinishMac();
    std::string u(reinterpret_cast<char*>(iv), 16);
    u.append(plain.begin(), plain.end());
    u.append(reinterpret_cast<char*>(LiveState.MacAcc), 20);
    // The keystream drawn after the MAC becomes the next unit's vector, so every vector in the
    // file follows from the first one and the key, in the order the units are built here.
    GenerateKeystream(iv, 16);
    return u;
  };
  // Appends v as n little-endian bytes; negatives go through uint64_t, so their two's-complement
  // bytes are kept.
  auto le = [](Bytes& b, int64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  };
  auto str = [](Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };

  // The document "Tí" with text "hello" is the unit at 200: 16 + 5 + 20 = 41 bytes.
  expected += unit(Bytes{'h', 'e', 'l', 'l', 'o'}, {5});
  int64_t ends[4], starts[4];
  // Both list copies hold the same plaintext but are built in turn and so get different vectors;
  // copy 2 is not a byte copy of copy 1.
  for (int copy = 0; copy < 2; ++copy) {
    Bytes folders;
    // One folder record: path length 1, name length 2, then the bytes "1" and "Ab".
    le(folders, 1, 4), le(folders, 2, 4), str(folders, "1"), str(folders, "Ab");
    starts[2 * copy] = static_cast<int64_t>(expected.size());
    expected += unit(folders, {8, 1, 2});
    ends[2 * copy] = static_cast<int64_t>(expected.size());
    Bytes documents;
    // One 24-byte document head: position 200 in 8 bytes, text length 5, a third field of 1, then
    // byte lengths 1 for folder "1" and 3 for title "Tí", whose í takes two bytes.
    le(documents, 200, 8), le(documents, 5, 4), le(documents, 1, 4), le(documents, 1, 4), le(documents, 3, 4);
    str(documents, "1"), str(documents, "Tí");
    starts[2 * copy + 1] = static_cast<int64_t>(expected.size());
    expected += unit(documents, {24, 1, 3});
    ends[2 * copy + 1] = static_cast<int64_t>(expected.size());
  }
  for (int copy = 0; copy < 2; ++copy) {
    Bytes payload;
    // The header payload is eight 8-byte offsets: both folder-list starts, both folder-list ends,
    // both document-list starts and both document-list ends; 16 + 64 + 20 makes each header copy
    // exactly 100 bytes.
    for (int64_t v : {starts[0], starts[2], ends[0], ends[2], starts[1], starts[3], ends[1], ends[3]}) le(payload, v, 8);
    // Headers are built last, after all lists, so their vectors continue the chain; copy 1
    // overwrites bytes 0 to 99 and copy 2 bytes 100 to 199.
    expected.replace(100 * copy, 100, unit(payload, {64}));
  }
  EXPECT_TRUE(file == expected);
}

// ---- Round trips -----------------------------------------------------------------

TEST_F(BookTest, FoldersAndDocumentsSurviveReopening) {
  Create("alpha", SampleFolders, SampleDocuments);
  // Tree lines are "F path name" for folders and "D folder number title = text" for documents; a
  // main-folder document shows two spaces because its folder path is empty.
  const std::vector<std::string> tree = Tree();
  EXPECT_EQ(tree, (std::vector<std::string>{"F 1 Projekty ŻÓŁW", "F 1\\1 2014", "D  1 Straße = first text",
                                            "D  2 empty = ", "D 1 1 Ünïcode ✓ = deep\r\ntext", "D 1\\1 1 Notes = n"}));
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Tree(), tree);
  // An empty document is a bare vector and tag.
  EXPECT_EQ(Document("empty").Length, 0);
  // The empty document's unit is just its 36 bytes of vector and MAC, and the next saved
  // document's unit starts right after it.
  EXPECT_EQ(Document("Ünïcode ✓").Position - Document("empty").Position, 36);
  EXPECT_EQ(FullFolderName("1\\1").View(), "Projekty ŻÓŁW \\ 2014");
  EXPECT_EQ(FullFolderName("").View(), "Main Folder");
  EXPECT_EQ(FullFolderName("2\\1").View(), "?");
}

TEST_F(BookTest, WrongKeyIsRefusedUntilTheRightOneIsGiven) {
  Create("alpha", {}, {{"", "a", "text"}});
  ResetBookFileUnit();
  BookFileName = Book();
  // Keys are consumed in order: "beta" fails the MAC, the scripted Retry asks again, and "alpha"
  // opens the book.
  keys.Enter({"beta"});
  keys.Enter({"alpha"});
  ui.Answer({mbRetry});
  EXPECT_EQ(OtworzKsiazke(), brOpened);
  EXPECT_EQ(ui.Messages.back().Text, "MAC: Error in opening book " + Book() + ". Wrong key or book corrupted");
  EXPECT_EQ(ui.Messages.back().Buttons, mbRetry | mbBreak);

  // No answer is scripted, so the Retry/Break question ends in Break and opening fails as a wrong
  // key.
  EXPECT_EQ(Reopen("beta"), brWrongKey);  // Break
  EXPECT_TRUE(BookDocuments.empty());
  // After the failed opening no documents stay loaded and all 64 key bytes are zero.
  EXPECT_EQ(std::count(BookKey, BookKey + 64, 0), 64);
}

// ---- Damaged copies ------------------------------------------------------------

TEST_F(BookTest, EachCopyFallsBackToTheOther) {
  Create("alpha", SampleFolders, SampleDocuments);
  const std::string good = Read();
  const std::vector<std::string> tree = Tree();
  // Offsets come from decrypting header copy 1 with the live key, so the flip positions below land
  // inside chosen lists.
  const TBookOffsets o = Offsets();
  const std::string one = "MAC: Error in ONE of the two copies of list-of-documents of book ";
  const std::string both = "MAC: Error in BOTH copies of list-of-documents. Book file ";
  const std::string header = "MAC: Error in one of the two copies of header of book ";
  struct Case {
    const char* what;
    std::vector<int64_t> flips;  // bytes turned over
    int32_t answer;
    int32_t result;
    std::string message;
  };
  // Offsets 50 and 150 lie inside header copies 1 and 2; a list's last byte is its final MAC byte,
  // and other offsets hit ciphertext; either way that copy's MAC fails and the other copy is used.
  const std::vector<Case> cases = {
      {"header 1", {50}, 0, brHeaderCopyFailed, header},
      {"header 2", {150}, 0, brHeaderCopyFailed, header},
      {"folders 1", {o.FolderEnd[0] - 1}, 0, brListCopyMac, one},
      {"folders 2", {o.FolderStart[1] + 20}, 0, brListCopyMac, one},
      {"documents 1", {o.DocumentStart[0] + 30}, 0, brListCopyMac, one},
      {"documents 2", {o.DocumentEnd[1] - 1}, 0, brListCopyMac, one},
      {"header 1 and documents 1", {50, o.DocumentEnd[0] - 1}, 0, brListCopyMac, one},
      {"both folder lists, Ignore", {o.FolderEnd[0] - 1, o.FolderEnd[1] - 1}, mbIgnore, brListsIgnored, both},
      {"both document lists, Break", {o.DocumentEnd[0] - 1, o.DocumentEnd[1] - 1}, mbBreak, brListsBroken, both},
      {"both headers", {50, 150}, mbBreak, brWrongKey, "MAC: Error in opening book "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = good;
    // XOR 0x40 changes one bit of each listed byte; the file is rebuilt from good for every case.
    for (int64_t at : c.flips) file[static_cast<size_t>(at)] ^= 0x40;
    TTempFolder::Write(Book(), file);
    ui.Messages.clear();
    // Only cases where both copies of something fail get an answer; 0 scripts nothing.
    if (c.answer) ui.Answer({c.answer});
    EXPECT_EQ(Reopen("alpha"), c.result);
    ASSERT_FALSE(ui.Messages.empty());
    EXPECT_EQ(ui.Messages.back().Text.substr(0, c.message.size()), c.message);
    // Ignored lists may come back partial, so only the other results below 10 must rebuild the
    // exact tree; results of 10 and up must leave nothing loaded.
    if (c.result < 10 && c.result != brListsIgnored) {
      EXPECT_EQ(Tree(), tree);
    } else if (c.result >= 10) {
      EXPECT_TRUE(BookDocuments.empty() && BookFolders.empty());
    }
  }
}

TEST_F(BookTest, TruncatedBooks) {
  Create("alpha", SampleFolders, SampleDocuments);
  const std::string good = Read();
  const std::vector<std::string> tree = Tree();
  const TBookOffsets o = Offsets();
  struct Case {
    int64_t size;
    int32_t result;
    int64_t flip = -1;  // a byte turned over as well
  };
  // The cuts first remove copy 2's tail and then reach into copy 1; a file of 343 bytes or fewer
  // is no book at all.
  const std::vector<Case> cases = {
      {static_cast<int64_t>(good.size()) - 1, brListCopyUnreadable},  // document list 2 lacks its tag
      {o.DocumentStart[1], brListCopyUnreadable},
      {o.FolderStart[1] + 10, brListCopyUnreadable},  // both lists of copy 2
      {o.DocumentEnd[0] - 1, brListsUnreadable},     // document list 1 as well
      // One copy unreadable and the other failing its MAC: no good copy is left.
      {static_cast<int64_t>(good.size()) - 1, brListsBroken, o.DocumentEnd[0] - 1},
      {343, brNotBook},
      {0, brNotBook},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case writes the first size bytes of the good file, with an optional one-bit flip.
    std::string file = good.substr(0, static_cast<size_t>(c.size));
    if (c.flip >= 0) file[static_cast<size_t>(c.flip)] ^= 1;
    TTempFolder::Write(Book(), file);
    EXPECT_EQ(Reopen("alpha"), c.result);
    if (c.result == brListCopyUnreadable) {
      EXPECT_EQ(Tree(), tree);
    } else if (c.result == brListsUnreadable) {
      EXPECT_TRUE(BookDocuments.empty() && BookFolders.empty());
    }
  }
  // A missing file can be retried and then given up.
  std::filesystem::remove(Book());
  // Retry tries the missing file again, and the second answer, Break, gives up with an open error.
  ui.Answer({mbRetry, mbBreak});
  EXPECT_EQ(Reopen("alpha"), brOpenError);
  EXPECT_EQ(ui.Messages.back().Text, "Error in opening and reading from book file " + Book());
  // A directory under the book's name is also rejected as not a book.
  std::filesystem::create_directory(Book());
  EXPECT_EQ(Reopen("alpha"), brNotBook);
}

// Lists and headers that authenticate but say impossible things: written with
// the book's own key, as a damaged writer or a key holder could.
TEST_F(BookTest, HostileLengthsAndPositions) {
  // Create only supplies BookKey; craft replaces the file for each case.
  Create("alpha", {}, {});
  uint8_t key[64];
  std::memcpy(key, BookKey, 64);
  struct Record {
    TDocumentHead head;
    std::string folder, title;
  };
  // Writes a whole book by hand: 200 bytes for headers, then two copies of an empty folder list
  // and of a document list of the given records, each begun from the same iv array, and seals both
  // headers over the offsets after tweak has changed them. No document text units are written, so
  // every position points into the lists or past the end.
  auto craft = [&](const std::vector<Record>& docs, void (*tweak)(TBookOffsets&, int64_t)) {
    std::string file(200, '\0');
    TBookOffsets o;
    uint8_t iv[16] = {7};
    TBookListBuilder b;
    for (int i = 0; i < 2; ++i) {
      o.FolderStart[i] = static_cast<int64_t>(file.size());
      b.Begin(key, iv);
      b.Finish();
      file.append(b.Bytes().begin(), b.Bytes().end());
      o.FolderEnd[i] = o.DocumentStart[i] = static_cast<int64_t>(file.size());
      b.Begin(key, iv);
      for (const Record& r : docs) {
        uint8_t head[24];
        PutDocumentHead(r.head, head);
        b.AddRecord(head, 24, r.folder, r.title);
      }
      b.Finish();
      file.append(b.Bytes().begin(), b.Bytes().end());
      o.DocumentEnd[i] = static_cast<int64_t>(file.size());
    }
    if (tweak) tweak(o, static_cast<int64_t>(file.size()));
    for (int i = 0; i < 2; ++i) SealBookHeader(key, iv, o, reinterpret_cast<uint8_t*>(file.data()) + 100 * i);
    TTempFolder::Write(Book(), file);
  };
  // Folder and title each get 11000 real bytes while the head claims far larger lengths.
  const std::string big(11000, 'x');
  struct Case {
    const char* what;
    std::vector<Record> docs;
    void (*tweak)(TBookOffsets&, int64_t);
    int32_t open;
    int32_t read;  // reading the first document
    int32_t save;  // a new key over the book (a MAC question gets Break)
  };
  // Positions 200 and 201 point into the first folder list; a zero length there reads a 36-byte
  // span whose MAC fails, while out-of-file lengths or positions make the read itself fail, even
  // -36, which with the 36-byte overhead would give a zero-size unit.
  const std::vector<Case> cases = {
      {"lengths past the cut", {{{201, 0, 1, INT32_MAX, 2000000000}, big, big}}, nullptr, brOpened, bdMacError, bwBreak},
      {"negative lengths", {{{201, 0, 1, -1, INT32_MIN}, "", ""}}, nullptr, brOpened, bdMacError, bwBreak},
      {"text past the end", {{{200, INT32_MAX, 1, 0, 1}, "", "t"}}, nullptr, brOpened, bdReadError, bwReadError},
      {"negative text", {{{200, -36, 1, 0, 1}, "", "t"}}, nullptr, brOpened, bdReadError, bwReadError},
      {"position past the end", {{{INT64_MAX - 10, 0, 1, 0, 1}, "", "t"}}, nullptr, brOpened, bdReadError, bwReadError},
      {"negative position", {{{-1, 0, 1, 0, 1}, "", "t"}}, nullptr, brOpened, bdReadError, bwReadError},
      {"list 1 before the file", {}, [](TBookOffsets& o, int64_t) { o.FolderStart[0] = INT64_MIN; },
       brListCopyUnreadable, 0, 0},
      {"list 1 ends before it starts", {}, [](TBookOffsets& o, int64_t) { o.DocumentEnd[0] = o.DocumentStart[0] + 35; },
       brListCopyUnreadable, 0, 0},
      {"both lists beyond the end",
       {},
       [](TBookOffsets& o, int64_t size) {
         // Both document lists start 10 bytes before the end and claim to run to INT64_MAX, so
         // neither copy can be read.
         o.DocumentStart[0] = o.DocumentStart[1] = size - 10;
         o.DocumentEnd[0] = o.DocumentEnd[1] = INT64_MAX;
       },
       brListsUnreadable, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    craft(c.docs, c.tweak);
    // Any question while opening gets Ignore; the remaining answers are dropped, so the later save
    // meets its MAC question with none and breaks.
    ui.Answer({mbIgnore});
    EXPECT_EQ(Reopen("alpha"), c.open);
    ui.Answers.clear();
    if (c.docs.empty()) continue;
    ASSERT_EQ(BookDocuments.size(), 1u);
    const TBookDocument& d = BookDocuments.front();
    // Stored lengths cannot make the loaded strings longer than the 22000 bytes written.
    EXPECT_LE(d.Folder.size() + d.Title.size(), 22000u);
    TSecretString text;
    EXPECT_EQ(DeszyfrujRozdzial(d, readIntoTextArea, text), c.read);
    if (c.read == bdReadError) {
      EXPECT_TRUE(text.empty());
    }
    // A save that meets such a record stops and keeps the book.
    const std::string before = Read();
    keys.Enter({"gamma"});
    keys.Enter({"gamma"});
    // A key change rewrites every document, so it has to read the crafted record and must stop
    // with Break or a read error.
    EXPECT_EQ(SzyfrujRozdzial(opChangeKey), c.save);
    if (c.save == bwReadError) {
      EXPECT_EQ(ui.Messages.back().Text, "Error in reading from book file " + Book());
    }
    // The refused save leaves the file unchanged and removes its temporary file.
    EXPECT_TRUE(Read() == before);
    EXPECT_FALSE(TempLeft());
  }
}

// ---- Document reader -------------------------------------------------------------

TEST_F(BookTest, DocumentMacErrorsKeepTheTextAndCanBeIgnored) {
  Create("alpha", SampleFolders, SampleDocuments);
  std::string file = Read();
  // Offset 17 is the second text byte, just past the 16-byte vector, so decryption runs but the
  // MAC fails.
  for (const char* title : {"Straße", "Ünïcode ✓"}) file[Document(title).Position + 17] ^= 1;
  TTempFolder::Write(Book(), file);

  TSecretString text;
  EXPECT_EQ(DeszyfrujRozdzial(Document("Straße"), readIntoTextArea, text), bdMacError);
  // The text area still receives all 10 decrypted bytes of "first text".
  EXPECT_EQ(text.size(), 10u);
  EXPECT_EQ(ui.Messages.back().Text, "MAC: Error. Document was decrypted but it is corrupted");

  ui.Messages.clear();
  // In content mode the message names the document and its folder; Ignore sets ignoreMacErrors, so
  // the second failing document reports no message.
  ui.Answer({mbIgnore});
  EXPECT_EQ(DeszyfrujRozdzial(Document("Ünïcode ✓"), readIntoContent, ContentBuffer), bdMacError);
  EXPECT_EQ(DeszyfrujRozdzial(Document("Straße"), readIntoContent, ContentBuffer), bdMacError);
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>{"MAC: Error. Document Ünïcode ✓ (Projekty ŻÓŁW) is corrupted"});
  EXPECT_EQ(IgnoreFlags, ignoreMacErrors);
}

// ---- Writer ------------------------------------------------------------------------

TEST_F(BookTest, SavingOneDocumentKeepsTheOtherUnitsByteForByte) {
  Create("alpha", SampleFolders, SampleDocuments);
  const std::string before = Read();
  std::vector<std::string> units;
  // Units are cut at the pre-save positions; the loop below pairs them by list order with the
  // post-save positions.
  for (const TBookDocument& d : BookDocuments) units.push_back(Unit(before, d));
  CurrentBookFolder = "";
  OpenDocument = &Document("Straße");
  EXPECT_EQ(SzyfrujRozdzial(opSaveDocument, "a much longer first text"), bwWritten);
  const std::string after = Read();
  size_t i = 0;
  for (const TBookDocument& d : BookDocuments) {
    // Only the saved document is re-encrypted, so its vector differs; every other unit keeps its
    // bytes wherever it now lies.
    if (&d == OpenDocument) EXPECT_NE(Unit(after, d).substr(0, 16), units[i].substr(0, 16));
    else EXPECT_EQ(Unit(after, d), units[i]);
    ++i;
  }
  EXPECT_FALSE(TempLeft());
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Text(Document("Straße")), "a much longer first text");
}

TEST_F(BookTest, NewKeyReencryptsEveryDocument) {
  Create("alpha", SampleFolders, SampleDocuments);
  const std::vector<std::string> tree = Tree();
  const std::string before = Read();
  std::vector<std::string> vectors;
  // The first 16 bytes of each unit are its vector.
  for (const TBookDocument& d : BookDocuments) vectors.push_back(before.substr(d.Position, 16));
  keys.Enter({"beta"});
  keys.Enter({"beta"});
  EXPECT_EQ(SzyfrujRozdzial(opChangeKey), bwWritten);
  EXPECT_EQ(ui.MessageTexts().back(), "Book's encryption key was changed");
  const std::string after = Read();
  size_t i = 0;
  // A new key re-encrypts each document under a new vector.
  for (const TBookDocument& d : BookDocuments) EXPECT_NE(after.substr(d.Position, 16), vectors[i++]);
  EXPECT_EQ(Reopen("alpha"), brWrongKey);
  EXPECT_EQ(Reopen("beta"), brOpened);
  EXPECT_EQ(Tree(), tree);

  // Keys that differ leave everything as it was.
  keys.Enter({"gamma"});
  // The two entries differ, so the key change stops before writing.
  keys.Enter({"delta"});
  EXPECT_EQ(SzyfrujRozdzial(opChangeKey), bwNoKey);
  EXPECT_EQ(ui.MessageTexts().back(), KeysDifferentMessage);
  EXPECT_TRUE(Read() == after);
}

TEST_F(BookTest, CorruptDocumentDuringReencryption) {
  Create("alpha", {}, {{"", "a", "one"}, {"", "b", "two"}, {"", "c", "three"}});
  std::string file = Read();
  // Offset 16 is the first ciphertext byte of "b", so only its MAC fails.
  file[Document("b").Position + 16] ^= 1;
  TTempFolder::Write(Book(), file);
  const std::string damaged = Read();

  // Break: the old book stays as it was and nothing is left beside it.
  keys.Enter({"beta"});
  keys.Enter({"beta"});
  ui.Answer({mbBreak});
  EXPECT_EQ(SzyfrujRozdzial(opChangeKey), bwBreak);
  // The question names the document and, for the empty folder path, "Main Folder".
  EXPECT_EQ(ui.MessageTexts().back(), "MAC: Error. Document b (Main Folder) is corrupted. Continue?");
  EXPECT_TRUE(Read() == damaged);
  EXPECT_FALSE(TempLeft());

  // Yes: written, and the document stays detectably corrupt under the new key.
  EXPECT_EQ(Reopen("alpha"), brOpened);
  keys.Enter({"beta"});
  keys.Enter({"beta"});
  ui.Answer({mbYes});
  // Yes carries the damaged text over, and the result code reports that a document MAC error was
  // passed by.
  EXPECT_EQ(SzyfrujRozdzial(opChangeKey), bwDocumentMacIgnored);
  EXPECT_EQ(Reopen("beta"), brOpened);
  TSecretString text;
  // Under the new key "b" still fails its MAC, while "c" reads normally.
  EXPECT_EQ(DeszyfrujRozdzial(Document("b"), readIntoTextArea, text), bdMacError);
  EXPECT_EQ(Text(Document("c")), "three");
}

TEST_F(BookTest, CopyMoveAndDeleteMarkedDocuments) {
  Create("alpha", {{"1", "F"}},
         {{"", "Notes", "main"}, {"", "b", "B"}, {"1", "notes", "x"}, {"1", "d", "D"}, {"1", "e", "E"}});
  const std::string before = Read();
  const std::string notesUnit = Unit(before, Document("Notes"));

  // Two copies of Notes into folder 1, which shows a "notes" already. The
  // copy keeps the unit byte for byte; the marked document gets a new vector.
  CurrentBookFolder = "1";
  Document("Notes").Status = bsMarked;
  // Folder 1 already held three documents, so the copy gets number 4 and the second copy 5; the
  // copied unit is reused as it is, while the source gets a new vector.
  EXPECT_EQ(SzyfrujRozdzial(opCopyMarked), bwWritten);
  const std::string copied = Read();
  EXPECT_EQ(Unit(copied, Document("Notes_1")), notesUnit);
  EXPECT_NE(Unit(copied, Document("Notes")).substr(0, 16), notesUnit.substr(0, 16));
  EXPECT_EQ(Document("Notes_1").Status, bsCopied);
  EXPECT_EQ(SzyfrujRozdzial(opCopyMarked), bwWritten);
  EXPECT_EQ(Document("Notes_1").Number, 4);
  EXPECT_EQ(Document("Notes_2").Number, 5);
  // Statuses are cleared so the next operation acts only on the document marked next.
  for (TBookDocument& d : BookDocuments) d.Status = bsPlain;

  // Delete d (2 of 5 in folder 1): the ones after it move up.
  Document("d").Status = bsMarked;
  // Deleting d, number 2 of 5 in folder 1, renumbers the rest: notes 1, e 2, Notes_1 3, Notes_2 4.
  EXPECT_EQ(SzyfrujRozdzial(opDeleteMarked), bwWritten);
  ListbDatUsun5();
  // Move notes within its own folder: it goes to the end.
  Document("notes").Status = bsMarked;
  // Moving notes into its own folder puts it last: e 1, Notes_1 2, Notes_2 3, notes 4.
  EXPECT_EQ(SzyfrujRozdzial(opMoveMarked), bwWritten);
  EXPECT_EQ(Reopen("alpha"), brOpened);
  std::vector<std::string> folder1;
  for (const TBookDocument& d : BookDocuments)
    if (d.Folder == "1") folder1.push_back(std::to_string(d.Number) + " " + std::string(d.Title) + "=" + Text(d));
  // The list keeps its stored order, so notes still comes first while carrying number 4.
  EXPECT_EQ(folder1, (std::vector<std::string>{"4 notes=x", "1 e=E", "2 Notes_1=main", "3 Notes_2=main"}));
}

TEST_F(BookTest, DeletingAFolderTakesEverythingBelowIt) {
  Create("alpha", {{"1", "A"}, {"1\\1", "B"}, {"2", "C"}, {"10", "D"}},
         {{"1", "a", "1"}, {"1\\1", "b", "2"}, {"2", "c", "3"}, {"10", "d", "4"}, {"", "e", "5"}});
  // An empty folder path deletes nothing.
  EXPECT_EQ(SzyfrujRozdzial(opDeleteFolder, {}, {}), bwNothingToDo);
  // Path "1" removes folder 1, its subfolder 1\1 and their documents; folder 10 stays, so matching
  // is by whole path parts, not text prefix.
  EXPECT_EQ(SzyfrujRozdzial(opDeleteFolder, {}, "1"), bwWritten);
  ListbDatUsun5();
  BFolUsun5();
  EXPECT_EQ(Reopen("alpha"), brOpened);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"F 2 C", "F 10 D", "D 2 1 c = 3", "D 10 1 d = 4", "D  1 e = 5"}));
}

TEST_F(BookTest, StaleTemporaryFileIsDeletedOnlyAfterYes) {
  Create("alpha", {}, {{"", "a", "one"}});
  // The temporary file is the book's name prefixed with "~", in the same folder.
  const std::string stale = temp / "~notes.zlkb";
  TTempFolder::Write(stale, "stale");
  const std::string before = Read();
  ui.Answer({mbNo});
  // No refuses the deletion, so nothing is written and the stale file keeps its content.
  EXPECT_EQ(SzyfrujRozdzial(opRewrite), bwTargetRefused);
  EXPECT_EQ(ui.MessageTexts().back(),
            "File " + stale + " exists. Can it be deleted? Deleting it is necessary to proceed");
  EXPECT_EQ(TTempFolder::Read(stale), "stale");
  EXPECT_TRUE(Read() == before);

  // A link planted under the "~" name is replaced, never written through.
  std::filesystem::remove(stale);
  const std::string victim = temp / "victim";
  TTempFolder::Write(victim, "keep");
  // The stale name is now a symbolic link to another file.
  std::filesystem::create_symlink(victim, stale);
  ui.Answer({mbYes});
  EXPECT_EQ(SzyfrujRozdzial(opRewrite), bwWritten);
  // Yes removes the link itself; the file it pointed to keeps its content, and the "~" name is
  // gone after the save.
  EXPECT_EQ(TTempFolder::Read(victim), "keep");
  EXPECT_FALSE(FileExists(stale));
  EXPECT_EQ(Reopen("alpha"), brOpened);
}

TEST_F(BookTest, SaveAsWritesACopyAndAsksBeforeReplacing) {
  Create("alpha", SampleFolders, SampleDocuments);
  const std::vector<std::string> tree = Tree();
  const std::string before = Read();
  TargetFileName = temp / "other.zlkb";
  TTempFolder::Write(TargetFileName, "mine");
  // On No the existing target is kept.
  ui.Answer({mbNo});
  EXPECT_EQ(SzyfrujRozdzial(opSaveAs), bwTargetRefused);
  EXPECT_EQ(TTempFolder::Read(TargetFileName), "mine");
  ui.Answer({mbYes});
  // OpenDocument still points at "Notes", the last document Create added, and "n" is its text, so
  // the copy holds the same tree.
  EXPECT_EQ(SzyfrujRozdzial(opSaveAs, "n"), bwWritten);  // the open document comes from the text area
  // Save As leaves the open book's file unchanged.
  EXPECT_TRUE(Read() == before);
  const std::string other = TargetFileName;
  ResetBookFileUnit();
  BookFileName = other;
  keys.Enter({"alpha"});
  EXPECT_EQ(OtworzKsiazke(), brOpened);
  EXPECT_EQ(Tree(), tree);
}

TEST_F(BookTest, FailedWriteLeavesTheOldBook) {
  Create("alpha", {}, {{"", "a", std::string(3000, 'a')}, {"", "b", std::string(3000, 'b')}});
  const std::string before = Read();
  // The file system refuses to let any file grow past 2,000 bytes.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Each document unit is over 3000 bytes, so the temporary file must cross the 2000-byte limit.
  small.rlim_cur = 2000;
  setrlimit(RLIMIT_FSIZE, &small);
  const int32_t result = SzyfrujRozdzial(opRewrite);
  // The limit is restored before any check, so later writes are not capped.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(result, bwWriteError);
  // The error names the temporary file, which is then removed while the book stays as it was.
  EXPECT_EQ(ui.MessageTexts().back(), "Error in writing to book file " + (temp / "~notes.zlkb"));
  EXPECT_TRUE(Read() == before);
  EXPECT_FALSE(TempLeft());
}

TEST_F(BookTest, RememberedKeyOpensAndSavesWithoutAsking) {
  BookFileName = "?";
  TargetFileName = Book();
  keys.Enter({"alpha"});
  // The last argument of the second entry asks to remember the key, which the save confirms with a
  // message.
  keys.Enter({"alpha"}, TKeyEntryClose::Ok, true);
  EXPECT_EQ(SzyfrujRozdzial(opRewrite), bwWritten);
  EXPECT_TRUE(KeyRemembered);
  EXPECT_EQ(ui.MessageTexts().back(), KeyRememberedMessage);
  ResetBookFileUnit();
  BookFileName = Book();
  EXPECT_EQ(OtworzKsiazke(), brOpened);
  // Only the two entries made for the save were requested; the reopening asked for no key.
  EXPECT_EQ(keys.Purposes.size(), 2u);
}

// ---- Folder identity -------------------------------------------------------------

TEST_F(BookTest, FolderPathsAreNeverReusedBelowAHigherOne) {
  TSecretString path;
  // The first top-level path in an empty book is "1".
  ASSERT_TRUE(NewFolderPath("", path));
  BFolAdd(path, "a");
  ASSERT_TRUE(NewFolderPath("", path));
  EXPECT_EQ(path.View(), "2");
  BFolAdd(path, "b");
  BookFolders.front().Status = bsRemoved;
  BFolUsun5();
  // With folder 1 removed the next path is still "3", one past the highest path left, so 1 is not
  // handed out again while 2 exists.
  ASSERT_TRUE(NewFolderPath("", path));
  EXPECT_EQ(path.View(), "3");
  ASSERT_TRUE(NewFolderPath("2", path));
  // The first subfolder of 2 is "2\\1".
  EXPECT_EQ(path.View(), "2\\1");
  BFolAdd("2\\x", "bad");
  // Once folder 2 has a child whose last part is not a number, no new path under it can be made.
  EXPECT_FALSE(NewFolderPath("2", path));
}

}  // namespace
