// Many files at once: separate encryption and decryption, archive writing
// and archive decryption run at 1, 2 and 8 threads must write the same bytes,
// name the same files and show the same messages and progress, also when a
// break, a failed write or a damaged unit stops part of the work. The vector
// clock and the random source are pinned, so every run starts from the same
// vector.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "archive/SeparateFiles.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "engine/StreamDrivers.h"
#include "engine/UnitQueue.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"
#include "platform/SystemRandom.h"
#include "tests/Sweep.h"
#include "tests/archive/FileOpsState.h"
#include "tests/archive/WriterTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;
const std::vector<int32_t> ThreadCounts = {1, 2, 8};
constexpr int64_t MiB = 1 << 20;

TClockReading PinnedClock() { return {4242, 2025, 3, 4, 5, 6, 7, 8}; }
ssize_t PinnedRandom(void* buffer, size_t count, unsigned) {
  std::memset(buffer, 0x3C, count);
  return static_cast<ssize_t>(count);
}

// Empty, one byte, a piece, several blocks, a few MiB, a few pieces, and
// small ones around them; the small set leaves out the large ones.
std::vector<int64_t> Sizes(bool small) {
  std::vector<int64_t> sizes = {0, 1, PieceSize, 700};
  if (small) {
    sizes.push_back(BlockSize + 5);
  } else {
    sizes.push_back(2 * BlockSize + 3);
    sizes.push_back(3 * MiB + 1);
    sizes.push_back(5 * PieceSize + 7);
    for (int i = 0; i < 20; ++i) sizes.push_back(37 * i + 2);
  }
  return sizes;
}

// Every regular file below folder: path from folder, content.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) tree[fs::relative(e.path(), folder).string()] = TTempFolder::Read(e.path().string());
  return tree;
}

// What one run left: its result, what it showed, and what it wrote.
struct TRun {
  int Result = 0;
  std::vector<std::string> Messages;
  std::vector<std::string> Progress;
  std::map<std::string, std::string> Files;
  bool operator==(const TRun&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TRun& r) {
  os << "result " << r.Result << ", " << r.Files.size() << " files, messages:";
  for (const std::string& m : r.Messages) os << "\n  " << m;
  return os;
}

// The scripted user, who may also answer a question by what it says (0:
// the next scripted answer).
class TPlayedInterface : public TScriptedInterface {
public:
  using TPlay = std::function<int32_t(const std::string& text, int32_t buttons)>;
  explicit TPlayedInterface(const TPlay& play) : play_(play) {}
  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override {
    const int32_t answer = play_ ? play_(text, buttons) : 0;
    if (answer) Answers.push_front(answer);
    return TScriptedInterface::MessageDialog(text, buttons, kind);
  }

private:
  const TPlay& play_;
};

// The regular files below folder, hidden ones included.
int64_t FilesBelow(const std::string& folder) {
  int64_t files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator i(folder, ec), end; !ec && i != end; i.increment(ec)) {
    std::error_code kindError;
    files += i->is_regular_file(kindError);
  }
  return files;
}

// The hidden temporary files below folder.
std::vector<std::string> HiddenBelow(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().starts_with(OutputTempPrefix)) hidden.push_back(e.path().string());
  return hidden;
}

// text with the number of every hidden name left out: ".quorvane-N.tmp".
std::string WithoutHiddenNumbers(std::string text) {
  const std::string prefix = OutputTempPrefix;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const size_t digits = at + prefix.size();
    size_t end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > digits && text.compare(end, 4, ".tmp") == 0) text.replace(digits, end - digits, "N");
  }
  return text;
}

// Opens the archive at path with the tests' key, the list holding its items.
bool OpenWithTheKey(const std::string& path) {
  ResetFileListUnit();
  ResetOpenArchiveUnit();
  TScriptedKeyEntry keys;
  keys.Enter({"many files"}, TKeyEntryClose::OpenForDecryption);
  TOpenCommand open;
  open.PresetPath = path;
  return RunOpenCommand(open) == ocOpened;
}

// Flips a bit of the file at path, at.
void Damage(const std::string& path, int64_t at) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  std::string bytes = TTempFolder::Read(path);
  bytes[static_cast<size_t>(at)] ^= 0x20;
  TTempFolder::Write(path, bytes);
}

// A user who gives up at a progress step: the run unwinds.
struct TUserGone {};

class ParallelTest : public ::testing::Test {
protected:
  TFileOpsState state;
  TTempFolder dir;
  uint8_t key[KeyLength] = {};
  // Plays the user at every progress step: a test breaks off here.
  std::function<void()> onStep;
  // Plays the user at every question (see TPlayedInterface).
  TPlayedInterface::TPlay onQuestion;

  void SetUp() override {
    SetInitVectorClock(PinnedClock);
    SetRandomRead(PinnedRandom);
    BeginKeyEntry();
    ASSERT_TRUE(CurrentKeyText.Assign("many files"));
    AccumulateKey();
    EndKeyEntry(true);
    std::memcpy(key, WorkKey, KeyLength);
  }
  void TearDown() override {
    SetInitVectorClock(nullptr);
    SetRandomRead(nullptr);
    ResetWriterUnits();
    SetSaveArchiveHandler(nullptr);
    SetDecryptLocationHandler(nullptr);
    SetUnitAllocationsLeft(-1);
    SetUnitMemoryThreads(-1);
  }

