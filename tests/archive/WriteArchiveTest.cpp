/*
 * Tests for the archive writer. Each test builds source files in a temporary folder and scripts
 * the save window, key entry and message answers, then runs WriteArchive and reads the result back
 * through the engine alone: headers, comment, both name block copies and each file's decrypted
 * content. The fixture's SetUp resets the units and installs the handlers, and TearDown removes
 * them again. UpdateTest first writes an archive and opens it for update, so later runs rewrite
 * it. The tests cover new archives in every form, salts, self-decrypting output, drive checks,
 * refusals, source deletion and wiping, updates, failures that must leave the old archive intact,
 * and deleting an archive's volumes.
 */
#include "archive/WriteArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveInfoRequest.h"
#include "archive/DeleteArchive.h"
#include "archive/FileOperation.h"
#include "archive/OpenArchive.h"
#include "archive/Wipe.h"
#include "dialogs/ScriptedInterface.h"
#include "keys/KeyRequest.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/ChooserRules.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Attributes.h"
#include "platform/Files.h"
#include "platform/ProgramPath.h"
#include "tests/archive/WriterTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/mainwindow/FakeMainWindow.h"
#include "tests/platform/TempFolder.h"

namespace {

using Key = std::vector<uint8_t>;

// What an archive holds, read back through the engine alone.
struct TReadBack {
  // Stays -1 when ReadBack never reached OpenVolumeSet. When the result is anything but
  // ohBothGood, ReadBack returns at once and every other field keeps its default.
  int32_t Open = -1;  // OpenVolumeSet's result
  bool Compressed = false;
  bool FullPaths = false;
  int64_t VolumeSize = 0;
  int32_t VolumeCount = 0;
  std::string Comment;
  // Filled from the first name block copy only, so two entries with one name would keep just the
  // last one read.
  std::map<std::string, TNameEntry> Entries;  // by name
  // Holds only file entries; folder entries appear in Entries but never here.
  std::map<std::string, std::string> Files;   // decrypted content by name
};

// Fixture shared by every test here; the handlers it installs in SetUp capture this, so they must
// be removed in TearDown before the fixture dies.
struct WriteArchiveTest : ::testing::Test {
  TTempFolder dir;
  TScriptedInterface ui;
  // Created after ResetKeyRequestUnit in SetUp and destroyed first in TearDown, before the
  // handlers are cleared.
  std::unique_ptr<TScriptedKeyEntry> scriptedKeys;  // installed after the key unit's reset
  // Each request is pushed before choose edits it, so these record the writer's own values (for
  // example Update and FullPathsEnabled), not the test's answers.
  std::vector<TSaveArchiveRequest> requests;  // as the writer handed them over
  // The user's choices in the save-archive window.
  std::function<void(TSaveArchiveRequest&)> choose;
  // Every TArchiveInfo handed to the info handler, in order; the delete test checks its count and
  // AboutToBeDeleted.
  std::vector<TArchiveInfo> infos;

  // Units are reset before each test because they keep global state such as FileList, WorkKey and
  // the volume sets. The key entry script is made only after the key unit's reset.
  void SetUp() override {
    ResetEngineUnits();
    ResetFolderWalk();
    ResetKeyRequestUnit();
    scriptedKeys = std::make_unique<TScriptedKeyEntry>();
    ResetWipeUnit();
    ResetWriteArchiveUnit();
    ResetSaveArchiveState();
    ReportAfterOperation = false;
    // The work buffer is used both for key handling and for the name block reader in ReadBack; if
    // it cannot be allocated, the test stops here.
    ASSERT_TRUE(AllocateWorkBuffer());
    // With no choose set, the handler returns false, which stands for the user cancelling the save
    // window. Otherwise the test's choices are applied and VolumeSize is derived from
    // VolumeSizeMB, so tests only ever set the size in MB.
    SetSaveArchiveHandler([this](TSaveArchiveRequest& r) {
      requests.push_back(r);
      if (!choose) return false;
      choose(r);
      r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
      return true;
    });
    SetArchiveInfoHandler([this](const TArchiveInfo& info) { infos.push_back(info); });
    // By default every drive looks roomy, so no space or size question is asked unless a test
    // installs its own drive query.
    SetDriveQuery([](const std::string&) { return RoomyDrive(); });
  }
  // Undoes SetUp; the open-archive unit is reset here too because UpdateTest opens an archive for
  // update.
  void TearDown() override {
    scriptedKeys.reset();
    SetSaveArchiveHandler(nullptr);
    SetArchiveInfoHandler(nullptr);
    ResetWriteArchiveUnit();
    ResetOpenArchiveUnit();
    ResetWipeUnit();
    ResetFolderWalk();
    ResetEngineUnits();
    // Pairs with AllocateWorkBuffer in SetUp.
    FreeWorkBuffer();
  }

  // Creates any missing parent folders first, so nested names such as "case3/src/sub/big.txt"
  // work. Returns the full path of the new file.
  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TTempFolder::Write(path, content);
    return path;
  }
  // A chosen folder (walked by the writer) or a chosen file.
  void Choose(const std::string& path) {
    // A folder is entered with a trailing slash, as stNotWalked and with size -1, so the writer
    // walks it itself. A file is entered as settled with its current size on disk.
    if (FolderExists(path))
      AppendEntry(kindChosenFolder, path + "/", 2, stNotWalked, 0, -1);
    else
      AppendEntry(kindChosenFile, path, 2, stSettled, 0, FileSizeOf(path));
  }
  // The save window accepting name, kind, size and locations.
  void Accept(const std::string& path, double mb = UnsplitVolumeSizeMB, bool fullPaths = true,
              const std::string& comment = "", bool selfDecrypting = false) {
    // Captures by value, so the choices outlive the call. The handler in SetUp then derives
    // VolumeSize from mb.
    choose = [=](TSaveArchiveRequest& r) {
      r.ArchivePath = path;
      r.VolumeSizeMB = mb;
      r.FullPaths = fullPaths;
      r.Comment = comment;
      r.SelfDecrypting = selfDecrypting;
    };
  }
  // Scripts one entry closed for decryption and requests the open-archive key. It then copies the
  // derived key out of WorkKey and zeroes WorkKey, so the next write or read starts from a cleared
  // key.
  Key KeyOf(const std::string& text) {
    scriptedKeys->Enter({text}, TKeyEntryClose::OpenForDecryption);
    EXPECT_TRUE(RequestKey(KeyTagOpenArchive).Accepted);
    Key k(WorkKey, WorkKey + KeyLength);
    std::memset(WorkKey, 0, KeyLength);
    return k;
  }
  // A new archive under key text; the key is typed twice.
  TArchiveWriteOutcome WriteNew(const std::string& keyText, bool compress = false, int32_t wipeRounds = -1) {
    scriptedKeys->Enter({keyText});
    scriptedKeys->Enter({keyText});
    TArchiveWriteJob job;
    job.Compress = compress;
    // A value of -1 asks neither question. The tests use 0 to get the delete question and 1 to get
    // the wipe question with one round.
    job.WipeRounds = wipeRounds;
    return WriteArchive(job);
  }

