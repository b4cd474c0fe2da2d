// Many files at once: separate encryption and decryption, archive writing
// and archive decryption run at 1, 2 and 8 threads must write the same bytes,
// name the same files and show the same messages and progress, also when a
// break, a failed write or a damaged unit stops part of the work. The vector
// clock and the random source are pinned, so every run starts from the same
// vector.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "platform/SystemRandom.h"
#include "tests/Sweep.h"
#include "tests/archive/FileOpsState.h"
#include "tests/archive/WriterTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;
constexpr int32_t ThreadCounts[] = {1, 2, 8};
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

class ParallelTest : public ::testing::Test {
protected:
  TFileOpsState state;
  TTempFolder dir;
  uint8_t key[KeyLength] = {};
  // Plays the user at every progress step: a test breaks off here.
  std::function<void()> onStep;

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

  // Runs op with threads threads and the answers given; out is the folder
  // whose files the run is judged by.
  TRun Run(int32_t threads, const std::function<int()>& op, const std::string& out,
           std::initializer_list<int32_t> answers = {}) {
    CompressionThreads = threads;
    TScriptedInterface ui;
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
    std::memcpy(WorkKey, key, KeyLength);
    MakeInitVector();
    TSeparateJob job;
    job.Report = true;
    job.TargetFolder = to + "/";
    fs::create_directories(to);
    return decrypt ? DecryptSeparately(job) : EncryptSeparately(job);
  }

  // A new archive of folder at path (split into volumes of mb megabytes;
  // compressed when compress).
  int WriteNew(const std::string& folder, const std::string& path, double mb, bool compress = false) {
    ChooseFolder(folder);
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

  // Opens the archive at path and decrypts every item into to.
  int DecryptAll(const std::string& path, const std::string& to) {
    ResetFileListUnit();
    ResetOpenArchiveUnit();
    TScriptedKeyEntry keys;
    keys.Enter({"many files"}, TKeyEntryClose::OpenForDecryption);
    TOpenCommand open;
    open.PresetPath = path;
    if (RunOpenCommand(open) != ocOpened) return -1;
    uint8_t archiveKey[KeyLength];
    std::memcpy(archiveKey, WorkKey, KeyLength);
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) e->Selection = selDecrypt;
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

  // Runs make at every thread count, each in a fresh folder of its own
  // (whose name is then taken out of the messages), and expects what the
  // first gave.
  void ExpectSameAtAnyThreadCount(const std::function<TRun(int32_t threads, const std::string& folder)>& make) {
    TRun first;
    for (const int32_t threads : ThreadCounts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const std::string folder = dir / ("run" + std::to_string(++runs));
      fs::create_directories(folder);
      TRun r = make(threads, folder);
      for (std::vector<std::string>* texts : {&r.Messages, &r.Progress})
        for (std::string& t : *texts)
          for (size_t at; (at = t.find(folder)) != std::string::npos;) t.replace(at, folder.size(), "<run>");
      if (threads == ThreadCounts[0]) first = r;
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
    std::string volume = r.Files.at("volume 0");
    volume[volume.size() / 2] ^= 0x20;
    fs::permissions(archive, fs::perms::owner_write, fs::perm_options::add);
    TTempFolder::Write(archive, volume);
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

}  // namespace