  // The source tree: files of the given sizes in two folders.
  std::string MakeSources(bool small) {
    const std::string src = dir / "src";
    const std::vector<int64_t> sizes = Sizes(small);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string folder = src + (i % 2 ? "/b/" : "/a/");
      fs::create_directories(folder);
      TTempFolder::Write(folder + "f" + std::to_string(i), Pattern(static_cast<size_t>(sizes[i]), unsigned(i), i % 3 == 0));
    }
    return src;
  }

  void ChooseFolder(const std::string& folder) {
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, folder + "/", 2, stNotWalked, 0, -1);
  }
  void ChooseFiles(const std::vector<std::string>& files) {
    ResetFileListUnit();
    for (const std::string& f : files) AppendEntry(kindChosenFile, f, 2, stSettled, 0, FileSizeOf(f));
  }

  // Runs op with threads threads and the answers given; out is the folder
  // whose files the run is judged by.
  TRun Run(int32_t threads, const std::function<int()>& op, const std::string& out,
           std::initializer_list<int32_t> answers = {}) {
    CompressionThreads = threads;
    TPlayedInterface ui(onQuestion);
    ui.Answer(answers);
    ui.OnProcessMessages = [this] {
      if (onStep) onStep();
    };
    ProgressPos = 0;  // a break waits for the run's own progress
    TRun r;
    r.Result = op();
    r.Messages = ui.MessageTexts();
    r.Progress = ui.Progress;
    r.Files = TreeOf(out);
    return r;
  }

  // Separately from a folder (its files in the order of the folder walk,
  // which follows the folder's own order), or for decryption from the files
  // below it chosen one by one in the order of their names, so that runs
  // over the outputs of different runs take the files in the same order.
  int Separate(bool decrypt, const std::string& from, const std::string& to) {
    if (decrypt) {
      ResetFileListUnit();
      for (const auto& [name, content] : TreeOf(from))
        AppendEntry(kindChosenFile, from + "/" + name, 2, stSettled, 0, static_cast<int64_t>(content.size()));
    } else {
      ChooseFolder(from);
    }
    TSeparateJob job;
    job.TargetFolder = to + "/";
    fs::create_directories(to);
    return SeparateListed(decrypt, job);
  }
  // The same of what the list holds, as job says.
  int SeparateListed(bool decrypt, const TSeparateJob& job) {
    std::memcpy(WorkKey, key, KeyLength);
    MakeInitVector();
    return decrypt ? DecryptSeparately(job) : EncryptSeparately(job);
  }

  // A new archive of folder at path (split into volumes of mb megabytes;
  // compressed when compress).
  int WriteNew(const std::string& folder, const std::string& path, double mb, bool compress = false) {
    ChooseFolder(folder);
    return WriteChosen(path, mb, compress);
  }
  // The same of what the list holds.
  int WriteChosen(const std::string& path, double mb, bool compress = false) {
    TScriptedKeyEntry keys;
    keys.Enter({"many files"});
    keys.Enter({"many files"});
    SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
      r.ArchivePath = path;
      r.VolumeSizeMB = mb;
      r.VolumeSize = VolumeSizeBytes(mb);
      return true;
    });
    UseRoomyDrive();
    ReportAfterOperation = false;
    TArchiveWriteJob job;
    job.Compress = compress;
    const TArchiveWriteOutcome o = WriteArchive(job);
    return o.ErrorState * 10 + o.StopState;
  }

  // Opens the archive at path and decrypts every item into to; filesOnly:
  // only its files, their folders made as the files need them.
  int DecryptAll(const std::string& path, const std::string& to, bool filesOnly = false) {
    if (!OpenWithTheKey(path)) return -1;
    uint8_t archiveKey[KeyLength];
    std::memcpy(archiveKey, WorkKey, KeyLength);
    for (TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (!filesOnly || e->Kind == kindChosenFile || e->Kind == kindFoundFile) e->Selection = selDecrypt;
    SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
      r.ToFolder = true;
      r.Folder = to;
      return true;
    });
    return DecryptArchive(OpenArchive, archiveKey).ErrorState;
  }

  // The bytes of every volume file of the archive at path.
  static std::map<std::string, std::string> Volumes(const std::string& path) {
    std::map<std::string, std::string> v;
    for (int32_t k = 0; FileExists(VolumeName(path, k)); ++k) v[std::to_string(k)] = TTempFolder::Read(VolumeName(path, k));
    return v;
  }

  // The progress positions op passes in a run of one thread (out: the
  // folder it writes); a break is asked at each in turn.
  std::vector<int64_t> ProgressSteps(const std::function<int()>& op, const std::string& out) {
    std::vector<int64_t> steps;
    onStep = [&] {
      if (steps.empty() || steps.back() != ProgressPos) steps.push_back(ProgressPos);
    };
    Run(1, op, out);
    onStep = nullptr;
    return steps;
  }
  // From now on the user asks for a break once in a run, when the progress
  // reaches step (again once breakAsked is set back to false).
  bool breakAsked = false;
  void BreakAt(int64_t step) {
    breakAsked = false;
    onStep = [this, step] {
      if (!breakAsked && ProgressPos >= step) CancelRequested = breakAsked = true;
    };
  }

  // files files of size bytes in folder name, encrypted separately below
  // dir/enc and into the archive dir/a.zlka; the folder's path.
  std::string MakeEncryptedFiles(const std::string& name, int files, int64_t size) {
    const std::string src = dir / name;
    fs::create_directories(src);
    for (int i = 0; i < files; ++i)
      TTempFolder::Write(src + "/f" + std::to_string(100 + i), Pattern(static_cast<size_t>(size), unsigned(i), false));
    EXPECT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
    EXPECT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
    return src;
  }
  // Decrypts what MakeEncryptedFiles made of name into out: from the
  // archive, or separately.
  int DecryptMade(bool archive, const std::string& name, const std::string& out) {
    return archive ? DecryptAll(dir / "a.zlka", out) : Separate(true, dir / ("enc/" + name), out);
  }

  // Decryption of what MakeEncryptedFiles made, separately and from the
  // archive, each run by make at every thread count into a folder out, with
  // outputs under hidden names, where the room they take can be seen.
  using TCounts = std::vector<int32_t>;
  void ExpectBothDecryptionsSame(const std::function<TRun(bool archive, int32_t threads, const std::string& out)>& make,
                                 const TCounts& counts = ThreadCounts) {
    SetUnnamedOutputAllowed(false);
    for (const bool archive : {false, true}) {
      SCOPED_TRACE(archive ? "archive" : "separate");
      ExpectSameAtAnyThreadCount(
          [&](int32_t threads, const std::string& run) { return make(archive, threads, run + "/out"); }, counts);
    }
  }

  // Runs make at every thread count, each in a fresh folder of its own
  // (whose name is then taken out of the messages), and expects what the
  // first gave.
  void ExpectSameAtAnyThreadCount(const std::function<TRun(int32_t threads, const std::string& folder)>& make,
                                  const TCounts& counts = ThreadCounts) {
    TRun first;
    for (const int32_t threads : counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const std::string folder = dir / ("run" + std::to_string(++runs));
      fs::create_directories(folder);
      TRun r = make(threads, folder);
      for (std::vector<std::string>* texts : {&r.Messages, &r.Progress})
        for (std::string& t : *texts)
          for (size_t at; (at = t.find(folder)) != std::string::npos;) t.replace(at, folder.size(), "<run>");
      if (threads == counts.front()) first = r;
      else EXPECT_EQ(r, first);
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
  int runs = 0;
};

TEST_F(ParallelTest, SeparateFilesAreTheSameAtAnyThreadCount) {
  const std::string src = MakeSources(false);
  const auto sources = TreeOf(src);
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    const std::string enc = run + "/enc", dec = run + "/dec";
    // One output stands already and is kept (and is then too small to be
    // decrypted); one file is damaged.
    fs::create_directories(enc + "/src/a");
    TTempFolder::Write(enc + "/src/a/f2.zlkc", "kept");
    TRun r = Run(threads, [&] { return Separate(false, src, enc); }, enc, {mbNo});
    EXPECT_EQ(r.Files.size(), sources.size());
    std::string damaged = TTempFolder::Read(enc + "/src/b/f5.zlkc");
    damaged[damaged.size() / 2] ^= 1;
    TTempFolder::Write(enc + "/src/b/f5.zlkc", damaged);
    // One fails its key check (its check bytes damaged), asked about before
    // the files after it are taken.
    std::string unchecked = TTempFolder::Read(enc + "/src/a/f12.zlkc");
    unchecked[IvLength + 1] ^= 1;
    TTempFolder::Write(enc + "/src/a/f12.zlkc", unchecked);
    const TRun back = Run(threads, [&] { return Separate(true, enc + "/src", dec); }, dec, {mbYes, mbYes, mbOK});
    auto expected = sources;
    expected.erase("a/f2");
    expected.erase("a/f12");
    EXPECT_TRUE(!back.Messages.empty() && back.Messages[0].rfind("MAC: Error in file " + enc + "/src/a/f12.zlkc. Wrong key", 0) == 0) << back;
    EXPECT_EQ(back.Files.size(), expected.size()) << back;
    for (const auto& [name, content] : expected) {
      if (name == "b/f5") continue;
      const std::string file = name.substr(2);
      EXPECT_TRUE(back.Files.count(file) && back.Files.at(file) == content) << name;
    }
    r.Messages.insert(r.Messages.end(), back.Messages.begin(), back.Messages.end());
    r.Progress.insert(r.Progress.end(), back.Progress.begin(), back.Progress.end());
    r.Files.insert(back.Files.begin(), back.Files.end());
    return r;
  });
}