  // Loads the key into WorkKey and sets ReadSelfDecrypting before opening volume set 0, because
  // OpenVolumeSet reads both settings. On any open result but ohBothGood, only Open is filled.
  TReadBack ReadBack(const std::string& path, const Key& key, bool selfDecrypting = false) {
    TReadBack rb;
    std::memcpy(WorkKey, key.data(), KeyLength);
    ReadSelfDecrypting = selfDecrypting;
    rb.Open = OpenVolumeSet(0, path);
    if (rb.Open != ohBothGood) return rb;
    rb.Compressed = ArchiveCompressed;
    rb.FullPaths = ArchiveFullPaths;
    rb.VolumeSize = VolumeSets[0].VolumeSize;
    rb.VolumeCount = VolumeSets[0].VolumeCount;
    // e is the size in bytes of one name block copy, worked out from the set's total size and
    // NameBlockPos. It also fixes where the second copy starts.
    const int64_t e = NameBlockEntryBytes(VolumeSetSize(0), NameBlockPos);
    EXPECT_GE(e, 0);
    // The comment block is read only when its length, derived from NameBlockPos and CommentPos, is
    // positive. An empty comment leaves rb.Comment empty.
    if (const int64_t n = CommentLength(NameBlockPos, CommentPos); n > 0) {
      EXPECT_EQ(SeekVolumeSet(0, false, CommentPos), 0);
      EXPECT_EQ(ReadCommentBlock(0, n, rb.Comment), 0);
    }
    // Both name block copies are parsed. Copy c starts at NameBlockPos + c*(e + BlockFrameSize),
    // so the second one follows the first copy and its frame. Each copy must start with an entry,
    // run to nrEnd and report nrEntry from Finish.
    std::vector<TNameEntry> copies[2];
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(SeekVolumeSet(0, false, NameBlockPos + c * (e + BlockFrameSize)), 0);
      TNameBlockReader reader(0, WorkBuffer, e);
      EXPECT_EQ(reader.Begin(), nrEntry);
      TNameEntry entry;
      int32_t r;
      while ((r = reader.Next(entry)) == nrEntry) copies[c].push_back(entry);
      EXPECT_EQ(r, nrEnd);
      EXPECT_EQ(reader.Finish(), nrEntry) << "copy " << c + 1;
    }
    EXPECT_EQ(copies[0].size(), copies[1].size());
    // Decrypting compressed units needs the packet buffer; FreePacketBuffer below runs in both
    // cases.
    if (rb.Compressed) { EXPECT_TRUE(AllocatePacketBuffer()); }
    const std::string out = dir / "readback.tmp";
    // Contents are fetched for the first copy's entries, seeking to each entry's Position in turn.
    for (const TNameEntry& entry : copies[0]) {
      rb.Entries[entry.Name] = entry;
      EXPECT_EQ(SeekVolumeSet(0, false, entry.Position), 0) << entry.Name;
      // A folder's unit holds no content, but its sealed block is still read, so a damaged folder
      // unit fails the test.
      if (entry.Kind == kindChosenFolder || entry.Kind == kindFoundFolder) {
        EXPECT_EQ(ReadSealedBlock(0), 0) << entry.Name;
        continue;
      }
      // Each file is decrypted into the same temporary file, which ofCreate makes anew, and is
      // then read back into a string.
      TFile f = OpenFile(out, ofCreate);
      EXPECT_EQ(DecryptVolumesToFile(0, f, entry.Size), 0) << entry.Name;
      f.Close();
      rb.Files[entry.Name] = TTempFolder::Read(out);
    }
    // Closes the set and wipes the key, so the fixture leaves no key behind for the next call.
    CloseVolumeSet(0, false);
    FreePacketBuffer();
    std::memset(WorkKey, 0, KeyLength);
    return rb;
  }

  // Looks the path up in FileList by exact string match and returns nullptr when it is not there.
  TFileListEntry* Entry(const std::string& path) {
    for (TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (e->Path == path) return e;
    return nullptr;
  }
  // rfind with position 0 matches only at the start, so this is a prefix test.
  bool AnyMessageStartsWith(const std::string& prefix) const {
    for (const auto& m : ui.Messages)
      if (m.Text.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// --- New archives -------------------------------------------------------------

TEST_F(WriteArchiveTest, NewArchivesReadBackInEveryForm) {
  // One row per combination of compression, splitting, full paths and comment.
  struct Row {
    bool compress, split, fullPaths;
    std::string comment;
  };
  std::vector<Row> rows;
  // The four flags come from the bits of i. For example, i = 13 (binary 1101) gives compressed,
  // unsplit, full paths and a comment.
  for (int i = 0; i < 16; ++i) rows.push_back({bool(i & 1), bool(i & 2), bool(i & 4), i & 8 ? "line 1\r\nline 2" : ""});
  const std::string big = Pattern(70000, 1, true);   // three zlib pieces
  const std::string noise = Pattern(40000, 2, false);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(i);
    // Each row writes into its own subfolder, and ResetFileListUnit clears the previous row's
    // choices, so the rows do not see each other's files.
    const std::string base = "case" + std::to_string(i);
    Make(base + "/src/a.txt", "alpha");
    Make(base + "/src/sub/big.txt", big);
    Make(base + "/src/empty", "");
    Make(base + "/lone.bin", noise);
    ResetFileListUnit();
    Choose(dir / (base + "/src"));
    Choose(dir / (base + "/lone.bin"));
    const std::string archive = dir / (base + "/out.zlka");
    // 0.03 MB gives volumes of 30000 bytes, which the split check below expects.
    Accept(archive, row.split ? 0.03 : UnsplitVolumeSizeMB, row.fullPaths, row.comment);

    const TArchiveWriteOutcome out = WriteNew("k-" + base, row.compress);
    ASSERT_TRUE(out.Completed);
    EXPECT_EQ(out.ErrorState, weNone);
    EXPECT_EQ(out.ArchivePath, archive);
    EXPECT_FALSE(out.KeepList);

    const TReadBack rb = ReadBack(archive, KeyOf("k-" + base));
    ASSERT_EQ(rb.Open, ohBothGood);
    EXPECT_EQ(rb.Compressed, row.compress);
    EXPECT_EQ(rb.FullPaths, row.fullPaths);
    EXPECT_EQ(rb.Comment, row.comment);
    EXPECT_EQ(rb.VolumeCount, out.VolumeCount);
    // Without full paths, chosen items are named by their order of choice: the folder chosen first
    // becomes ?1/ and the lone file becomes ?2/.
    const std::string root = row.fullPaths ? dir / (base + "/") : "?1/";
    const std::string lone = row.fullPaths ? dir / (base + "/lone.bin") : "?2/lone.bin";
    // A folder's size is the sum of the files beneath it. The chosen folder has 5 (a.txt) + 70000
    // (big.txt) + 0 (empty) = 70005, and the found sub folder has 70000.
    const std::map<std::string, std::pair<uint8_t, int64_t>> expected = {
        {root + "src/", {kindChosenFolder, 70005}},      {root + "src/sub/", {kindFoundFolder, 70000}},
        {root + "src/a.txt", {kindFoundFile, 5}},        {root + "src/sub/big.txt", {kindFoundFile, 70000}},
        {root + "src/empty", {kindFoundFile, 0}},        {lone, {kindChosenFile, 40000}}};
    ASSERT_EQ(rb.Entries.size(), expected.size());
    for (const auto& [name, ks] : expected) {
      ASSERT_TRUE(rb.Entries.count(name)) << name;
      EXPECT_EQ(rb.Entries.at(name).Kind, ks.first) << name;
      EXPECT_EQ(rb.Entries.at(name).Size, ks.second) << name;
    }
    EXPECT_EQ(rb.Files.at(root + "src/sub/big.txt"), big);
    EXPECT_EQ(rb.Files.at(root + "src/a.txt"), "alpha");
    EXPECT_EQ(rb.Files.at(root + "src/empty"), "");
    EXPECT_EQ(rb.Files.at(lone), noise);
    // Split: every volume but the last is full; all are read-only.
    if (row.split) {
      ASSERT_GT(out.VolumeCount, 1);
      // Every volume but the last is exactly the chosen 30000 bytes.
      for (int32_t k = 0; k + 1 < out.VolumeCount; ++k) EXPECT_EQ(FileSizeOf(VolumeName(archive, k)), 30000);
    } else {
      EXPECT_EQ(out.VolumeCount, 1);
    }
    // Every volume written is left read-only, so later tests clear that attribute before they
    // remove or rewrite an archive.
    for (int32_t k = 0; k < out.VolumeCount; ++k) EXPECT_EQ(GetFileAttributes(VolumeName(archive, k)) & faReadOnly, faReadOnly);
    // No file exists under the next volume name, so the count reported in the outcome is exact.
    EXPECT_FALSE(FileExists(VolumeName(archive, out.VolumeCount)));
    // A wrong key makes the check fail on both header copies.
    EXPECT_EQ(ReadBack(archive, KeyOf("wrong")).Open, ohBothFailMac);
  }
  // Every question the runs asked was answered by the script.
  EXPECT_EQ(ui.Unanswered, 0);
}

// A plain archive's files are encrypted side by side under salts drawn from
// a source seeded with the run's vector; the units written one after another
// (a folder's) go on from past that seed. The seed keys the stream the stored
// salts come from, so it is never stored itself, and no salt is stored twice.
TEST_F(WriteArchiveTest, NoSaltRepeatsAndTheSeedOfTheSaltsIsNeverStored) {
  // A fixed clock reading makes the run's vector known to the test. MakeInitVector then fills
  // IvBuffer, and its bytes are kept as the seed to search for.
  SetInitVectorClock([] { return TClockReading{4242, 2025, 3, 4, 5, 6, 7, 8}; });
  MakeInitVector();  // the run's vector, as the run makes it
  const std::string seed(reinterpret_cast<const char*>(IvBuffer), IvLength);
  Make("src/a.txt", "alpha");
  Make("src/sub/b.bin", Pattern(70000, 3, false));
  Make("src/empty", "");
  Choose(dir / "src");
  const std::string archive = dir / "s.zlka";
  Accept(archive, UnsplitVolumeSizeMB, true, "a comment");
  ASSERT_TRUE(WriteNew("k").Completed);
  // Put back, so later runs make their vectors from the real clock.
  SetInitVectorClock(nullptr);

  const std::string bytes = TTempFolder::Read(archive);
  // The seed's bytes occur nowhere in the archive file.
  EXPECT_EQ(bytes.find(seed), std::string::npos);
  const Key key = KeyOf("k");
  const TReadBack rb = ReadBack(archive, key);
  // Five entries: src/, src/sub/, a.txt, sub/b.bin and empty.
  ASSERT_EQ(rb.Entries.size(), 5u);
  // Both header copies, every item's unit, the comment and both name block copies.
  std::vector<int64_t> at = {0, ArchiveHeaderSize};
  for (const auto& [name, entry] : rb.Entries) at.push_back(entry.Position);
  std::memcpy(WorkKey, key.data(), KeyLength);
  // Opened again only so that CommentPos and NameBlockPos are set for this archive; nothing is
  // read.
  ASSERT_EQ(OpenVolumeSet(0, archive), ohBothGood);
  CloseVolumeSet(0, false);
  at.push_back(CommentPos);
  at.push_back(NameBlockPos);
  // The second name block copy starts one copy plus one frame past the first.
  at.push_back(NameBlockPos + NameBlockEntryBytes(static_cast<int64_t>(bytes.size()), NameBlockPos) + BlockFrameSize);
  std::set<std::string> salts;
  // The first IvLength bytes at each offset are the stored salt. If the set is as large as the
  // list of 10 offsets, no two salts are equal.
  for (const int64_t p : at) salts.insert(bytes.substr(static_cast<size_t>(p), IvLength));
  EXPECT_EQ(salts.size(), at.size());
}

// A self-decrypting archive starts with the program's stub block, so it cannot be written until
// StubOffset is known.
TEST_F(WriteArchiveTest, SelfDecryptingArchiveFollowsTheStubBlockAndNeedsOne) {
  const std::string src = Make("a.txt", "payload");
  const std::string exe = dir / "arch.exe";
  Choose(src);
  Accept(exe, 0.8, true, "", true);
  // StubOffset is still at its reset value here, so the write is refused and no file is left under
  // the exe's name.
  ASSERT_FALSE(WriteNew("k").Completed) << "no stub block known";
  EXPECT_FALSE(FileExists(exe));
  EXPECT_TRUE(AnyMessageStartsWith("The self-decrypting part of the program is missing"));

  StubOffset = 0;  // the test program's first bytes stand in for the stub block
  ASSERT_TRUE(WriteNew("k").Completed);
  const std::string file = TTempFolder::Read(exe);
  // The file must hold more than the stub block and the reserved header space, so something
  // follows the stub.
  ASSERT_GT(file.size(), size_t(StubBlockSize + HeaderReserveSize));
  // The first StubBlockSize bytes are the program's own first bytes, copied from its file.
  EXPECT_EQ(file.substr(0, StubBlockSize), TTempFolder::Read(ProgramFilePath()).substr(0, StubBlockSize));
  // Read with ReadSelfDecrypting set, so the engine looks for the archive after the stub.
  const TReadBack rb = ReadBack(exe, KeyOf("k"), true);
  ASSERT_EQ(rb.Open, ohBothGood);
  EXPECT_EQ(rb.Files.at(src), "payload");
}

// A new archive whose file cannot be written (a full disk) leaves nothing
// under its name, however much of the file was made.
TEST_F(WriteArchiveTest, ArchiveThatCannotBeCreatedLeavesNoFile) {
  // firstFailingWrite counts write calls. With >= in the hook, that write and every later one fail
  // with ENOSPC, as on a full disk.
  struct Row {
    const char* what;
    bool selfDecrypting;
    int firstFailingWrite;
  };
  const Row rows[] = {{"standard, first write", false, 1},
                      {"self-decrypting, first write", true, 1},
                      {"self-decrypting, after the stub block's first part", true, 2}};
  // Set once for all rows, so the self-decrypting rows get as far as writing.
  StubOffset = 0;  // the test program's first bytes stand in for the stub block
  const std::string src = Make("a.txt", "payload");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Messages and choices are cleared per row, because the test compares the full message list.
    ui.Messages.clear();
    ResetFileListUnit();
    Choose(src);
    const std::string target = dir / (r.selfDecrypting ? "arch.exe" : "arch.zlka");
    Accept(target, r.selfDecrypting ? 0.8 : UnsplitVolumeSizeMB, true, "", r.selfDecrypting);
    int writes = 0;
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      return call == TFileCall::Write && ++writes >= r.firstFailingWrite ? ENOSPC : 0;
    });
    const TArchiveWriteOutcome out = WriteNew("k");
    SetFileFaultHook(nullptr);
    EXPECT_FALSE(out.Completed);
    EXPECT_EQ(out.ErrorState, weNothingWritten);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Error in creating archive file " + target + ". Encryption cannot proceed"});
    // Afterwards the folder holds only the source, so neither a partial archive nor a partial exe
    // is left.
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.txt"});
  }
}

