// What the windows cost, on Qt's offscreen platform unless QT_QPA_PLATFORM
// names another (xcb: real windows on an X server).
//
// The main list over 100,000 files in one chosen folder, each command run
// through the main window's own handler: " Select All" and " Unselect All"
// on the folder's level, the list search for the last file, and a level
// change (into the folder from the top level, and back), each in seconds.
//
// Then 20,000 files of 1 KiB in 20 folders written into a plain archive:
// through the real progress window, and without any window (progress not
// shown), each in seconds from start to finish with the syncs the writer
// does, the better of two runs each way. The same files, encrypted
// separately once, are decrypted separately into a fresh folder the same two
// ways, ten times each in turn: the median and the worst run.
//
// Usage: window_bench. Files go to $TMPDIR (or /tmp) and are deleted
// afterwards.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveInfoRequest.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/SeparateFiles.h"
#include "archive/WriteArchive.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowInterface.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainList.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/SelDirUnit.h"
#include "platform/Files.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int ListItems = 100000;
constexpr int SmallFolders = 20;
constexpr int SmallFilesPerFolder = 1000;
constexpr int SmallFileSize = 1024;
// Separate decryption is timed this often each way: one slow run in a few
// is what a user meets, and the best of two hides it.
constexpr int DecryptRuns = 10;

struct TListFigures {
  double SelectAll = -1, UnselectAll = -1, Search = -1, LevelChange = -1;
};

// Runs command and returns its seconds, the events it posted handled too.
template <class F>
double Timed(F command) {
  const auto start = Clock::now();
  command();
  QCoreApplication::processEvents();
  return Seconds(start);
}

TListFigures TimeListCommands() {
  TListFigures t;
  ResetMainWindowState();
  ResetMainListUnit();
  TForm1 form;
  form.show();
  ResetFileListUnit();
  AppendEntry(kindChosenFolder, "/bench/files/", 2, stSettled, 0, ListItems);
  for (int i = 0; i < ListItems; ++i) AppendEntry(kindFoundFile, "/bench/files/f" + std::to_string(i), 2, stSettled, 0, 1);
  form.SetMainListMode(modeFiles);
  form.UpdateSelectionTotals();
  form.RefreshMainList(1);
  QCoreApplication::processEvents();
  // Into the folder and back up: the slower of the two.
  form.SelectOnly(0);
  const double into = Timed([&] { form.RefreshMainList(0); });
  if (DisplayList.size() != ListItems + 1u) return t;
  const double back = Timed([&] { form.BitBtnBackClick(); });
  t.LevelChange = std::max(into, back);
  form.SelectOnly(0);
  form.RefreshMainList(0);
  t.UnselectAll = Timed([&] { form.BitBtn32Click(); });
  if (DisplayList.back().StateIndex != 1) t.UnselectAll = -1;
  t.SelectAll = Timed([&] { form.BitBtn19Click(); });
  if (DisplayList.back().StateIndex != 0) t.SelectAll = -1;
  form.EditSrch->setText("f" + QString::number(ListItems - 1));
  t.Search = Timed([&] { form.BitBtnSrchClick(); });
  if (ListSearchIndex != ListItems) t.Search = -1;
  ResetFileListUnit();
  ResetMainListUnit();
  return t;
}

bool MakeSmallTree(const std::string& tree) {
  std::string data(SmallFileSize, 'x');
  for (int d = 0; d < SmallFolders; ++d) {
    const std::string folder = tree + "/d" + std::to_string(d);
    std::error_code ec;
    if (!std::filesystem::create_directories(folder, ec)) return false;
    for (int f = 0; f < SmallFilesPerFolder; ++f) {
      for (size_t i = 0; i < data.size(); i += 61) data[i] = static_cast<char>('a' + (d * 31 + f + i) % 26);
      TFile file = OpenFile(folder + "/f" + std::to_string(f) + ".txt", ofCreate);
      if (!WriteExactly(file, data.data(), data.size()) || !file.Close()) return false;
    }
  }
  return true;
}

void ChooseFolder(const std::string& folder) {
  ResetFileListUnit();
  AppendEntry(kindChosenFolder, folder + "/", 2, stNotWalked, 0, -1);
}