TEST_F(ParallelTest, ABreakAtAnyStepOfSeparateFilesLeavesTheSame) {
  const std::string src = MakeSources(true);
  const std::vector<int64_t> steps = ProgressSteps([&] { return Separate(false, src, dir / "all"); }, dir / "all");
  ASSERT_GT(steps.size(), 4u);
  // Encryption breaks at the even steps, decryption at the odd ones.
  for (const size_t k : SweepSteps(steps.size(), 2)) {
    SCOPED_TRACE(testing::Message() << "break at " << steps[k]);
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string out = run + "/out";
      BreakAt(steps[k]);
      return Run(threads, [&] { return Separate(k % 2 == 1, k % 2 ? dir / "all/src" : src, out); }, out, {mbBreak});
    });
  }
}

// The forms of an archive: whole or split into volumes, plain or compressed;
// each a test of its own, so that they can run side by side.
struct TArchiveForm {
  const char* what;
  double mb;
  bool compress;
};

void PrintTo(const TArchiveForm& form, std::ostream* os) { *os << form.what; }

class ParallelArchiveTest : public ParallelTest, public ::testing::WithParamInterface<TArchiveForm> {};

TEST_P(ParallelArchiveTest, ArchivesAreTheSameAtAnyThreadCount) {
  const TArchiveForm c = GetParam();
  const std::string src = MakeSources(false);
  const auto sources = TreeOf(src);
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    const std::string archive = run + "/a.zlka", out = run + "/out";
    TRun r = Run(threads, [&] { return WriteNew(src, archive, c.mb, c.compress); }, dir / "none");
    for (const auto& [k, bytes] : Volumes(archive)) r.Files["volume " + k] = bytes;
    // A damaged unit in the middle of the first volume.
    Damage(archive, static_cast<int64_t>(r.Files.at("volume 0").size() / 2));
    const TRun back = Run(threads, [&] { return DecryptAll(archive, out); }, out, {mbYes});
    EXPECT_EQ(back.Result, dsErrors) << back;
    int differ = 0;
    for (const auto& [name, content] : sources)
      differ += !back.Files.count("src/" + name) || back.Files.at("src/" + name) != content;
    EXPECT_EQ(differ, 1) << back;
    r.Messages.insert(r.Messages.end(), back.Messages.begin(), back.Messages.end());
    r.Progress.insert(r.Progress.end(), back.Progress.begin(), back.Progress.end());
    return r;
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, ParallelArchiveTest,
                         ::testing::Values(TArchiveForm{"Whole", UnsplitVolumeSizeMB, false},
                                           TArchiveForm{"Split", 2.5, false},
                                           TArchiveForm{"Compressed", UnsplitVolumeSizeMB, true},
                                           TArchiveForm{"CompressedSplit", 0.5, true}),
                         [](const ::testing::TestParamInfo<TArchiveForm>& info) { return std::string(info.param.what); });

TEST_F(ParallelTest, AWriteFailureAtAnyStepOfAnArchiveLeavesTheSame) {
  const std::string src = MakeSources(true);
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    int writes = 0;
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      writes += call == TFileCall::Write;
      return 0;
    });
    Run(1, [&] { return WriteNew(src, dir / "count.zlka", UnsplitVolumeSizeMB, compress); }, dir / "none");
    ASSERT_GT(writes, 10);
    // The odd writes are skipped, the even ones retried.
    for (const size_t step : SweepSteps(static_cast<size_t>(writes), 2)) {
      const int k = static_cast<int>(step) + 1;
      SCOPED_TRACE(testing::Message() << "write " << k << " fails");
      ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
        const std::string archive = run + "/a.zlka";
        int n = 0;
        // Only the owner writes the archive, so the k-th write is the same
        // one at any thread count. Skipped, or retried where only that is
        // offered.
        SetFileFaultHook(
            [&](TFileCall call, const std::string&) { return call == TFileCall::Write && ++n == k ? ENOSPC : 0; });
        TRun r = Run(threads, [&] { return WriteNew(src, archive, 0.5, compress); }, dir / "none",
                     {k % 2 ? mbYes : mbRetry, mbRetry, mbRetry});
        SetFileFaultHook(nullptr);
        for (const auto& [v, bytes] : Volumes(archive)) r.Files["volume " + v] = bytes;
        return r;
      });
    }
  }
}

TEST_F(ParallelTest, ABreakAtAnyStepOfAnArchiveLeavesTheSame) {
  const std::string src = MakeSources(true);
  ASSERT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  const std::vector<int64_t> steps = ProgressSteps([&] { return DecryptAll(dir / "a.zlka", dir / "all"); }, dir / "all");
  ASSERT_GT(steps.size(), 4u);
  for (const size_t k : SweepSteps(steps.size())) {
    SCOPED_TRACE(testing::Message() << "break at " << steps[k]);
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string out = run + "/out";
      BreakAt(steps[k]);
      TRun r = Run(threads, [&] { return DecryptAll(dir / "a.zlka", out); }, out, {mbBreak});
      for (const bool compress : {false, true}) {
        breakAsked = false;
        const std::string archive = run + (compress ? "/c.zlka" : "/b.zlka");
        const TRun w =
            Run(threads, [&] { return WriteNew(src, archive, UnsplitVolumeSizeMB, compress); }, dir / "none", {mbBreak});
        r.Messages.insert(r.Messages.end(), w.Messages.begin(), w.Messages.end());
        r.Result = r.Result * 100 + w.Result;
        for (const auto& [v, bytes] : Volumes(archive)) r.Files[archive.substr(run.size()) + " volume " + v] = bytes;
      }
      return r;
    });
  }
}


// The files of the archive at path in the list's order: path, unit position
// and size.
struct TArchived {
  std::string Path;
  int64_t Position;
  int64_t Size;
};

std::vector<TArchived> ArchivedFiles(const std::string& path) {
  TScriptedInterface quiet;
  std::vector<TArchived> files;
  if (OpenWithTheKey(path))
    for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
      if (e->Kind == kindChosenFile || e->Kind == kindFoundFile) files.push_back({e->Path, e->DataPosition, e->Size});
  ResetOpenArchiveUnit();
  ResetFileListUnit();
  return files;
}