// The size check counts a compressed file at the size zlib may grow it to.
TEST_F(WriteArchiveTest, RequiredSpaceCoversIncompressibleDataInCompressedForm) {
  // 300000 bytes of data that zlib cannot shrink.
  const std::string noise = Pattern(300000, 3, false);
  Choose(Make("noise.bin", noise));
  Choose(Make("empty", ""));
  // The same margin is taken off both estimates, so only their difference in data size is
  // compared.
  const int64_t margin = 50000;
  const int64_t plain = RequiredArchiveSpace(false, false, false) - margin;  // exact for an uncompressed archive
  const int64_t required = RequiredArchiveSpace(true, false, false) - margin;
  Accept(dir / "n.zlka");
  ASSERT_TRUE(WriteNew("k", true).Completed);
  const int64_t actual = FileSizeOf(dir / "n.zlka");
  // The compressed archive is larger than the exact plain size, so zlib grew the data, and the
  // compressed estimate still covers it.
  EXPECT_GT(actual, plain) << "compression made the data grow";
  EXPECT_LE(actual, required);
  EXPECT_GE(WorstCaseUnitSize(0, true), 80);
  // A plain unit of 10 bytes is counted as 54, which is 44 bytes over its content.
  EXPECT_EQ(WorstCaseUnitSize(10, false), 54);
}

