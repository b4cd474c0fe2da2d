// A compressed archive written with its sources to be deleted, while a write,
// a sync, a close, a rename or any other call that changes the disk fails at
// each step in turn: with one compression thread or many, a source is gone
// only when the archive holding it stands complete and decrypts to it, and
// the run ends the same way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveInfoRequest.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "archive/Wipe.h"
#include "archive/WriteArchive.h"
#include "dialogs/ScriptedInterface.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "tests/Sweep.h"
#include "tests/archive/WriterTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Says Yes to deleting the sources; every other question gets the scripted
// interface's neutral answer.
class TDeletingInterface : public TScriptedInterface {
public:
  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override {
    if (text.rfind("Are you sure to DELETE", 0) == 0 || text.find("will be DELETED. Continue?") != std::string::npos)
      Answers.push_front(mbYes);
    return TScriptedInterface::MessageDialog(text, buttons, kind);
  }
};

// How a run ended, compared between thread counts.
struct TRunEnd {
  bool Completed = false;
  int ErrorState = 0;
  int StopState = 0;
  std::vector<std::string> Messages;  // with the folder's name taken out
  std::map<std::string, bool> SourceKept;
  bool operator==(const TRunEnd&) const = default;
};

struct CompressedWriteFaultsTest : ::testing::Test {
  TTempFolder temp;
  TDeletingInterface ui;
  std::unique_ptr<TScriptedKeyEntry> keys;
  std::map<std::string, std::string> files;  // name below src/ -> content

  void SetUp() override {
    ResetWriterUnits();
    keys = std::make_unique<TScriptedKeyEntry>();
    ReportAfterOperation = false;
    SetArchiveInfoHandler([](const TArchiveInfo&) {});
    UseRoomyDrive();
    // Two blocks of mixed data, so frames are read ahead; and small files.
    std::mt19937 gen(17);
    std::string big(BlockSize + 300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (i / 50000) % 2 ? static_cast<char>(gen()) : "ab c\n"[gen() % 5];
    files = {{"big.bin", big}, {"sub/a.txt", "alpha"}, {"empty", ""}};
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    keys.reset();
    SetSaveArchiveHandler(nullptr);
    SetArchiveInfoHandler(nullptr);
    SetDecryptLocationHandler(nullptr);
    SetDriveProbe(nullptr);
    ResetWriteArchiveUnit();
    ResetOpenArchiveUnit();
    ResetFolderWalk();
    ResetEngineUnits();
  }

  // Writes src/ of a fresh folder into a compressed archive, the sources to
  // be deleted; hook (if any) is installed for the run only.
  TRunEnd Run(const std::string& dir, int32_t threads, const TFileFaultHook& hook) {
    for (const auto& [name, content] : files) {
      fs::create_directories(fs::path(dir + "/src/" + name).parent_path());
      TTempFolder::Write(dir + "/src/" + name, content);
    }
    ResetFileListUnit();
    AppendEntry(kindChosenFolder, dir + "/src/", 2, stNotWalked, 0, -1);
    SetSaveArchiveHandler([dir](TSaveArchiveRequest& r) {
      r.ArchivePath = dir + "/out.zlka";
      r.VolumeSizeMB = UnsplitVolumeSizeMB;
      r.VolumeSize = VolumeSizeBytes(r.VolumeSizeMB);
      return true;
    });
    keys->Enter({"fault key"});
    keys->Enter({"fault key"});
    ui.Messages.clear();
    CompressionThreads = threads;
    TArchiveWriteJob job;
    job.Compress = true;
    job.WipeRounds = 0;
    SetFileFaultHook(hook);
    const TArchiveWriteOutcome out = WriteArchive(job);
    SetFileFaultHook(nullptr);
    TRunEnd end;
    end.Completed = out.Completed;
    end.ErrorState = out.ErrorState;
    end.StopState = out.StopState;
    for (const TShownMessage& m : ui.Messages) {
      std::string text = m.Text;
      for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<dir>");
      end.Messages.push_back(text);
    }
    for (const auto& [name, content] : files) end.SourceKept[name] = FileExists(dir + "/src/" + name);
    return end;
  }

  // Opens the archive under dir and decrypts everything in it; the files by
  // name below src/, or empty when that failed.
  std::map<std::string, std::string> Decrypted(const std::string& dir) {
    ResetFileListUnit();
    keys->Enter({"fault key"}, TKeyEntryClose::OpenForDecryption);
    TOpenCommand open;
    open.PresetPath = dir + "/out.zlka";
    if (RunOpenCommand(open) != ocOpened) return {};
    uint8_t key[KeyLength];
    std::memcpy(key, WorkKey, KeyLength);
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) e->Selection = selDecrypt;
    const std::string out = dir + "/back";
    SetDecryptLocationHandler([&](TDecryptLocationRequest& r) {
      r.ToFolder = true;
      r.Folder = out;
      return true;
    });
    const TDecryptResult result = DecryptArchive(OpenArchive, key);
    ResetOpenArchiveUnit();
    std::map<std::string, std::string> found;
    if (result.ErrorState != dsNone) return found;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      const std::string path = e.path().string();
      const size_t at = path.find("/src/");
      if (e.is_regular_file() && at != std::string::npos) found[path.substr(at + 5)] = TTempFolder::Read(path);
    }
    return found;
  }
};

TEST_F(CompressedWriteFaultsTest, SourcesGoOnlyWithACompleteArchiveWhateverTheThreads) {
  // Each kind of call is failed at every step a clean run takes.
  std::map<TFileCall, int> steps;
  const TRunEnd clean = Run(temp / "clean", 1, [&](TFileCall call, const std::string&) {
    ++steps[call];
    return 0;
  });
  ASSERT_TRUE(clean.Completed);
  for (const auto& [name, kept] : clean.SourceKept) EXPECT_FALSE(kept) << name;
  ASSERT_EQ(Decrypted(temp / "clean"), files);

  int runs = 0;
  for (const auto& [kind, count] : steps)
    for (const size_t k : SweepSteps(static_cast<size_t>(count))) {
      const int step = static_cast<int>(k) + 1;
      SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(kind) << ", step " << step);
      TRunEnd ends[2];
      for (const int32_t threads : {1, 8}) {
        const std::string dir = temp / ("run" + std::to_string(++runs));
        int calls = 0;
        const TRunEnd end = Run(dir, threads, [&](TFileCall call, const std::string&) {
          return call == kind && ++calls == step ? EIO : 0;
        });
        bool anyGone = false;
        for (const auto& [name, kept] : end.SourceKept) anyGone = anyGone || !kept;
        if (anyGone) {
          EXPECT_TRUE(end.Completed);
          // A folder that could not be listed keeps its files out of the
          // archive and in place; every source that is gone is in the archive.
          std::map<std::string, std::string> expected;
          for (const auto& [name, content] : files)
            if ((kind != TFileCall::ListFolder && kind != TFileCall::ListItem) || !end.SourceKept.at(name))
              expected[name] = content;
          const std::map<std::string, std::string> back = Decrypted(dir);
          std::vector<std::string> names;  // the contents are too large to print
          for (const auto& item : back) names.push_back(item.first);
          EXPECT_TRUE(back == expected) << threads << " threads; decrypted " << testing::PrintToString(names);
        }
        ends[threads > 1] = end;
      }
      EXPECT_TRUE(ends[0] == ends[1]);
    }
}

}  // namespace