// Every output dropped unfinished goes, or is named when it cannot go:
// outputs under hidden names (a file system without unnamed files) whose
// removal fails, when a file that cannot be saved breaks the run off while
// the files behind it are in flight.
TEST_F(ParallelTest, EveryDroppedOutputIsRemovedOrNamed) {
  const std::string src = MakeSources(false);
  ASSERT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  ASSERT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  SetUnnamedOutputAllowed(false);
  onQuestion = [](const std::string&, int32_t buttons) { return buttons & mbBreak ? mbBreak : 0; };
  for (const bool archive : {false, true}) {
    for (const int32_t threads : {1, 8}) {
      SCOPED_TRACE(testing::Message() << (archive ? "archive, " : "separate, ") << threads << " threads");
      const std::string out = dir / ("out" + std::to_string(++runs));
      fs::create_directories(out);
      SetFileFaultHook([](TFileCall call, const std::string& name) {
        if (call == TFileCall::Delete) return EACCES;
        return call == TFileCall::Rename && name.ends_with("/f5") ? ENOSPC : 0;
      });
      const TRun r = Run(threads, [&] { return archive ? DecryptAll(dir / "a.zlka", out) : Separate(true, dir / "enc/src", out); }, out);
      SetFileFaultHook(nullptr);
      // The failed file is asked about first, then the outputs behind it are named.
      EXPECT_TRUE(!r.Messages.empty() && r.Messages[0].find("f5 ") != std::string::npos &&
                  r.Messages[0].find("(No space left on device)") != std::string::npos)
          << r;
      const std::vector<std::string> hidden = HiddenBelow(out);
      EXPECT_FALSE(hidden.empty()) << "the output of f5 could not be removed";
      for (const std::string& h : hidden)
        EXPECT_TRUE(std::any_of(r.Messages.begin(), r.Messages.end(),
                                [&](const std::string& m) { return m.find(h) != std::string::npos; }))
            << h << " is named nowhere\n" << r;
    }
  }
}

// A hidden file that an earlier run left where outputs go is named once, at
// the same place at any thread count and whichever way outputs are written:
// also when the first output in its folder was prepared ahead and dropped
// before its turn, because the file before it could not be named at first.
TEST_F(ParallelTest, HiddenFilesOfAnEarlierRunAreNamedOnceAtAnyThreadCount) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "hidden names");
    SetUnnamedOutputAllowed(unnamed);
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string src = run + "/src";
      std::vector<std::string> files;
      for (const char* name : {"a/f0", "b/f1", "b/f2"}) {
        files.push_back(src + "/" + name);
        fs::create_directories(FolderOfPath(files.back()));
        TTempFolder::Write(files.back(), Pattern(1000, unsigned(files.size()), false));
      }
      // Out of the way of the hidden names the outputs take.
      TTempFolder::Write(src + "/b/.quorvane-7.tmp", "left by a killed run");
      bool failed = false;
      SetFileFaultHook([&](TFileCall call, const std::string&) {
        if (failed || call != (unnamed ? TFileCall::Link : TFileCall::Rename)) return 0;
        failed = true;
        return EIO;
      });
      const TRun r = Run(threads, [&] {
        ChooseFiles(files);
        TSeparateJob job;
        job.Report = false;
        return SeparateListed(false, job);
      }, src, {mbRetry});
      SetFileFaultHook(nullptr);
      EXPECT_EQ(std::count_if(r.Messages.begin(), r.Messages.end(),
                              [](const std::string& m) { return m.find("was left behind by an earlier run") != std::string::npos; }),
                1)
          << r;
      EXPECT_EQ(r.Files.size(), 7u) << r;
      return r;
    });
  }
  SetUnnamedOutputAllowed(true);
}

// One folder reached by two paths (a link to it, and the folder itself):
// the hidden outputs in flight there are this run's own whichever path they
// were made through, and are never named as left by an earlier run.
TEST_F(ParallelTest, OutputsInFlightInAFolderReachedTwoWaysAreNotLeftovers) {
  SetUnnamedOutputAllowed(false);
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    const std::string same = run + "/same", link = run + "/link";
    fs::create_directories(same);
    fs::create_directory_symlink(same, link);
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
      TTempFolder::Write(same + "/a" + std::to_string(i), Pattern(200000, unsigned(i), false));
      files.push_back((i % 2 ? link : same) + "/a" + std::to_string(i));
    }
    TRun r = Run(threads, [&] {
      ChooseFiles(files);
      TSeparateJob job;
      job.Report = false;
      return SeparateListed(false, job);
    }, same);
    EXPECT_TRUE(r.Messages.empty()) << r;
    EXPECT_EQ(r.Files.size(), 16u) << r;
    return r;
  });
  SetUnnamedOutputAllowed(true);
}

// A full disk: the files behind one whose output cannot be written give
// their room back before it is asked about, so that a Retry after room was
// made succeeds and the same files end done at any thread count.
TEST_F(ParallelTest, AFullDiskEndsTheSameAtAnyThreadCount) {
  constexpr int64_t Size = 64 << 10;
  constexpr int Files = 30;
  MakeEncryptedFiles("full", Files, Size);
  if (HasFailure()) return;
  ExpectBothDecryptionsSame([&](bool archive, int32_t threads, const std::string& out) {
    // Room for 20 files, taken as soon as they are created (so that one
    // created later never finds room an earlier one could not); the user
    // makes room for one more at the first question and retries, then
    // skips the files that do not fit.
    int64_t room = 20;
    SetFileFaultHook([&](TFileCall call, const std::string&) {
      return call == TFileCall::Write && FilesBelow(out) > room ? ENOSPC : 0;
    });
    bool made = false;
    onQuestion = [&](const std::string&, int32_t buttons) -> int32_t {
      if (!(buttons & mbRetry)) return 0;
      if (made) return archive ? mbYes : mbContinue;
      made = true;
      ++room;
      return mbRetry;
    };
    TRun r = Run(threads, [&] { return DecryptMade(archive, "full", out); }, out);
    SetFileFaultHook(nullptr);
    onQuestion = nullptr;
    int done = 0;
    for (const auto& [name, content] : r.Files) done += content.size() == Size;
    EXPECT_EQ(done, 21) << r;
    return r;
  });
}

// A disk that is full for one write only (a fault, not a full drive): the
// file runs again at once, without a question, at any thread count.
TEST_F(ParallelTest, AOneShotFullDiskEndsTheSameAtAnyThreadCount) {
  constexpr int64_t Size = 64 << 10;
  constexpr int Files = 12;
  const std::string src = MakeEncryptedFiles("once", Files, Size);
  if (HasFailure()) return;
  const std::function<int(const std::string&)> ops[] = {
      [&](const std::string& out) { return Separate(false, src, out); },
      [&](const std::string& out) { return DecryptMade(false, "once", out); },
      [&](const std::string& out) { return DecryptMade(true, "once", out); },
  };
  for (size_t k = 0; k < std::size(ops); ++k) {
    SCOPED_TRACE(testing::Message() << "operation " << k);
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string out = run + "/out";
      std::atomic<int> writes{0};
      SetFileFaultHook([&](TFileCall call, const std::string&) {
        return call == TFileCall::Write && ++writes == 3 ? ENOSPC : 0;
      });
      TRun r = Run(threads, [&] { return ops[k](out); }, out);
      SetFileFaultHook(nullptr);
      EXPECT_EQ(r.Files.size(), size_t{Files}) << r;
      return r;
    });
  }
}

