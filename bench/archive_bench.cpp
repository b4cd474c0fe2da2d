// Throughput of archive writing and reading: one 1 GiB file of mixed data
// (text that compresses well, structured binary, and noise that does not) is
// encrypted into an archive and decrypted back, without and with
// compression, and gzip -9 and pigz -9 (with as many threads as the drivers
// use) are timed on the same file as the yardsticks for compression. The raw
// EncryptWithMac pace of the same run is the yardstick for plain writing.
// Figures are decimal megabytes (10^6 bytes) of the file per second; the
// timings cover the drivers' work, not the final sync of the files they
// wrote. The cipher, the plain runs and the reads of the compressed archive
// are repeated and the best run counts, which keeps other load on the
// machine out of their ratios; the slow compressed write, gzip and pigz run
// once. Peak RSS (taken before the small files) shows that memory does not
// grow with the file.
//
// Then many files at once: 64 files of 16 MiB (or the size given) in one
// folder are encrypted and decrypted separately and written to and decrypted
// from a plain archive, each timed from start to finish with the syncs the
// commands do, beside cp -r of the same tree followed by a sync of the file
// system; peak RSS is taken after them. While the separate decryption runs,
// the longest time between two progress steps (where the window is kept
// alive and a Cancel is answered) is measured: it should stay under half a
// second at any thread count and file size (the case to judge: 64 files of
// 64 MiB).
//
// Then the per-file costs: 20,000 files of 1 KiB in 20 folders go through the
// program's own commands (a plain archive written and decrypted, the files
// encrypted and decrypted separately), each timed in seconds from start to
// finish with the syncs they do, beside tar creating and extracting the same
// tree followed by a sync of the file system.
//
// Usage: archive_bench [size in MiB, default 1024] [threads, default (or 0)
// one per core] [size of each of the many files in MiB, default 16]. Files go
// to $TMPDIR (or /tmp) and are deleted afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"
#include "archive/SeparateFiles.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/Qelm_Unit.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t MiB = 1 << 20;
constexpr int Rounds = 3;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

uint32_t Next(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Words of 2 to 9 letters; the first 64 are the common ones.
const std::vector<std::string>& Vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> v;
    uint32_t x = 362436069u;
    for (int k = 0; k < 4096; ++k) {
      std::string w(2 + Next(x) % 8, ' ');
      for (char& c : w) c = static_cast<char>('a' + Next(x) % 26);
      v.push_back(w);
    }
    return v;
  }();
  return words;
}

// Fills a chunk with runs of text, binary records and noise in turn, with run
// lengths that wander so that pieces and frames mix the kinds.
void FillChunk(uint8_t* p, size_t n, uint32_t& x, int& kind) {
  const std::vector<std::string>& words = Vocabulary();
  size_t i = 0;
  while (i < n) {
    const size_t end = i + std::min<size_t>(n - i, 200000 + Next(x) % 400000);
    switch (kind++ % 4) {
      case 1:  // 16-byte records: a counter, small fields, constants
        for (uint32_t k = Next(x); i < end; ++k) {
          const uint32_t v = Next(x);
          const uint8_t record[16] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24),
                                      uint8_t(v & 7), 0, uint8_t((v >> 3) & 1), 0, uint8_t(3 * k),
                                      uint8_t(3 * k >> 8), uint8_t(3 * k >> 16), uint8_t(3 * k >> 24),
                                      0x55, 0xAA, uint8_t(v >> 8), 0};
          for (int b = 0; b < 16 && i < end; ++b) p[i++] = record[b];
        }
        break;
      case 2:  // noise
        for (; i < end; ++i) p[i] = static_cast<uint8_t>(Next(x) >> 11);
        break;
      default:  // text, common words half of the time
        while (i < end) {
          const uint32_t r = Next(x);
          for (char c : words[(r & 1) ? (r >> 1) % 64 : (r >> 1) % words.size()])
            if (i < end) p[i++] = static_cast<uint8_t>(c);
          if (i < end) p[i++] = (r >> 20) % 13 == 0 ? '\n' : (r >> 20) % 11 == 0 ? ',' : ' ';
        }
    }
  }
}