TEST_F(WriteArchiveTest, DriveChecksAskBeforeWritingAndRefusalWritesNothing) {
  // limit is the file system's largest file size (-1 for none) and freeSpace the free bytes (-1
  // when unused). answers are the scripted replies and firstMessage is the prefix the first
  // message must have.
  struct Row {
    const char* name;
    int64_t limit, freeSpace;
    bool removable;
    double mb;
    std::vector<int32_t> answers;
    const char* firstMessage;  // nullptr: no question
    bool written;
  };
  // With a 1000-byte limit, the unsplit archive is too large for the drive, while 0.0009 MB
  // volumes fit and ask nothing. The removable row with low space still writes, and its first
  // message is the report that the archive was created.
  const std::vector<Row> rows = {
      {"fat refused", 1000, -1, false, UnsplitVolumeSizeMB, {mbBreak}, "On drive /media/stick: a file larger than 1.00 KB", false},
      {"fat ignored twice", 1000, -1, false, UnsplitVolumeSizeMB, {mbIgnore, mbIgnore}, "On drive /media/stick: a file larger", true},
      {"fat, small volumes", 1000, -1, false, 0.0009, {}, nullptr, true},
      {"no space", -1, 1000, false, UnsplitVolumeSizeMB, {mbIgnore, mbBreak}, "Not enough free space on drive /media/stick:. To create archive", false},
      {"low space", -1, 10000000, false, UnsplitVolumeSizeMB, {mbOK}, "Not enough free space on drive /media/stick:. After creating archive only", false},
      {"little space", -1, 40000000, false, UnsplitVolumeSizeMB, {mbIgnore}, "Little free space on drive /media/stick:", true},
      {"removable, low space", -1, 10000000, true, UnsplitVolumeSizeMB, {mbOK}, "Created archive", true},
      {"plenty", -1, int64_t{1} << 40, false, UnsplitVolumeSizeMB, {}, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui.Messages.clear();
    ResetFileListUnit();
    const std::string archive = dir / (std::string(row.name) + ".zlka");
    Choose(Make("src.txt", "some text"));
    // Captures row and archive by reference; both live for the whole loop iteration in which the
    // write runs.
    choose = [&](TSaveArchiveRequest& r) {
      r.ArchivePath = archive;
      r.VolumeSizeMB = row.mb;
      r.MountPoint = "/media/stick";
      // A row with a limit looks like a FAT32 drive; every other row looks like EXT4, with no
      // limit.
      r.FileSystem = row.limit >= 0 ? "FAT32" : "EXT4";
      r.FileSizeLimit = row.limit;
    };
    // Overrides the default roomy drive for this row only. The next row installs its own query.
    SetDriveQuery([&](const std::string&) {
      TDriveLines d;
      d.MountPoint = "/media/stick";
      d.FreeSpace = row.freeSpace;
      d.Removable = row.removable;
      return d;
    });
    // Starts from an empty script and then queues the row's answers in order.
    ui.Answer({});
    for (int32_t a : row.answers) ui.Answers.push_back(a);
    const TArchiveWriteOutcome out = WriteNew("k");
    EXPECT_EQ(out.Completed, row.written);
    EXPECT_EQ(FileExists(archive), row.written);
    // A refused run reports that nothing was written and keeps the chosen list for another try.
    if (!row.written) {
      EXPECT_EQ(out.ErrorState, weNothingWritten);
      EXPECT_TRUE(out.KeepList);
    }
    if (row.firstMessage) {
      ASSERT_FALSE(ui.Messages.empty());
      EXPECT_EQ(ui.Messages[0].Text.rfind(row.firstMessage, 0), 0u) << ui.Messages[0].Text;
    } else {
      EXPECT_TRUE(ui.Messages.empty()) << ui.Messages[0].Text;
    }
  }
}

// An archive is never created over a file the run reads.
TEST_F(WriteArchiveTest, ArchiveOverASourceFileIsRefused) {
  // Two sources whose names look like archive names, plus a hard link to the first one.
  const std::string src = Make("data.zlka", "source one");
  const std::string second = Make("arch.zlka1", "source two");
  const std::string linked = dir / "link.zlka";
  ASSERT_EQ(::link(src.c_str(), linked.c_str()), 0);
  struct Row {
    std::string target, named;
  };
  // The rows are: the target is a source itself; the target is a hard link to it, which the
  // message still names as src; and arch.zlka, which the refusal ties to the second source
  // arch.zlka1.
  for (const Row& row : std::vector<Row>{{src, src}, {linked, src}, {dir / "arch.zlka", second}}) {
    SCOPED_TRACE(row.target);
    ui.Messages.clear();
    ResetFileListUnit();
    Choose(src);
    Choose(second);
    Accept(row.target);
    const TArchiveWriteOutcome out = WriteNew("k");
    EXPECT_FALSE(out.Completed);
    EXPECT_EQ(out.ErrorState, weNothingWritten);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Archive " + row.target + " cannot be created because it would replace file " +
                                       row.named + ", which this operation reads. Choose another name for the archive");
    // Both sources keep their content in every row.
    EXPECT_EQ(TTempFolder::Read(src), "source one");
    EXPECT_EQ(TTempFolder::Read(second), "source two");
  }
  EXPECT_FALSE(FileExists(dir / "arch.zlka"));
}