// The hidden files an earlier run left in a folder are named once when this
// run makes an output there, whatever becomes of the outputs of that folder
// (they fail their MAC, or the user breaks off at the first), and not at all
// when it makes none there (every file there exists and is kept), at any
// thread count and whichever way outputs are written.
TEST_F(ParallelTest, HiddenFilesOfAnEarlierRunAreNamedWhereOutputsAreMade) {
  const std::string src = dir / "src";
  for (const char* name : {"a/f0", "a/f1", "a/f2", "b/f3", "b/f4"}) {
    fs::create_directories(FolderOfPath(src + "/" + name));
    TTempFolder::Write(src + "/" + name, Pattern(300000, unsigned(name[3]), false));
  }
  // Chosen as the folders a and b, in that order: b's files come last, and
  // are prepared ahead when the run has more than one thread.
  const auto chooseBoth = [&](const std::string& folder) {
    ResetFileListUnit();
    for (const char* half : {"/a/", "/b/"}) AppendEntry(kindChosenFolder, folder + half, 2, stNotWalked, 0, -1);
  };
  ASSERT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  chooseBoth(src);
  ASSERT_EQ(WriteChosen(dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  // The files of b fail their MAC.
  for (const char* name : {"b/f3", "b/f4"}) Damage(dir / ("enc/src/" + std::string(name) + ".zlkc"), 100);
  for (const TArchived& f : ArchivedFiles(dir / "a.zlka"))
    if (f.Path.find("/b/") != std::string::npos) Damage(dir / "a.zlka", f.Position + 24 + f.Size / 2);
  const struct {
    const char* what;
    bool existing;  // b's outputs stand already and are kept
    int32_t answer; // to the first question about b
    bool named;
  } rows[] = {
      {"outputs failing their MAC", false, 0, true},
      {"a break at the first", false, mbBreak, true},
      {"no output made", true, 0, false},
  };
  for (const bool unnamed : {true, false}) {
    SetUnnamedOutputAllowed(unnamed);
    for (const auto& row : rows) {
      for (const bool archive : {false, true}) {
        SCOPED_TRACE(testing::Message() << row.what << (archive ? ", archive" : ", separate")
                                        << (unnamed ? ", unnamed" : ", hidden names"));
        ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
          const std::string out = run + "/out", b = out + "/b";
          fs::create_directories(b);
          TTempFolder::Write(b + "/.quorvane-0.tmp", "left by a killed run");
          if (row.existing)
            for (const char* name : {"/f3", "/f4"}) TTempFolder::Write(b + name, "kept");
          onQuestion = [&](const std::string& text, int32_t) -> int32_t {
            if (text.find("/b/") == std::string::npos || text.starts_with("Temporary")) return 0;
            return row.answer ? row.answer : text.starts_with("File ") ? mbNo : archive ? mbYes : mbOK;
          };
          TRun r = Run(threads, [&] {
            if (archive) return DecryptAll(dir / "a.zlka", out);
            chooseBoth(dir / "enc/src");
            TSeparateJob job;
            job.TargetFolder = out + "/";
            return SeparateListed(true, job);
          }, out);
          onQuestion = nullptr;
          const auto named = [](const std::string& m) { return m.find("left behind by an earlier run") != std::string::npos; };
          EXPECT_EQ(std::count_if(r.Messages.begin(), r.Messages.end(), named), row.named ? 1 : 0) << r;
          return r;
        });
      }
    }
  }
  SetUnnamedOutputAllowed(true);
}

// Outputs under hidden names that cannot be removed (every unlink refused):
// a file whose output found no room, to be written or named, runs again
// without asking while the files behind it set theirs aside and take them
// again, so that no more stays behind than with one thread, at any thread
// count up to 64; a hidden file that does stay fails the run.
TEST_F(ParallelTest, WhatStaysBehindIsTheSameAtAnyThreadCountAndFailsTheRun) {
  constexpr int64_t Size = 16 << 10;
  constexpr int Files = 40;
  MakeEncryptedFiles("kept", Files, Size);
  if (HasFailure()) return;
  const struct {
    const char* what;
    TFileCall call;
    int error;
    size_t left;  // hidden files that stay
  } rows[] = {
      {"no room at the fifth write", TFileCall::Write, ENOSPC, 0},
      {"no room at the fifth naming", TFileCall::Rename, ENOSPC, 0},
      {"the fifth naming fails, and is retried", TFileCall::Rename, EIO, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ExpectBothDecryptionsSame(
        [&](bool archive, int32_t threads, const std::string& out) {
          std::atomic<int> calls{0};
          SetFileFaultHook([&](TFileCall call, const std::string&) {
            if (call == TFileCall::Delete) return EACCES;
            return call == row.call && ++calls == 5 ? row.error : 0;
          });
          TRun r = Run(threads, [&] { return DecryptMade(archive, "kept", out); }, out, {mbRetry});
          SetFileFaultHook(nullptr);
          EXPECT_EQ(HiddenBelow(out).size(), row.left) << r;
          EXPECT_EQ(r.Files.size(), Files + row.left) << r;
          EXPECT_EQ(r.Result, !row.left ? 0 : archive ? dsErrors : sfWithErrors) << r;
          // Which number a hidden name takes depends on the outputs that
          // hold the others at the time.
          for (std::string& m : r.Messages) {
            EXPECT_EQ(m.find("No space left"), std::string::npos) << m;
            m = WithoutHiddenNumbers(m);
          }
          std::map<std::string, std::string> files;
          for (auto& [name, content] : r.Files) files[WithoutHiddenNumbers(name)] = content;
          r.Files = files;
          return r;
        },
        {1, 2, 8, 64});
  }
}

// The free space a file prepared ahead of its turn is judged by leaves out
// what the files in flight before it may still write: the file that does
// not fit is asked about where it is with one thread.
TEST_F(ParallelTest, FreeSpaceAheadLeavesOutWhatTheFilesInFlightMayWrite) {
  constexpr int64_t Size = 256 << 10;
  MakeEncryptedFiles("space", 8, Size);
  if (HasFailure()) return;
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    const std::string out = run + "/out";
    // A removable drive (no questions about little space left) with room
    // for five and a half files beside the reserve, less what lies below out.
    const TDriveProbe previous = SetDriveProbe([&](const std::string&, TTargetDrive& drive) {
      int64_t used = 0;
      std::error_code ec;
      for (fs::recursive_directory_iterator i(out, ec), end; !ec && i != end; i.increment(ec))
        if (i->is_regular_file(ec)) used += static_cast<int64_t>(i->file_size(ec));
      drive.MountPoint = "/drive";
      drive.FileSystem = "test";
      drive.Removable = true;
      drive.Free = 50000 + Size * 11 / 2 - used;
      return true;
    });
    TRun r = Run(threads, [&] { return DecryptAll(dir / "a.zlka", out); }, out, {mbYesToAll});
    SetDriveProbe(previous);
    EXPECT_EQ(r.Files.size(), 5u) << r;
    return r;
  });
}

// Two entries of an archive with one target: the second is asked about
// before its unit is decrypted, when the first stands, as with one thread.
TEST_F(ParallelTest, TwoEntriesWithOneTargetAreAskedAboutAsWithOneThread) {
  const std::string src = dir / "twice";
  for (const char* half : {"/one/s", "/two/s"}) {
    fs::create_directories(src + half);
    for (int i = 0; i < 3; ++i)
      TTempFolder::Write(src + half + "/f" + std::to_string(i), Pattern(300000, unsigned(i + half[1]), false));
  }
  ResetFileListUnit();
  for (const char* half : {"/one/s/", "/two/s/"}) AppendEntry(kindChosenFolder, src + half, 2, stNotWalked, 0, -1);
  ASSERT_EQ(WriteChosen(dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    // Where the progress stands when each question comes.
    std::vector<std::string> at;
    onQuestion = [&](const std::string&, int32_t) {
      at.push_back("asked at " + std::to_string(ProgressPos));
      return 0;
    };
    TRun r = Run(threads, [&] { return DecryptAll(dir / "a.zlka", run + "/out"); }, run + "/out",
                 {mbNo, mbYes, mbNo});
    onQuestion = nullptr;
    EXPECT_EQ(at.size(), 4u) << r;  // three questions and the final message
    r.Messages.insert(r.Messages.end(), at.begin(), at.end());
    return r;
  });
}