bool MakeSource(const std::string& path, int64_t size, uLong& crc) {
  TFile f = OpenFile(path, ofCreate);
  std::vector<uint8_t> chunk(4 * MiB);
  uint32_t x = 2463534242u;
  int kind = 0;
  crc = crc32(0, nullptr, 0);
  for (int64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, 4 * MiB));
    FillChunk(chunk.data(), n, x, kind);
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    if (!WriteExactly(f, chunk.data(), n)) return false;
    left -= static_cast<int64_t>(n);
  }
  return f.Close();
}

uLong FileCrc(const std::string& path) {
  TFile f = OpenFile(path, ofRead);
  std::vector<uint8_t> chunk(4 * MiB);
  uLong crc = crc32(0, nullptr, 0);
  for (int64_t n; (n = ReadUpTo(f, chunk.data(), chunk.size())) > 0;)
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
  return crc;
}

// The cipher alone over the same amount of data, in the callers' 4 MiB calls.
double RawEncryptMBps(int64_t size) {
  std::vector<uint8_t> block(4 * MiB);
  uint32_t x = 88172645u;
  int kind = 0;
  FillChunk(block.data(), block.size(), x, kind);
  double best = 0;
  for (int r = 0; r < Rounds; ++r) {
    KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
    const auto start = Clock::now();
    for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size()))
      EncryptWithMac(block.data(), static_cast<uint32_t>(std::min<int64_t>(left, block.size())));
    FinishMac();
    best = std::max(best, static_cast<double>(size) / Seconds(start) / 1e6);
  }
  return best;
}

// Encrypts source into a fresh archive; MB/s, or -1 on failure.
double WriteArchive(const std::string& source, const std::string& archive, int64_t size) {
  if (CreateVolumeSet(0, archive, UnsplitVolumeSize) != 0) return -1;
  TFile in = OpenFile(source, ofRead);
  FileList.Cursor->Size = size;
  ItemAttr = 0x20;
  ItemDate = -1;
  const auto start = Clock::now();
  const int32_t r = EncryptFileToVolumes(in, 0);
  const double s = Seconds(start);
  return CloseVolumeFile(0) == 0 && r == 0 ? static_cast<double>(size) / s / 1e6 : -1;
}

// Decrypts the archive's one unit into output; MB/s, or -1 on failure.
double ReadArchive(const std::string& archive, const std::string& output, int64_t size) {
  TVolumeSet& vs = VolumeSets[0];
  vs.BaseName = archive;
  vs.File = OpenFile(archive, ofRead);
  vs.VolumeSize = UnsplitVolumeSize;
  vs.VolumeCount = 1;
  vs.OpenVolume = 0;
  if (SeekVolumeSet(0, false, HeaderReserveSize) != 0) return -1;
  TFile out = OpenFile(output, ofCreate);
  const auto start = Clock::now();
  const int32_t r = DecryptVolumesToFile(0, out, size);
  const double s = Seconds(start);
  CloseVolumeFile(0);
  return out.Close() && r == 0 ? static_cast<double>(size) / s / 1e6 : -1;
}

// Runs a program with its standard output sent to out; seconds taken, or -1
// when it could not run or failed.
double RunProgram(std::vector<std::string> args, const char* out = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const auto start = Clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(start);
}

double MBps(int64_t size, double seconds) { return seconds > 0 ? static_cast<double>(size) / seconds / 1e6 : -1; }

// Syncs the file system that holds path, as "sync -f" does; false on failure.
bool SyncFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

// The small-file tree: SmallFolders folders of SmallFilesPerFolder files.
constexpr int SmallFolders = 20;
constexpr int SmallFilesPerFolder = 1000;
constexpr size_t SmallFileSize = 1024;
constexpr int64_t SmallTotal = int64_t{SmallFolders} * SmallFilesPerFolder * SmallFileSize;

bool MakeSmallTree(const std::string& tree) {
  uint8_t data[SmallFileSize];
  uint32_t x = 521288629u;
  int kind = 0;
  for (int d = 0; d < SmallFolders; ++d) {
    const std::string folder = tree + "/d" + std::to_string(d);
    std::error_code ec;
    if (!std::filesystem::create_directories(folder, ec)) return false;
    for (int f = 0; f < SmallFilesPerFolder; ++f) {
      FillChunk(data, sizeof data, x, kind);
      TFile file = OpenFile(folder + "/f" + std::to_string(f) + ".txt", ofCreate);
      if (!WriteExactly(file, data, sizeof data) || !file.Close()) return false;
    }
  }
  return SyncFileSystem(tree);
}