TEST_F(WriteArchiveTest, SourcesAreDeletedOnlyAfterAVerifiedArchiveAndAYes) {
  // The run is repeated with a failing test-open, with a failing closing sync, and with no fault.
  // Sources may go only in the last case.
  enum Fault { testOpenFails, syncFails, none };
  for (int fault = testOpenFails; fault <= none; ++fault) {
    SCOPED_TRACE(fault);
    const bool testOpenFailed = fault == testOpenFails;
    const bool kept = fault != none;
    ui.Messages.clear();
    ResetFileListUnit();
    const std::string folder = dir / "tree";
    const std::string target = dir / ("t" + std::to_string(fault) + ".zlka");
    Make("tree/x/a.txt", "a");
    Make("tree/b.txt", "b");
    Choose(folder);
    Accept(target);
    // A test-open hook that returns 1 makes the test-open of the new archive fail; nullptr puts
    // back the normal check.
    SetArchiveTestOpen(testOpenFailed ? TArchiveTestOpen([](const std::string&, bool) { return 1; }) : nullptr);
    // The archive's last bytes may not reach the disk (its closing sync is
    // the run's first): it stands in for nothing.
    int syncs = 0;
    // Only the first Sync fails with EIO. For this unsplit archive, that is the sync that closes
    // it.
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      return fault == syncFails && call == TFileCall::Sync && ++syncs == 1 ? EIO : 0;
    });
    // The first answer agrees to delete the sources after encryption. Each fault then scripts its
    // own replies.
    ui.Answer({mbYes});                              // delete after encryption?
    if (fault == testOpenFails) ui.Answers.push_back(mbOK);   // the failed archive will be deleted
    if (fault == syncFails) ui.Answer({mbOK, mbOK, mbOK});  // closing failed; finished with errors; nothing deleted
    if (fault == none) ui.Answers.push_back(mbYes);   // encrypted files will be deleted
    // WipeRounds 0 asks to delete the sources, not wipe them.
    const TArchiveWriteOutcome out = WriteNew("k", false, 0);
    SetFileFaultHook(nullptr);
    // A failed test-open deletes the new archive and counts as not completed. A failed closing
    // sync keeps the archive but deletes no source.
    EXPECT_EQ(out.Completed, !testOpenFailed);
    EXPECT_EQ(FileExists(target), !testOpenFailed);
    EXPECT_EQ(FolderExists(folder), kept);
    EXPECT_EQ(FileExists(dir / "tree/x/a.txt"), kept);
    if (fault == testOpenFails) {
      EXPECT_EQ(out.ErrorState, weTestOpenFailed);
      EXPECT_EQ(ui.MessageTexts().back(), "Errors in test-open of archive " + target + ". The archive will be deleted");
    } else if (fault == syncFails) {
      EXPECT_TRUE(AnyMessageStartsWith("Error in closing created archive " + target));
      EXPECT_EQ(ui.MessageTexts().back(), "Archive " + target +
                                              " could not be confirmed to be stored on disk. No source file was "
                                              "deleted or wiped");
      // The sync fault stops the run before any source is deleted or wiped.
      EXPECT_EQ(out.StopState, wsWipeNotDone);
    } else {
      EXPECT_EQ(ui.MessageTexts()[1], "Encrypted files will be DELETED. Continue?");
    }
    // When the sources are kept, the final confirmation to delete them is never asked.
    for (const auto& m : ui.Messages) {
      if (kept) {
        EXPECT_EQ(m.Text.find("will be DELETED. Continue?"), std::string::npos) << m.Text;
      }
    }
    EXPECT_EQ(ui.Unanswered, 0);
  }
}

// Bytes appended to a source after it was read are not in the archive: the
// source is then neither wiped nor deleted, and the run says so. Compressed,
// small files are read ahead on other threads, before their turn.
TEST_F(WriteArchiveTest, ASourceThatChangedAfterItWasReadIsNotWiped) {
  // Plain and compressed runs both check that a source is compared after it has been read.
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    const std::string grows = Make("grows.txt", "archived part");
    const std::string stays = Make("stays.txt", "unchanged");
    ResetFileListUnit();
    Choose(grows);
    Choose(stays);
    Accept(dir / "g.zlka");
    // With several compression threads, small files may be read ahead of their turn, before the
    // progress reaches them.
    CompressionThreads = 4;
    ui.Messages.clear();
    // Runs while messages are processed. Once the caption shows stays.txt and grows.txt is still
    // its 13 original bytes, text is appended to grows.txt, so the file changes after it was read.
    ui.OnProcessMessages = [&] {
      if (!ui.Progress.empty() && ui.Progress.back() == "caption:" + stays && FileSizeOf(grows) == 13)
        TTempFolder::Write(grows, "archived part, then more written while the archive was made");
    };
    ui.Answer({mbYes, mbYes});  // wipe after encrypting? encrypted files will be wiped
    // One wipe round: the wipe question and the wipe confirmation are both scripted as Yes.
    const TArchiveWriteOutcome out = WriteNew("k", compress, 1);
    ui.OnProcessMessages = nullptr;
    EXPECT_TRUE(out.Completed);
    EXPECT_EQ(TTempFolder::Read(grows), "archived part, then more written while the archive was made");
    // The unchanged source was wiped, while the changed one kept its new content.
    EXPECT_FALSE(FileExists(stays));
    const TReadBack rb = ReadBack(dir / "g.zlka", KeyOf("k"));
    // The archive holds only the 13 bytes read before the file grew.
    EXPECT_EQ(rb.Files.at(grows), "archived part");
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{"Are you sure to WIPE selected files unrecoverably after they are encrypted? "
                                        "Number of wipe rounds: 1",
                                        "Encrypted files will be WIPED. Continue?",
                                        "File " + grows + " changed after it was read. The file was not wiped and not "
                                        "deleted",
                                        "Wiping files proceeded with errors but was finished"}));
    // The archive is read-only, so the attribute is cleared before removal; the next iteration
    // then writes g.zlka again.
    ClearReadOnlyAttribute(dir / "g.zlka");
    std::filesystem::remove(dir / "g.zlka");
  }
}

// Sources are read as the walk saw them: once the archive is being written,
// another local user who can write the chosen folder swaps a folder in it for
// a link to a folder elsewhere; what lies there never goes into the archive.
TEST_F(WriteArchiveTest, ALinkSwappedInAfterTheWalkIsNotFollowed) {
  const std::string a = Make("top/q/a.txt", "inside");
  Make("top/r/c/x.txt", "inside too");
  const std::string outside = Make("elsewhere/c/x.txt", "outside");
  Choose(dir / "top");
  Accept(dir / "s.zlka");
  bool swapped = false;
  // On the first file call that names the archive, after the walk is done, top/r is moved aside
  // and a link to elsewhere is put in its place. It runs only once.
  SetFileFaultHook([&](TFileCall, const std::string& name) {
    if (!swapped && name.find("s.zlka") != std::string::npos) {
      std::filesystem::rename(dir / "top/r", dir / "top/r.orig");
      std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "top/r");
      swapped = true;
    }
    return 0;
  });
  // Wipe after encrypting; skip the file that cannot be reached; the finish
  // with errors; wipe what was encrypted.
  ui.Answer({mbYes, mbYes, mbOK, mbYes});
  const TArchiveWriteOutcome out = WriteNew("k", false, 1);
  SetFileFaultHook(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(out.Completed);
  const TReadBack rb = ReadBack(dir / "s.zlka", KeyOf("k"));
  EXPECT_EQ(rb.Files.at(a), "inside");
  // Nothing under top/r reached the archive. The outside file is untouched, and the original
  // folder, moved aside, keeps its file.
  EXPECT_EQ(rb.Files.count(dir / "top/r/c/x.txt"), 0u);
  EXPECT_EQ(TTempFolder::Read(outside), "outside");
  EXPECT_EQ(TTempFolder::Read(dir / "top/r.orig/c/x.txt"), "inside too");
  // The file that was archived was wiped.
  EXPECT_FALSE(FileExists(a));
  ASSERT_GE(ui.MessageTexts().size(), 2u);
  // Opening through the swapped link fails with the ELOOP reason, so the writer did not follow it.
  EXPECT_EQ(ui.MessageTexts()[1], "No access in opening file " + dir / "top/r/c/x.txt" + ReasonText(ELOOP) +
                                      ". Skip this file?");
}