// A disk full when an output takes its name (not when it is written): the
// files behind give their room back before the question, so that a Retry
// succeeds at any thread count.
TEST_F(ParallelTest, AFullDiskAtTheNamingGivesRoomBackBeforeTheQuestion) {
  constexpr int64_t Size = 64 << 10;
  constexpr int Files = 12;
  MakeEncryptedFiles("full", Files, Size);
  if (HasFailure()) return;
  ExpectBothDecryptionsSame([&](bool archive, int32_t threads, const std::string& out) {
    // The fifth file cannot take its name at first, and after that only
    // while another output holds room.
    bool first = true;
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      if (call != TFileCall::Rename || !name.ends_with("/f104")) return 0;
      const bool full = first || HiddenBelow(out).size() > 1;
      first = false;
      return full ? ENOSPC : 0;
    });
    // The user retries once, then skips.
    bool retried = false;
    onQuestion = [&](const std::string&, int32_t buttons) -> int32_t {
      if (!(buttons & mbRetry)) return 0;
      if (retried) return archive ? mbYes : mbContinue;
      retried = true;
      return mbRetry;
    };
    TRun r = Run(threads, [&] { return DecryptMade(archive, "full", out); }, out);
    SetFileFaultHook(nullptr);
    onQuestion = nullptr;
    EXPECT_EQ(r.Files.size(), size_t{Files}) << r;
    return r;
  });
}

// Questions and messages keep the order of the files: nothing is asked about
// a later file before an earlier one has shown what it had to show, and
// nothing at all when that earlier file broke the run off.
TEST_F(ParallelTest, QuestionsAndMessagesComeInTheFilesOrder) {
  const std::string src = MakeSources(false);
  ASSERT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  ASSERT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  // The third file is damaged, and the seventh file's output stands already.
  std::vector<std::string> encrypted;
  for (const auto& [name, content] : TreeOf(dir / "enc/src")) encrypted.push_back(name);
  const int64_t third = FileSizeOf(dir / "enc/src/" + encrypted[2]);
  ASSERT_GT(third, ZlkcOverhead);
  Damage(dir / "enc/src/" + encrypted[2], 30 + (third - ZlkcOverhead) / 2);
  const std::vector<TArchived> archived = ArchivedFiles(dir / "a.zlka");
  ASSERT_GT(archived.size(), 7u);
  Damage(dir / "a.zlka", archived[2].Position + 24 + archived[2].Size / 2);
  const auto existing = [&](bool archive, const std::string& out) {
    const std::string target = archive ? out + archived[6].Path.substr(dir.Path().size())
                                       : out + "/" + NameOfPath(encrypted[6].substr(0, encrypted[6].size() - 5));
    fs::create_directories(FolderOfPath(target));
    TTempFolder::Write(target, "there");
  };
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "separate");
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string out = run + "/out";
      existing(archive, out);
      TRun r = Run(threads, [&] { return archive ? DecryptAll(dir / "a.zlka", out) : Separate(true, dir / "enc/src", out); }, out, {mbBreak});
      EXPECT_TRUE(!r.Messages.empty() && r.Messages[0].starts_with("MAC: Error")) << r;
      return r;
    });
  }
  // The writer: a file whose name cannot be stored comes after one whose
  // unit cannot be written.
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) files.push_back(src + (i % 2 ? "/b/f" : "/a/f") + std::to_string(i));
  const std::string odd = src + "/a/x\\y";
  TTempFolder::Write(odd, "odd");
  files.insert(files.begin() + 7, odd);
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    int writes = 0;
    SetFileFaultHook([&](TFileCall call, const std::string&) { return call == TFileCall::Write && ++writes == 3 ? ENOSPC : 0; });
    TRun r = Run(threads, [&] {
      ChooseFiles(files);
      return WriteChosen(run + "/a.zlka", UnsplitVolumeSizeMB);
    }, dir / "none", {mbBreak});
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(!r.Messages.empty() && r.Messages[0].starts_with("No access in writing encrypted version of file " + files[1])) << r;
    return r;
  });
}


// A file changed while the archive is written is stored as it was read, its
// date and attributes with its content: one read ahead of its turn (the
// small files of a compressed archive) that changed meanwhile is read again
// at its turn, as with one thread, and one that changes while its unit is
// written is refused, as separate encryption refuses it.
TEST_F(ParallelTest, AFileIsStoredWithTheDateOfTheContentRead) {
  const int32_t before = DosDateTimeFromLocal({2001, 2, 3, 4, 5, 6});
  const int32_t after = DosDateTimeFromLocal({2011, 12, 13, 14, 15, 16});
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(dir / ("small/s" + std::to_string(i)));
    fs::create_directories(dir / "small");
    TTempFolder::Write(files.back(), Pattern(1000 + 100 * size_t(i), unsigned(i), true));
    SetFileDosDateTime(files.back(), before);
  }
  const std::string changed = files.back();
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
    TTempFolder::Write(changed, "the old content");
    SetFileDosDateTime(changed, before);
    // The user changes the last file while the first is written.
    bool done = false;
    onStep = [&] {
      if (done || ProgressPos == 0) return;
      done = true;
      TTempFolder::Write(changed, "the new content, longer");
      SetFileDosDateTime(changed, after);
    };
    TRun r = Run(threads, [&] {
      ChooseFiles(files);
      return WriteChosen(run + "/c.zlka", UnsplitVolumeSizeMB, true);
    }, dir / "none");
    onStep = nullptr;
    const TRun back = Run(threads, [&] { return DecryptAll(run + "/c.zlka", run + "/out"); }, run + "/out");
    const std::string out = run + "/out/" + NameOfPath(changed);
    EXPECT_EQ(TTempFolder::Read(out), "the new content, longer");
    EXPECT_EQ(GetFileDosDateTime(out), after);
    for (const auto& [v, bytes] : Volumes(run + "/c.zlka")) r.Files["volume " + v] = bytes;
    r.Messages.insert(r.Messages.end(), back.Messages.begin(), back.Messages.end());
    return r;
  });
  // A plain archive: the file grows after its first block was read.
  const std::string big = dir / "big/f";
  fs::create_directories(dir / "big");
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      TTempFolder::Write(big, Pattern(BlockSize + 5, 7, true));
      bool done = false;
      onStep = [&] {
        if (done || ProgressPos < BlockSize) return;
        done = true;
        std::ofstream(big, std::ios::app) << "more";
      };
      TRun r = Run(threads, [&] {
        ChooseFiles({big});
        return WriteChosen(run + "/b.zlka", UnsplitVolumeSizeMB, compress);
      }, dir / "none", {mbYes});
      onStep = nullptr;
      EXPECT_TRUE(!r.Messages.empty() && r.Messages[0] == "No access in reading from file " + big + ". Skip this file?")
          << r;
      return r;
    });
  }
}