// The regular files below folder and their bytes.
void CountFiles(const std::string& folder, int64_t& files, int64_t& bytes) {
  files = bytes = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) {
      ++files;
      bytes += static_cast<int64_t>(e.file_size());
    }
}

bool HoldsSmallTree(const std::string& folder, int64_t overhead) {
  int64_t files, bytes;
  CountFiles(folder, files, bytes);
  return files == int64_t{SmallFolders} * SmallFilesPerFolder && bytes == SmallTotal + files * overhead;
}

void ChooseFolder(const std::string& folder) {
  ResetFileListUnit();
  AppendEntry(kindChosenFolder, folder + "/", 2, stNotWalked, 0, -1);
}

struct TSmallFigures {
  double ArchiveWrite = -1, ArchiveDecrypt = -1, SeparateEncrypt = -1, SeparateDecrypt = -1;
  double CompressedWrite = -1, CompressedDecrypt = -1;
  double TarCreate = -1, TarExtract = -1;
};

// The many-files tree: ManyFiles files of ManyFileSize bytes in one folder.
constexpr int ManyFiles = 64;
int64_t ManyFileSize = 16 * MiB;
int64_t ManyTotal = ManyFiles * ManyFileSize;

// The longest time between two progress steps while it is on.
class TGapMeter {
public:
  void Start() {
    on_ = true;
    last_ = Clock::now();
  }
  void Step() {
    if (!on_) return;
    const auto now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  void Stop() {
    Step();
    on_ = false;
  }
  double Longest() const { return longest_; }

private:
  bool on_ = false;
  Clock::time_point last_;
  double longest_ = 0;
};
TGapMeter DecryptionGaps;

bool MakeManyTree(const std::string& tree) {
  std::error_code ec;
  if (!std::filesystem::create_directories(tree, ec)) return false;
  std::vector<uint8_t> chunk(4 * MiB);
  uint32_t x = 1234567u;
  int kind = 0;
  for (int f = 0; f < ManyFiles; ++f) {
    TFile file = OpenFile(tree + "/m" + std::to_string(f) + ".dat", ofCreate);
    for (int64_t left = ManyFileSize; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
      FillChunk(chunk.data(), n, x, kind);
      if (!WriteExactly(file, chunk.data(), n)) return false;
      left -= static_cast<int64_t>(n);
    }
    if (!file.Close()) return false;
  }
  return SyncFileSystem(tree);
}

bool HoldsManyTree(const std::string& folder, int64_t overhead) {
  int64_t files, bytes;
  CountFiles(folder, files, bytes);
  return files == ManyFiles && bytes == ManyTotal + files * overhead;
}

struct TManyFigures {
  double SeparateEncrypt = -1, SeparateDecrypt = -1, ArchiveWrite = -1, ArchiveDecrypt = -1, Copy = -1;
  double LongestGap = -1;  // seconds between two progress steps of the separate decryption
};

// The archive commands over tree (written to archive, compressed when
// compress, decrypted into fromArchive), each step in seconds or -1; the
// small files use them too.
void TimeArchiveCommands(const std::string& tree, const std::string& archive, const std::string& fromArchive,
                         const std::string& key, double& write, double& decrypt, bool compress = false);
// The separate-file commands: tree into encrypted, that into decrypted.
void TimeSeparateCommands(const std::string& tree, const std::string& encrypted, const std::string& decrypted,
                          const std::string& key, double& encrypt, double& decryptSeconds);

// Each figure is MB/s, -1 when its step failed or its result was wrong.
TManyFigures TimeManyFiles(const std::string& stem) {
  namespace fs = std::filesystem;
  TManyFigures t;
  const std::string tree = stem + "-many", archive = stem + "-many.zlka", fromArchive = stem + "-many-a",
                    encrypted = stem + "-many-e", decrypted = stem + "-many-d", copied = stem + "-many-c";
  if (!MakeManyTree(tree)) {
    std::fprintf(stderr, "cannot write %s\n", tree.c_str());
    fs::remove_all(tree);
    return t;
  }
  TScriptedInterface ui;
  ui.OnProcessMessages = [] { DecryptionGaps.Step(); };
  const std::string key = "many files bench key";
  double s1 = -1, s2 = -1;
  TimeSeparateCommands(tree, encrypted, decrypted, key, s1, s2);
  if (s1 > 0 && HoldsManyTree(encrypted, ZlkcOverhead)) t.SeparateEncrypt = MBps(ManyTotal, s1);
  if (s2 > 0 && HoldsManyTree(decrypted, 0)) {
    t.SeparateDecrypt = MBps(ManyTotal, s2);
    t.LongestGap = DecryptionGaps.Longest();
  }
  fs::remove_all(encrypted);
  fs::remove_all(decrypted);
  TimeArchiveCommands(tree, archive, fromArchive, key, s1, s2);
  if (s1 > 0) t.ArchiveWrite = MBps(ManyTotal, s1);
  if (s2 > 0 && HoldsManyTree(fromArchive, 0)) t.ArchiveDecrypt = MBps(ManyTotal, s2);
  DeleteFile(archive);
  fs::remove_all(fromArchive);
  const auto start = Clock::now();
  if (RunProgram({"cp", "-r", tree, copied}) >= 0 && SyncFileSystem(copied) && HoldsManyTree(copied, 0))
    t.Copy = MBps(ManyTotal, Seconds(start));
  for (const std::string& path : {tree, copied}) fs::remove_all(path);
  return t;
}

void TimeArchiveCommands(const std::string& tree, const std::string& archive, const std::string& fromArchive,
                         const std::string& key, double& write, double& decrypt, bool compress) {
  write = decrypt = -1;
  TScriptedKeyEntry keys;
  ReportAfterOperation = false;
  SetArchiveInfoHandler([](const TArchiveInfo&) {});
  ChooseFolder(tree);
  SetSaveArchiveHandler([&](TSaveArchiveRequest& r) {
    r.ArchivePath = archive;
    r.VolumeSizeMB = UnsplitVolumeSizeMB;
    r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
    return true;
  });
  keys.Enter({key});
  keys.Enter({key});
  TArchiveWriteJob job;
  job.Compress = compress;
  auto start = Clock::now();
  if (WriteArchive(job).Completed) write = Seconds(start);
  ResetFileListUnit();
  keys.Enter({key}, TKeyEntryClose::OpenForDecryption);
  SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
    r.ToFolder = true;
    r.Folder = fromArchive;
    return true;
  });
  start = Clock::now();
  TOpenCommand open;
  open.PresetPath = archive;
  if (write > 0 && RunOpenCommand(open) == ocOpened) {
    uint8_t archiveKey[KeyLength];
    std::memcpy(archiveKey, WorkKey, KeyLength);
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) e->Selection = selDecrypt;
    if (DecryptArchive(OpenArchive, archiveKey).ErrorState == dsNone) decrypt = Seconds(start);
    WipeBytes(archiveKey, sizeof archiveKey);
  }
  ResetOpenArchiveUnit();
  SetSaveArchiveHandler(nullptr);
  SetDecryptLocationHandler(nullptr);
  SetArchiveInfoHandler(nullptr);
}