// --- Updates ------------------------------------------------------------------

struct UpdateTest : WriteArchiveTest {
  // archive is the path of the archive under update; a, b and c are the sources in folder d.
  // before and beforeBytes hold the archive's contents and its first volume's bytes from before
  // the update.
  std::string archive, a, b, c;
  Key oldKey;
  TReadBack before;
  std::string beforeBytes;

  // Writes folder d into u.zlka under "old key" and records what it holds. It then opens the
  // archive for update as the open command does: with the old key in WorkKey, which is zeroed
  // again afterwards. The file list must then hold one entry per archived entry.
  void Build(bool compress, bool fullPaths = true) {
    archive = dir / "u.zlka";
    a = Make("d/a.txt", "version 1 of a");
    b = Make("d/b.txt", Pattern(50000, 4, true));
    c = Make("d/c.txt", "c");
    ResetFileListUnit();
    Choose(dir / "d");
    // 0.02 MB volumes, so the archive can span several volume files; cleanups below clear several
    // volume names.
    Accept(archive, 0.02, fullPaths);
    ASSERT_TRUE(WriteNew("old key", compress).Completed);
    oldKey = KeyOf("old key");
    before = ReadBack(archive, oldKey);
    ASSERT_EQ(before.Open, ohBothGood);
    beforeBytes = TTempFolder::Read(archive);
    // Opened for update the way the open command does it.
    ResetOpenArchiveUnit();
    OpenArchive.Path = archive;
    std::memcpy(WorkKey, oldKey.data(), KeyLength);
    ASSERT_EQ(OpenArchiveHeader(orInteractive, OpenArchive), oaOpened);
    std::memset(WorkKey, 0, KeyLength);
    ASSERT_EQ(FileListCount(), before.Entries.size());
    ui.Messages.clear();
  }
  // TakeOpenArchive moves the opened archive's state and the old key into the job. ChangeKey
  // decides whether a new key is asked for.
  TArchiveWriteJob Job(bool changeKey) {
    TArchiveWriteJob job;
    TakeOpenArchive(job, OpenArchive, oldKey.data());
    job.ChangeKey = changeKey;
    return job;
  }
};

TEST_F(UpdateTest, KeepOverwriteAddAndRemoveUnderTheSameOrANewKey) {
  enum Op { keep, overwrite, add, remove };
  // Four operations, each under the same key and under a new key: eight runs in all.
  for (int op = keep; op <= remove; ++op)
    for (bool changeKey : {false, true}) {
      SCOPED_TRACE(std::to_string(op) + (changeKey ? " new key" : " same key"));
      // Overwrite and remove (the odd ops) use a compressed archive; keep and add use a plain one.
      Build(op % 2 == 1);
      std::map<std::string, std::string> expected = before.Files;
      if (op == overwrite) {
        TTempFolder::Write(a, "version 2 of a, longer");
        Entry(a)->Selection = selOverwrite;
        expected[a] = "version 2 of a, longer";
      } else if (op == add) {
        const std::string d = Make("d2.txt", "added");
        AppendEntry(kindChosenFile, d, 2, stSettled, 0, 5);
        expected[d] = "added";
      } else if (op == remove) {
        Entry(b)->Selection = selRemove;
        expected.erase(b);
      }
      // A new key is typed twice, like the key of a new archive.
      if (changeKey) scriptedKeys->Enter({"new key"}), scriptedKeys->Enter({"new key"});
      Accept(archive, 0.02);
      // OK lets the old archive, by then under TemporaryName, be deleted. Both temporary names are
      // checked to be gone.
      ui.Answer({mbOK});  // the archive from before the update will be deleted
      const TArchiveWriteOutcome out = WriteArchive(Job(changeKey));
      ASSERT_TRUE(out.Completed);
      EXPECT_EQ(out.ArchivePath, archive);
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Archive from BEFORE update - " + TemporaryName(archive) +
                                                            " - will be DELETED. If you wish to leave it on disk, press Cancel"});
      EXPECT_FALSE(FileExists(TemporaryName(archive)));
      EXPECT_FALSE(FileExists(UpdateTemporaryName(archive)));
      const TReadBack after = ReadBack(archive, changeKey ? KeyOf("new key") : oldKey);
      ASSERT_EQ(after.Open, ohBothGood);
      EXPECT_EQ(after.Files, expected);
      EXPECT_EQ(after.Compressed, before.Compressed);
      // The folder entry survives whichever operation was made.
      EXPECT_EQ(after.Entries.count(dir / "d/"), 1u);
      if (changeKey) { EXPECT_EQ(ReadBack(archive, oldKey).Open, ohBothFailMac); }
      // The sources are removed and the volumes made writable again, so the next run's Build can
      // write the same names.
      std::filesystem::remove_all(dir / "d");
      std::filesystem::remove(dir / "d2.txt");
      for (int32_t k = 0; k < out.VolumeCount; ++k) ClearReadOnlyAttribute(VolumeName(archive, k));
    }
}

// A file to be overwritten that is gone by the time it is read, the answer
// Skip: the archive keeps its old version.
TEST_F(UpdateTest, AnOverwrittenFileGoneFromDiskAndSkippedKeepsItsOldVersion) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    Build(compress);
    Entry(a)->Selection = selOverwrite;
    // The file marked for overwrite is deleted before the write reads it.
    ASSERT_TRUE(DeleteFile(a));
    Accept(archive, 0.02);
    // The answers: skip the file, the finish with errors, then delete the archive from before.
    ui.Answer({mbYes, mbOK, mbOK});  // skip it; finished with errors; the archive from before goes
    ASSERT_TRUE(WriteArchive(Job(false)).Completed);
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_TRUE(ui.MessageTexts()[0].starts_with("No access in opening file " + a)) << ui.MessageTexts()[0];
    const TReadBack after = ReadBack(archive, oldKey);
    ASSERT_EQ(after.Files.count(a), 1u);
    EXPECT_EQ(after.Files.at(a), "version 1 of a");
    EXPECT_TRUE(after.Files == before.Files);
    std::filesystem::remove_all(dir / "d");
    // Clears up to four volume names whatever the count.
    for (int32_t k = 0; k < 4; ++k) ClearReadOnlyAttribute(VolumeName(archive, k));
  }
}