// A file whose output would take the place of the source of a file in
// flight waits for that file, and is then refused as one this run used.
TEST_F(ParallelTest, AFileWaitsForTheSourceItsOutputWouldReplace) {
  const std::string c = dir / "twice/c";
  fs::create_directories(dir / "twice");
  TTempFolder::Write(c, Pattern(3 * MiB, 3, false));
  const auto separate = [&](bool decrypt, const std::vector<std::string>& paths) {
    ChooseFiles(paths);
    std::memcpy(WorkKey, key, KeyLength);
    MakeInitVector();
    TSeparateJob job;
    job.Overwrite = true;
    return decrypt ? DecryptSeparately(job) : EncryptSeparately(job);
  };
  ASSERT_EQ(Run(1, [&] { return separate(false, {c}); }, dir / "none").Result, sfDone);
  ASSERT_EQ(Run(1, [&] { return separate(false, {c + ".zlkc"}); }, dir / "none", {mbNo}).Result, sfDone);
  const std::string once = TTempFolder::Read(c + ".zlkc"), twice = TTempFolder::Read(c + ".zlkc.zlkc");
  ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string&) {
    fs::remove(c);
    TTempFolder::Write(c + ".zlkc", once);
    TTempFolder::Write(c + ".zlkc.zlkc", twice);
    TRun r = Run(threads, [&] { return separate(true, {c + ".zlkc", c + ".zlkc.zlkc"}); }, dir / "twice");
    EXPECT_EQ(r.Files["c.zlkc"], once) << r;
    return r;
  });
}

// A file prepared ahead of its turn neither makes a folder where a file in
// flight is to stand nor stands where a file in flight needs its folder:
// files xN and xN/y of the same tree end the same at any thread count, no
// folder is moved, and every output stands under its own name or not at all.
TEST_F(ParallelTest, AFileAndAFolderOfOneNameEndTheSameAtAnyThreadCount) {
  constexpr int Pairs = 8;
  const std::string plain = dir / "plain", pairs = dir / "pairs";
  for (int i = 0; i < Pairs; ++i) {
    const std::string x = "/s/x" + std::to_string(i);
    fs::create_directories(plain + "/one/s");
    fs::create_directories(plain + "/two" + x);
    TTempFolder::Write(plain + "/one" + x, "file " + std::to_string(i));
    TTempFolder::Write(plain + "/two" + x + "/y", "below " + std::to_string(i));
  }
  ASSERT_EQ(Run(1, [&] { return Separate(false, plain, dir / "enc"); }, dir / "enc").Result, sfDone);
  fs::rename(dir / "enc/plain/one/s", pairs);
  for (int i = 0; i < Pairs; ++i) {
    const std::string x = "/x" + std::to_string(i);
    fs::rename(dir / ("enc/plain/two/s" + x), pairs + x);
  }
  ResetFileListUnit();
  for (const char* half : {"/one/s/", "/two/s/"}) AppendEntry(kindChosenFolder, plain + half, 2, stNotWalked, 0, -1);
  ASSERT_EQ(WriteChosen(dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "separate");
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string out = run + "/out";
      TRun r = Run(threads, [&] {
        if (archive) return DecryptAll(dir / "a.zlka", out, true);
        ChooseFolder(pairs);
        std::memcpy(WorkKey, key, KeyLength);
        TSeparateJob job;
        job.Overwrite = true;
        job.TargetFolder = out + "/";
        return DecryptSeparately(job);
      }, out);
      EXPECT_TRUE(HiddenBelow(run).empty()) << r;
      for (const auto& [name, content] : r.Files)
        EXPECT_EQ(content.substr(0, 5), NameOfPath(name) == "y" ? "below" : "file ") << name;
      return r;
    });
  }
}