void TimeSeparateCommands(const std::string& tree, const std::string& encrypted, const std::string& decrypted,
                          const std::string& key, double& encrypt, double& decryptSeconds) {
  namespace fs = std::filesystem;
  encrypt = decryptSeconds = -1;
  BeginKeyEntry();
  const bool keyed = CurrentKeyText.Assign(key);
  AccumulateKey();
  EndKeyEntry(keyed);
  uint8_t separateKey[KeyLength];
  std::memcpy(separateKey, WorkKey, KeyLength);
  TSeparateJob job;
  job.Report = false;
  fs::create_directories(encrypted);
  fs::create_directories(decrypted);
  ChooseFolder(tree);
  MakeInitVector();
  job.TargetFolder = encrypted + "/";
  auto start = Clock::now();
  if (keyed && EncryptSeparately(job) == sfDone) encrypt = Seconds(start);
  std::memcpy(WorkKey, separateKey, KeyLength);
  ChooseFolder(encrypted);
  job.TargetFolder = decrypted + "/";
  start = Clock::now();
  DecryptionGaps.Start();
  if (encrypt > 0 && DecryptSeparately(job) == sfDone) decryptSeconds = Seconds(start);
  DecryptionGaps.Stop();
  WipeBytes(separateKey, sizeof separateKey);
  ResetFileListUnit();
}