// The archive being updated named another way is still the same archive:
// the update goes through a temporary archive, not over the one it reads.
TEST_F(UpdateTest, TheArchiveNamedAnotherWayIsUpdatedThroughATemporaryOne) {
  Build(false);
  Entry(a)->Selection = selOverwrite;
  TTempFolder::Write(a, "version 2 of a");
  // "./u.zlka" names the same file as archive; the message still names the temporary name built
  // from archive.
  Accept(dir / "./u.zlka", 0.02);
  ui.Answer({mbOK});  // the archive from before the update will be deleted
  const TArchiveWriteOutcome out = WriteArchive(Job(false));
  ASSERT_TRUE(out.Completed);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Archive from BEFORE update - " + TemporaryName(archive) +
                                                        " - will be DELETED. If you wish to leave it on disk, press Cancel"});
  std::map<std::string, std::string> expected = before.Files;
  expected[a] = "version 2 of a";
  EXPECT_EQ(ReadBack(archive, oldKey).Files, expected);
}

TEST_F(UpdateTest, ConvertingToNumberedNames) {
  Build(false);
  // Only FullPaths is changed; the path and size stay as the writer filled them in.
  choose = [&](TSaveArchiveRequest& r) { r.FullPaths = false; };
  // Cancel keeps the old archive, under its temporary name, which is read back below.
  ui.Answer({mbCancel});  // keep the archive from before the update
  ASSERT_TRUE(WriteArchive(Job(false)).Completed);
  // The writer told the window that this is an update and that full paths can still be switched.
  EXPECT_TRUE(requests.back().Update);
  EXPECT_TRUE(requests.back().FullPathsEnabled);
  const TReadBack after = ReadBack(archive, oldKey);
  EXPECT_FALSE(after.FullPaths);
  EXPECT_EQ(after.Files.at("?1/d/a.txt"), "version 1 of a");
  EXPECT_EQ(after.Entries.count("?1/d/"), 1u);
  EXPECT_EQ(ReadBack(TemporaryName(archive), oldKey).Files, before.Files);
}

// An archive without original locations takes what the chooser adds under
// names of the archive (a new top-level item, into a folder shown, into a
// root folder of the same name), its disk files read from where they are.
TEST_F(UpdateTest, ItemsAddedToAnArchiveWithNumberedNames) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    // Built without full paths, so the existing items are named under ?1.
    Build(compress, false);
    std::map<std::string, std::string> expected = before.Files;
    ASSERT_EQ(expected.count("?1/d/a.txt"), 1u);
    const std::string added = Make("add/new.txt", "new top-level file");
    Make("add/more/m_1", Pattern(40000, 7, true));
    Make("add/more/sub/m_2", "m_2");
    Make("add/other/d/a.txt", "version 2 of a");
    Make("add/other/d/n.txt", "n beside a");
    Make("add/x.txt", "x into ?1/d");
    Make("add/extra/e.txt", Pattern(9000, 8, false));
    // New top-level items take the next numbers, ?2 and ?3. Items added while ?1/d is shown go
    // into it, as does the folder d added from elsewhere, which has the same name as the root
    // ?1/d.
    expected["?2/new.txt"] = "new top-level file";
    expected["?3/more/m_1"] = Pattern(40000, 7, true);
    expected["?3/more/sub/m_2"] = "m_2";
    expected["?1/d/a.txt"] = "version 2 of a";
    expected["?1/d/n.txt"] = "n beside a";
    expected["?1/d/x.txt"] = "x into ?1/d";
    expected["?1/d/extra/e.txt"] = Pattern(9000, 8, false);

    // The fake main window maps the root folder named d to ?1. Shown is set later to add items
    // inside ?1/d.
    TFakeMainWindow main;
    main.Mode = 3;
    main.RootItems[{"d", true}] = "?1";
    auto item = [](const std::string& path) {
      TChosenItem i;
      EXPECT_TRUE(ChosenItemOf(path, i)) << path;
      return i;
    };
    // Only the added a.txt collides with an archived one, so one replace question is asked.
    ui.Answer({mbYes});  // ?1/d/a.txt already exists in archive: replace it
    AddItemsToFileList({item(added), item(dir / "add/more"), item(dir / "add/other/d")});
    main.Shown = "?1/d";
    AddItemsToFileList({item(dir / "add/x.txt"), item(dir / "add/extra")});
    ASSERT_EQ(ui.MessageTexts(), std::vector<std::string>{"File ?1/d/a.txt already exists in archive. Replace it "
                                                          "with new file?"});

    Accept(archive, 0.02, false);
    ui.Answer({mbOK});  // the archive from before the update will be deleted
    const TArchiveWriteOutcome out = WriteArchive(Job(false));
    EXPECT_TRUE(out.Completed);
    EXPECT_EQ(out.ErrorState, weNone);
    // Two messages in all: the replace question and the deletion of the archive from before.
    EXPECT_EQ(ui.MessageTexts().size(), 2u) << ui.MessageTexts().back();
    const TReadBack after = ReadBack(archive, oldKey);
    ASSERT_EQ(after.Open, ohBothGood);
    EXPECT_FALSE(after.FullPaths);
    EXPECT_EQ(after.Compressed, compress);
    std::vector<std::string> names, expectedNames;
    for (const auto& [name, content] : after.Files) names.push_back(name);
    for (const auto& [name, content] : expected) expectedNames.push_back(name);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, content] : expected)
      EXPECT_TRUE(after.Files.count(name) && after.Files.at(name) == content) << name;
    for (const char* folder : {"?1/d/", "?1/d/extra/", "?3/more/", "?3/more/sub/"})
      EXPECT_EQ(after.Entries.count(folder), 1u) << folder;
    for (int32_t k = 0; k < out.VolumeCount; ++k) ClearReadOnlyAttribute(VolumeName(archive, k));
    std::filesystem::remove_all(dir / "d");
    std::filesystem::remove_all(dir / "add");
    ui.Messages.clear();
  }
}