// The tree written into a plain archive (deleted afterwards); -1 on failure.
double TimeArchiveWrite(const std::string& tree, const std::string& archive) {
  TScriptedKeyEntry keys;
  keys.Enter({"window bench key"});
  keys.Enter({"window bench key"});
  ChooseFolder(tree);
  const auto start = Clock::now();
  const bool done = WriteArchive(TArchiveWriteJob()).Completed;
  const double seconds = Seconds(start);
  ResetFileListUnit();
  std::error_code ec;
  std::filesystem::permissions(archive, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  DeleteFile(archive);
  return done ? seconds : -1;
}

// The run's key, as the key window leaves it in WorkKey.
struct TBenchKey {
  uint8_t Key[KeyLength] = {};
  bool Made = false;
  TBenchKey() {
    BeginKeyEntry();
    Made = CurrentKeyText.Assign("window bench key");
    AccumulateKey();
    EndKeyEntry(Made);
    std::copy(std::begin(WorkKey), std::end(WorkKey), std::begin(Key));
  }
  ~TBenchKey() { WipeBytes(Key, sizeof Key); }
  void Use() const { std::copy(std::begin(Key), std::end(Key), std::begin(WorkKey)); }
};

// The files below from encrypted, or decrypted, separately into the folder
// into: seconds, -1 on failure.
double TimeSeparate(bool decrypt, const std::string& from, const std::string& into, const TBenchKey& key) {
  std::error_code ec;
  std::filesystem::create_directories(into, ec);
  TSeparateJob job;
  job.Report = false;
  job.TargetFolder = into + "/";
  ChooseFolder(from);
  key.Use();
  const auto start = Clock::now();
  const bool done = key.Made && (decrypt || MakeInitVector()) &&
                    (decrypt ? DecryptSeparately(job) : EncryptSeparately(job)) == sfDone;
  const double seconds = Seconds(start);
  ResetFileListUnit();
  return done ? seconds : -1;
}

// Runs of timed without a window and through the windows, in turn, so that
// the file system's caches and the machine's load count alike for both; the
// seconds of each run, -1 for a run that failed.
struct TRuns {
  std::vector<double> Plain, Windowed;
};

template <class F>
TRuns TimeBothWays(F timed, int rounds) {
  TRuns runs;
  for (int round = 0; round < rounds; ++round) {
    runs.Plain.push_back(timed());
    CreateCommonDialogs();
    runs.Windowed.push_back(timed());
    DestroyCommonDialogs();
  }
  return runs;
}

bool AllRan(const std::vector<double>& seconds) {
  return !seconds.empty() && std::all_of(seconds.begin(), seconds.end(), [](double s) { return s > 0; });
}

// The best run; -1 when one failed.
double Best(const std::vector<double>& seconds) {
  return AllRan(seconds) ? *std::min_element(seconds.begin(), seconds.end()) : -1;
}

// "s: 1.03 (median of 10 runs; worst 1.20)": the median says what a run
// takes, the worst what a user may meet.
std::string MedianAndWorst(std::vector<double> seconds) {
  if (!AllRan(seconds)) return "-1";
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (median of %zu runs; worst %.2f)", median, n, seconds.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TListFigures list = TimeListCommands();
  std::printf("list select all s: %.3f\n", list.SelectAll);
  std::printf("list unselect all s: %.3f\n", list.UnselectAll);
  std::printf("list search s: %.3f\n", list.Search);
  std::printf("list level change s: %.3f\n", list.LevelChange);
  std::fflush(stdout);

  const char* tmp = std::getenv("TMPDIR");
  const std::string stem = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-window-bench-" + std::to_string(getpid());
  const std::string tree = stem + "-small", archive = stem + ".zlka", encrypted = stem + "-small-e",
                    decrypted = stem + "-small-d";
  if (!MakeSmallTree(tree)) {
    std::fprintf(stderr, "cannot write %s\n", tree.c_str());
    std::filesystem::remove_all(tree);
    return 1;
  }
  if (!AllocateWorkBuffer()) return 1;
  ReportAfterOperation = false;
  SetArchiveInfoHandler([](const TArchiveInfo&) {});
  SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
    r.ArchivePath = archive;
    r.VolumeSizeMB = UnsplitVolumeSizeMB;
    r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
    return true;
  });
  // Without a window first, then through the progress window.
  const TRuns write = TimeBothWays([&] { return TimeArchiveWrite(tree, archive); }, 2);
  const double plain = Best(write.Plain), windowed = Best(write.Windowed);
  SetSaveArchiveHandler(nullptr);
  SetArchiveInfoHandler(nullptr);
  std::printf("window archive write small files s: %.2f\n", windowed);
  std::printf("archive write small files without a window s: %.2f\n", plain);
  std::fflush(stdout);

  TRuns decrypt;
  {
    const TBenchKey key;
    // Each decryption into a fresh folder.
    if (TimeSeparate(false, tree, encrypted, key) > 0)
      decrypt = TimeBothWays(
          [&] {
            const double seconds = TimeSeparate(true, encrypted, decrypted, key);
            std::filesystem::remove_all(decrypted);
            return seconds;
          },
          DecryptRuns);
  }
  WipeBytes(WorkKey, sizeof WorkKey);
  for (const std::string& folder : {tree, encrypted, decrypted}) std::filesystem::remove_all(folder);
  std::printf("window decrypt separately small files s: %s\n", MedianAndWorst(decrypt.Windowed).c_str());
  std::printf("decrypt separately small files without a window s: %s\n", MedianAndWorst(decrypt.Plain).c_str());
  const bool ok = list.SelectAll >= 0 && list.UnselectAll >= 0 && list.Search >= 0 && list.LevelChange >= 0 &&
                  plain > 0 && windowed > 0 && AllRan(decrypt.Plain) && AllRan(decrypt.Windowed);
  if (!ok) std::fprintf(stderr, "a step failed\n");
  return ok ? 0 : 1;
}