// Each figure is -1 when its step failed or its result was wrong.
TSmallFigures TimeSmallFiles(const std::string& stem) {
  namespace fs = std::filesystem;
  TSmallFigures t;
  const std::string tree = stem + "-small", archive = stem + "-small.zlka", fromArchive = stem + "-small-a",
                    encrypted = stem + "-small-e", decrypted = stem + "-small-d", tar = stem + "-small.tar",
                    fromTar = stem + "-small-t";
  if (!MakeSmallTree(tree)) {
    std::fprintf(stderr, "cannot write %s\n", tree.c_str());
    fs::remove_all(tree);
    return t;
  }
  TScriptedInterface ui;
  const std::string key = "small files bench key";

  // The archive: written, then opened and every item decrypted into a folder.
  TimeArchiveCommands(tree, archive, fromArchive, key, t.ArchiveWrite, t.ArchiveDecrypt);
  if (!HoldsSmallTree(fromArchive, 0)) t.ArchiveDecrypt = -1;
  // The same compressed.
  DeleteFile(archive);
  std::filesystem::remove_all(fromArchive);
  TimeArchiveCommands(tree, archive, fromArchive, key, t.CompressedWrite, t.CompressedDecrypt, true);
  if (!HoldsSmallTree(fromArchive, 0)) t.CompressedDecrypt = -1;

  // Separately: every file into its own .zlkc file in a target folder, and
  // those back into another.
  TimeSeparateCommands(tree, encrypted, decrypted, key, t.SeparateEncrypt, t.SeparateDecrypt);
  if (!HoldsSmallTree(encrypted, ZlkcOverhead)) t.SeparateEncrypt = -1;
  if (!HoldsSmallTree(decrypted, 0)) t.SeparateDecrypt = -1;

  // tar on the same tree, each followed by a sync of the file system.
  fs::create_directories(fromTar);
  auto start = Clock::now();
  if (RunProgram({"tar", "-cf", tar, "-C", tree, "."}) >= 0 && SyncFileSystem(tar)) t.TarCreate = Seconds(start);
  start = Clock::now();
  if (t.TarCreate > 0 && RunProgram({"tar", "-xf", tar, "-C", fromTar}) >= 0 && SyncFileSystem(fromTar))
    t.TarExtract = Seconds(start);
  if (!HoldsSmallTree(fromTar, 0)) t.TarExtract = -1;

  for (const std::string& path : {tree, fromArchive, encrypted, decrypted, fromTar}) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  for (int v = 0; v < 2; ++v) DeleteFile(v ? tar : archive);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t size = (argc > 1 ? std::atoll(argv[1]) : 1024) * MiB;
  if (argc > 2) CompressionThreads = std::atoi(argv[2]);
  if (argc > 3) {
    ManyFileSize = std::max<int64_t>(std::atoll(argv[3]), 1) * MiB;
    ManyTotal = ManyFiles * ManyFileSize;
  }
  const int threads = CompressionThreadCount();
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  const std::string stem = folder + "/quorvane-archive-bench-" + std::to_string(getpid());
  const std::string source = stem + ".dat", archive = stem + ".zlka", output = stem + ".out";

  for (size_t i = 0; i < KeyLength; ++i) WorkKey[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < IvLength; ++i) IvBuffer[i] = static_cast<uint8_t>(i * 13 + 1);
  if (!AllocateWorkBuffer() || !AllocatePacketBuffer() || !AppendEntry(kindChosenFile, source, 2, 0, 0, size)) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  FileList.Cursor = LastAddedEntry;

  uLong crc;
  if (!MakeSource(source, size, crc)) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    DeleteFile(source);
    return 1;
  }
  bool ok = true;
  const double raw = RawEncryptMBps(size);
  double figures[2][2] = {};  // [compressed][write, read]
  for (const bool compressed : {false, true}) {
    ArchiveCompressed = compressed;
    for (int r = 0; r < Rounds; ++r) {
      // The slow compressed archive is written once and read every round.
      if (r == 0 || !compressed) {
        const double write = WriteArchive(source, archive, size);
        ok = ok && write > 0;
        figures[compressed][0] = std::max(figures[compressed][0], write);
      }
      const double read = ReadArchive(archive, output, size);
      ok = ok && read > 0 && FileCrc(output) == crc;
      figures[compressed][1] = std::max(figures[compressed][1], read);
      DeleteFile(output);
      if (!compressed) DeleteFile(archive);
    }
    DeleteFile(archive);
  }
  const double gzip = MBps(size, RunProgram({"gzip", "-9", "-c", source}));
  const double pigz = MBps(size, RunProgram({"pigz", "-9", "-p", std::to_string(threads), "-c", source}));
  DeleteFile(source);
  const TManyFigures many = TimeManyFiles(stem);
  // The peak of the drivers and of many files at once, before the small
  // files add their lists.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const TSmallFigures small = TimeSmallFiles(stem);

  std::printf("EncryptWithMac MB/s: %.0f\n", raw);
  std::printf("archive write plain MB/s: %.0f\n", figures[0][0]);
  std::printf("archive read plain MB/s: %.0f\n", figures[0][1]);
  std::printf("archive write compressed MB/s: %.1f\n", figures[1][0]);
  std::printf("archive read compressed MB/s: %.0f\n", figures[1][1]);
  std::printf("gzip -9 MB/s: %.1f\n", gzip);
  std::printf("pigz -9 MB/s: %.1f\n", pigz);
  std::printf("compression threads: %d\n", threads);
  std::printf("many files separate encrypt MB/s: %.0f\n", many.SeparateEncrypt);
  std::printf("many files separate decrypt MB/s: %.0f\n", many.SeparateDecrypt);
  std::printf("many files archive write MB/s: %.0f\n", many.ArchiveWrite);
  std::printf("many files archive decrypt MB/s: %.0f\n", many.ArchiveDecrypt);
  std::printf("cp -r + sync MB/s: %.0f\n", many.Copy);
  std::printf("many files of MiB: %lld\n", static_cast<long long>(ManyFileSize / MiB));
  std::printf("longest progress gap s: %.2f\n", many.LongestGap);
  std::printf("small files archive write s: %.2f\n", small.ArchiveWrite);
  std::printf("small files archive decrypt s: %.2f\n", small.ArchiveDecrypt);
  std::printf("small files compressed archive write s: %.2f\n", small.CompressedWrite);
  std::printf("small files compressed archive decrypt s: %.2f\n", small.CompressedDecrypt);
  std::printf("small files separate encrypt s: %.2f\n", small.SeparateEncrypt);
  std::printf("small files separate decrypt s: %.2f\n", small.SeparateDecrypt);
  std::printf("tar create+sync s: %.2f\n", small.TarCreate);
  std::printf("tar extract+sync s: %.2f\n", small.TarExtract);
  std::printf("peak RSS MB: %.1f\n", static_cast<double>(usage.ru_maxrss) * 1024 / 1e6);

  ResetStreamDrivers();
  ResetFileListUnit();
  WipeCipherState();
  if (!ok) std::fprintf(stderr, "round trip failed\n");
  if (gzip < 0) std::fprintf(stderr, "gzip -9 could not be timed\n");
  if (pigz < 0) std::fprintf(stderr, "pigz -9 could not be timed\n");
  const bool smallOk = small.ArchiveWrite > 0 && small.ArchiveDecrypt > 0 && small.SeparateEncrypt > 0 &&
                       small.SeparateDecrypt > 0 && small.TarCreate > 0 && small.TarExtract > 0;
  if (!smallOk) std::fprintf(stderr, "a small-files step failed\n");
  const bool manyOk = many.SeparateEncrypt > 0 && many.SeparateDecrypt > 0 && many.ArchiveWrite > 0 &&
                      many.ArchiveDecrypt > 0 && many.Copy > 0;
  if (!manyOk) std::fprintf(stderr, "a many-files step failed\n");
  return ok && gzip > 0 && pigz > 0 && smallOk && manyOk ? 0 : 1;
}