// Whatever fails, the archive being updated keeps its name and its bytes.
TEST_F(UpdateTest, FailuresLeaveTheOriginalArchiveIntact) {
  // Each fault strikes a different step of the update: creating the new archive, writing a unit,
  // its closing sync, renaming the original, a taken temporary name, and the test-open.
  enum Fault { createWrite, unitWrite, closingSync, volumeRename, tildeTaken, testOpen };
  for (int fault = createWrite; fault <= testOpen; ++fault) {
    SCOPED_TRACE(fault);
    Build(false);
    const std::string tilde = TemporaryName(archive);
    const std::string temp = UpdateTemporaryName(archive);
    Entry(a)->Selection = selOverwrite;
    TTempFolder::Write(a, "new a");
    int32_t wipeRounds = -1;
    // The first write of the new archive, or the closing sync of the new
    // archive (unsplit, so that its first sync is the closing one).
    int calls = 0;
    // The hook fails only the first write (createWrite) or the first sync (closingSync) and lets
    // every other call through.
    const TFileCall failing = fault == createWrite ? TFileCall::Write : TFileCall::Sync;
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      return (fault == createWrite || fault == closingSync) && call == failing && ++calls == 1 ? ENOSPC : 0;
    });
    if (fault == createWrite) {
      ui.Answer({mbOK});
    } else if (fault == closingSync) {
      Accept(archive);
      ui.Answer({mbOK, mbOK, mbOK});  // closing failed; finished with errors; the original was kept
    } else if (fault == unitWrite) {
      // A folder under the new archive's second volume name stops that volume from being written.
      std::filesystem::create_directories(VolumeName(temp, 1) + "/blocker");
    } else if (fault == volumeRename) {
      // A folder under the temporary name stops the original archive from being renamed.
      std::filesystem::create_directories(tilde + "/blocker");
      ui.Answer({mbYes, mbOK});  // replace what has that name; the rename fails
    } else if (fault == tildeTaken) {
      // A user's file already has the temporary name. No keeps it, so the original cannot be
      // renamed away.
      TTempFolder::Write(tilde, "kept by the user");
      ui.Answer({mbNo, mbOK});
    } else {
      // The test-open always fails. Wipe rounds 0 adds the question about deleting overwritten
      // files.
      SetArchiveTestOpen([](const std::string&, bool) { return 1; });
      wipeRounds = 0;
      ui.Answer({mbYes, mbOK});  // delete overwritten files afterwards; delete the failed archive
    }
    TArchiveWriteJob job = Job(false);
    job.WipeRounds = wipeRounds;
    const TArchiveWriteOutcome out = WriteArchive(job);
    SetFileFaultHook(nullptr);

    // The original's first volume is unchanged byte for byte and still reads back as before.
    EXPECT_EQ(TTempFolder::Read(archive), beforeBytes);
    EXPECT_EQ(ReadBack(archive, oldKey).Files, before.Files);
    EXPECT_EQ(TTempFolder::Read(a), "new a");
    // No run asked to delete anything.
    for (const auto& m : ui.Messages) EXPECT_EQ(m.Text.find("will be DELETED"), std::string::npos) << m.Text;
    // These faults leave no new archive. The others leave the finished update under its temporary
    // name.
    if (fault == createWrite || fault == unitWrite || fault == testOpen) {
      EXPECT_FALSE(out.Completed);
      EXPECT_FALSE(FileExists(temp));
    } else {
      // The finished update waits under its temporary name.
      EXPECT_TRUE(out.Completed);
      EXPECT_EQ(out.ArchivePath, temp);
      EXPECT_EQ(ReadBack(temp, oldKey).Files.at(a), "new a");
    }
    if (fault == createWrite) {
      EXPECT_EQ(out.ErrorState, weNothingWritten);
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error in creating archive file " + temp +
                                                            ". Archive update cannot proceed"});
    }
    if (fault == closingSync) {
      EXPECT_TRUE(AnyMessageStartsWith("Error in closing created archive " + temp));
      EXPECT_EQ(ui.MessageTexts().back(), "Archive " + temp + " could not be confirmed to be stored on disk. The "
                                          "original archive " + archive + " was kept");
      // After the sync fault, the original is never renamed to the temporary name.
      EXPECT_FALSE(FileExists(tilde));
    }
    if (fault == tildeTaken) { EXPECT_EQ(TTempFolder::Read(tilde), "kept by the user"); }
    if (fault == unitWrite) { EXPECT_TRUE(AnyMessageStartsWith("No access in writing file " + b)); }
    if (fault == volumeRename) { EXPECT_TRUE(AnyMessageStartsWith("No access in renaming original archive " + archive)); }
    if (fault == unitWrite) { EXPECT_EQ(out.ErrorState, weAborted); }
    if (fault == testOpen) { EXPECT_EQ(out.ErrorState, weTestOpenFailed); }
    if (fault != unitWrite) { EXPECT_EQ(ui.Unanswered, 0); }  // the write fault is broken off by neutral answers
    // Cleared, so the next fault starts counting from zero.
    ui.Unanswered = 0;

    SetArchiveTestOpen(nullptr);
    // Write permission is added back before each name is removed. Errors go into ec because most
    // names do not exist in a given run.
    for (const std::string& p : {archive, tilde, temp, VolumeName(archive, 1), VolumeName(temp, 1),
                                 VolumeName(archive, 2), VolumeName(temp, 2)}) {
      std::error_code ec;
      std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(p, ec);
    }
    std::filesystem::remove_all(dir / "d");
  }
}

// --- Deleting an archive ----------------------------------------------------------

TEST_F(WriteArchiveTest, DeleteRemovesEveryVolumeAndNothingElse) {
  struct Row {
    std::vector<int32_t> answers;
    bool blockVolume;
    int result;
  };
  // The rows are: refused at once; Yes, then Cancel; two Yes answers for a full delete; and two
  // Yes answers with one volume that cannot be removed.
  const std::vector<Row> rows = {{{mbNo}, false, daDeclined},
                                 {{mbYes, mbCancel}, false, daDeclined},
                                 {{mbYes, mbYes, mbOK}, false, daDeleted},
                                 {{mbYes, mbYes, mbOK}, true, daFailed}};
  for (const Row& row : rows) {
    const std::string archive = dir / "three.zlka";
    // Three volumes, plus a file under the fourth volume name and one under the temporary name,
    // neither of which belongs to the archive.
    for (int k = 0; k < 3; ++k) TTempFolder::Write(VolumeName(archive, k), "volume");
    TTempFolder::Write(VolumeName(archive, 3), "not part of the archive");
    TTempFolder::Write(TemporaryName(archive), "unrelated");
    // A folder under volume 1's name cannot be removed as a file, so the deletion fails.
    if (row.blockVolume) {
      std::filesystem::remove(VolumeName(archive, 1));
      std::filesystem::create_directories(VolumeName(archive, 1) + "/x");
    }
    ui.Messages.clear();
    infos.clear();
    ui.Answers.assign(row.answers.begin(), row.answers.end());
    TArchiveInfo info;
    info.Path = archive;
    info.VolumeCount = 3;
    EXPECT_EQ(DeleteArchiveVolumes(info), row.result);
    // Unless declined, the first and third volumes are gone even when volume 1 fails. The files
    // outside the count are always left.
    const bool gone = row.result != daDeclined;
    EXPECT_EQ(FileExists(archive), !gone);
    EXPECT_EQ(FileExists(VolumeName(archive, 2)), !gone);
    EXPECT_TRUE(FileExists(VolumeName(archive, 3)));
    EXPECT_TRUE(FileExists(TemporaryName(archive)));
    // The archive info is shown, marked as about to be deleted, only when the first answer is Yes.
    EXPECT_EQ(infos.size(), row.answers[0] == mbYes ? 1u : 0u);
    if (!infos.empty()) { EXPECT_TRUE(infos[0].AboutToBeDeleted); }
    // The first question defaults to No.
    EXPECT_EQ(ui.Messages[0].DefaultButton, mbNo);
    if (row.result == daDeleted) { EXPECT_EQ(ui.MessageTexts().back(), "Archive was deleted"); }
    if (row.result == daFailed) {
      EXPECT_EQ(ui.MessageTexts().back(), "Errors in deleting files of archive " + archive);
    }
    // Removes the blocking folder so that the next row starts clean.
    std::filesystem::remove_all(VolumeName(archive, 1));
  }
}

}  // namespace