// A Break at the question about an existing file ends the preparing there:
// no file after it is prepared ahead of it meanwhile (no output made for it,
// no folder made for it), at any thread count. The folders a, b and c are
// chosen in that order; b's file stands in the target already.
TEST_F(ParallelTest, ABreakAtAnExistingFilePreparesNothingAfterIt) {
  const std::string src = dir / "brk";
  for (const char* f : {"a/f1", "a/f2", "b/x", "c/f3", "c/d/f4"}) {
    fs::create_directories(FolderOfPath(src + "/" + f));
    TTempFolder::Write(src + "/" + f, Pattern(100 * 1024, unsigned(f[2]), false));
  }
  const auto chosen = [](const std::string& root) {
    ResetFileListUnit();
    for (const char* f : {"/a/", "/b/", "/c/"}) AppendEntry(kindChosenFolder, root + f, 2, stNotWalked, 0, -1);
  };
  const auto separate = [&](bool decrypt, const std::string& from, const std::string& to) {
    chosen(from);
    std::memcpy(WorkKey, key, KeyLength);
    MakeInitVector();
    TSeparateJob job;
    job.TargetFolder = to + "/";
    fs::create_directories(to);
    return decrypt ? DecryptSeparately(job) : EncryptSeparately(job);
  };
  ASSERT_EQ(Run(1, [&] { return separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  chosen(src);
  ASSERT_EQ(WriteChosen(dir / "brk.zlka", UnsplitVolumeSizeMB), 0);
  const struct {
    const char* what;
    const char* existing;  // below the run's output folder
    std::function<int(const std::string& out)> op;
  } cases[] = {
      {"separate encryption", "b/x.zlkc", [&](const std::string& out) { return separate(false, src, out); }},
      {"separate decryption", "b/x", [&](const std::string& out) { return separate(true, dir / "enc", out); }},
      {"archive decryption", "b/x", [&](const std::string& out) { return DecryptAll(dir / "brk.zlka", out, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      const std::string out = run + "/out";
      fs::create_directories(out + "/b");
      TTempFolder::Write(out + "/" + c.existing, "old");
      // Every output made and every folder made, as the run makes them.
      std::vector<std::string> made;
      SetFileFaultHook([&](TFileCall call, const std::string& name) {
        if ((call == TFileCall::Create || call == TFileCall::MakeFolder) && name.starts_with(out)) made.push_back(name);
        return 0;
      });
      onQuestion = [](const std::string& text, int32_t) {
        return text.find("already exists") != std::string::npos ? mbBreak : 0;
      };
      TRun r = Run(threads, [&] { return c.op(out); }, out);
      onQuestion = nullptr;
      SetFileFaultHook(nullptr);
      EXPECT_EQ(TTempFolder::Read(out + "/" + c.existing), "old") << r;
      EXPECT_FALSE(fs::exists(out + "/c")) << r;
      for (const std::string& name : made) EXPECT_FALSE(name.starts_with(out + "/c")) << name;
      return r;
    });
  }
}

// Files prepared ahead of their turn stay within the unit queue's bound on
// buffer bytes, not only within its count of units: of many files that each
// take the largest buffer, no more are in flight at once (their outputs
// made, not yet named) than those bytes hold.
TEST_F(ParallelTest, FilesPreparedAheadStayWithinTheQueuesBytes) {
  const int64_t most = TUnitQueue::MaxBufferBytes / TUnitQueue::Footprint(BlockSize, false, 1);
  const int64_t files = most + 8;
  ASSERT_LT(files, TUnitQueue::MaxUnits);  // the count of units alone would let them all in
  const std::string src = dir / "large";
  fs::create_directories(src);
  for (int64_t i = 0; i < files; ++i) {
    // Holes: read as zeros, they take no memory.
    const std::string path = src + "/f" + std::to_string(100 + i);
    TTempFolder::Write(path, "");
    fs::resize_file(path, BlockSize);
  }
  const std::string out = dir / "out";
  int64_t inFlight = 0, peak = 0;
  SetFileFaultHook([&](TFileCall call, const std::string& name) {
    if (call == TFileCall::Create && name.starts_with(out)) peak = std::max(peak, ++inFlight);
    if ((call == TFileCall::Link || call == TFileCall::Rename) && name.starts_with(out)) --inFlight;
    return 0;
  });
  // All that fit are prepared before the first file is taken back: the run
  // is broken off there.
  BreakAt(1);
  Run(8, [&] { return Separate(false, src, out); }, out, {mbBreak});
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(breakAsked);
  EXPECT_GT(peak, 1) << "files were prepared ahead";
  EXPECT_LE(peak, most);
}

// A file whose work cannot get memory fails as one whose output cannot be
// written, the same way at any thread count.
TEST_F(ParallelTest, AFileWithoutMemoryFailsAsAWrite) {
  const std::string src = MakeSources(true);
  ASSERT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  ASSERT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  const struct {
    const char* what;
    std::function<int(const std::string& run)> op;
    const char* first;
  } cases[] = {
      {"separate encryption", [&](const std::string& run) { return Separate(false, src, run + "/out"); },
       "Error in writing to encrypted file "},
      {"separate decryption", [&](const std::string& run) { return Separate(true, dir / "enc/src", run + "/out"); },
       "Error in writing to decrypted file "},
      {"archive decryption", [&](const std::string& run) { return DecryptAll(dir / "a.zlka", run + "/out"); },
       "No access in saving decrypted file "},
      {"archive writing", [&](const std::string& run) { return WriteNew(src, run + "/b.zlka", UnsplitVolumeSizeMB); },
       "No access in writing encrypted version of file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAtAnyThreadCount([&](int32_t threads, const std::string& run) {
      SetUnitAllocationsLeft(0);
      TRun r = Run(threads, [&] { return c.op(run); }, run + "/out", {mbBreak});
      SetUnitAllocationsLeft(-1);
      EXPECT_TRUE(!r.Messages.empty() && r.Messages[0].starts_with(c.first)) << r;
      if (std::string(c.what) != "archive writing" && !r.Messages.empty()) {
        EXPECT_NE(r.Messages[0].find("(Cannot allocate memory)"), std::string::npos) << r;
      }
      return r;
    });
  }
}

// Under an address-space limit that the stacks of many workers fill, a file
// that finds no memory at 64 threads (the most a run takes) runs again with
// the workers given up, and the run ends as it does with fewer threads.
TEST_F(ParallelTest, AFileWithoutMemoryAtManyThreadsEndsAsWithFewer) {
  const std::string src = MakeEncryptedFiles("mem", 12, 20 * 1024);
  const struct {
    const char* what;
    std::function<int(const std::string& run)> op;
  } cases[] = {
      {"separate encryption", [&](const std::string& run) { return Separate(false, src, run + "/out"); }},
      {"separate decryption", [&](const std::string& run) { return Separate(true, dir / "enc/mem", run + "/out"); }},
      {"archive decryption", [&](const std::string& run) { return DecryptAll(dir / "a.zlka", run + "/out"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAtAnyThreadCount(
        [&](int32_t threads, const std::string& run) {
          SetUnitMemoryThreads(8);
          TRun r = Run(threads, [&] { return c.op(run); }, run + "/out");
          SetUnitMemoryThreads(-1);
          EXPECT_EQ(r.Result, 0) << r;
          EXPECT_EQ(r.Files.size(), 12u) << r;
          EXPECT_TRUE(HiddenBelow(run).empty()) << r;
          return r;
        },
        {1, 8, 64});
  }
}

// A file that runs again without a question (its work found no memory) and
// then fails shows its own message first: what the files behind it left,
// that could not be removed, is named after it, at any thread count.
TEST_F(ParallelTest, AFileRunAgainShowsItsMessageBeforeWhatTheFilesBehindLeft) {
  const std::string src = MakeSources(true);
  ASSERT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  ASSERT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  SetUnnamedOutputAllowed(false);
  const struct {
    const char* what;
    std::function<int(const std::string& run)> op;
    const char* first;
  } cases[] = {
      {"separate encryption", [&](const std::string& run) { return Separate(false, src, run + "/out"); },
       "Error in writing to encrypted file "},
      {"separate decryption", [&](const std::string& run) { return Separate(true, dir / "enc/src", run + "/out"); },
       "Error in writing to decrypted file "},
      {"archive decryption", [&](const std::string& run) { return DecryptAll(dir / "a.zlka", run + "/out"); },
       "No access in saving decrypted file "},
  };
  for (const auto& c : cases) {
    for (const int32_t threads : ThreadCounts) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
      const std::string run = dir / ("left" + std::to_string(++runs));
      fs::create_directories(run + "/out");
      SetFileFaultHook([](TFileCall call, const std::string&) { return call == TFileCall::Delete ? EACCES : 0; });
      SetUnitAllocationsLeft(0);
      const TRun r = Run(threads, [&] { return c.op(run); }, run + "/out", {mbBreak});
      SetUnitAllocationsLeft(-1);
      SetFileFaultHook(nullptr);
      ASSERT_FALSE(r.Messages.empty());
      EXPECT_TRUE(r.Messages[0].starts_with(c.first)) << r;
    }
  }
  SetUnnamedOutputAllowed(true);
}

// A run left by an exception (here the user's side gives up at a progress
// step) ends all of its work before what that work uses goes; the next run
// finds everything in order.
TEST_F(ParallelTest, ARunLeftByAnExceptionEndsItsWorkFirst) {
  const std::string src = MakeSources(false);
  ASSERT_EQ(Run(1, [&] { return Separate(false, src, dir / "enc"); }, dir / "enc").Result, sfDone);
  ASSERT_EQ(WriteNew(src, dir / "a.zlka", UnsplitVolumeSizeMB), 0);
  const std::function<int(const std::string&)> ops[] = {
      [&](const std::string& out) { return Separate(true, dir / "enc/src", out); },
      [&](const std::string& out) { return DecryptAll(dir / "a.zlka", out); },
      [&](const std::string& out) { return WriteNew(src, out + "/b.zlka", UnsplitVolumeSizeMB); },
  };
  for (const int32_t threads : {1, 8}) {
    for (size_t k = 0; k < std::size(ops); ++k) {
      SCOPED_TRACE(testing::Message() << threads << " threads, operation " << k);
      const std::string out = dir / ("gone" + std::to_string(++runs));
      fs::create_directories(out);
      int steps = 0;
      onStep = [&] {
        if (++steps == 4) throw TUserGone();
      };
      EXPECT_THROW(Run(threads, [&] { return ops[k](out); }, out), TUserGone);
      onStep = nullptr;
      TFileOpsState::Reset();
      ResetWriterUnits();
      const std::string again = dir / ("again" + std::to_string(runs));
      fs::create_directories(again);
      EXPECT_EQ(Run(threads, [&] { return ops[k](again); }, again).Result, 0);
    }
  }
}

}  // namespace
