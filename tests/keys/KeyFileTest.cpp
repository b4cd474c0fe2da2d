/*
 * Tests how key files are written and read back: a written file is 4096 bytes, three 1024-byte
 * copies of the key, each ended by "<" and padded with "-", then a fixed marker block, and it ends
 * with mode 0400. Reading compares the copies it could read, asks the user which one to take when
 * they differ, and refuses non-regular files, symbolic links and files another user could have
 * written. TScript stands in for the user: each test hands its callback to ReadKeyFile or
 * SaveKeyFile, with the answers queued beforehand, and then checks the questions that were
 * recorded. Some tests install their own copy reader or run the write in a forked child where
 * fchmod is blocked.
 */
#include "keys/KeyFile.h"

#include "dialogs/UserInterface.h"
#include "keys/KeySetup.h"
#include "tests/platform/OtherUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TQuestion {
  std::string Text;
  // Default keeps the value of DefaultButton at the moment of the question.
  int32_t Buttons, Kind, Default;
};

// Records every question and answers from a script (OK once it runs out).
struct TScript {
  std::vector<TQuestion> Asked;
  std::deque<int32_t> Answers;
  // The callback captures this, so the script must outlive every call made through it; an empty
  // queue answers mbOK.
  TKeyFileAsk Ask() {
    return [this](const std::string& text, int32_t buttons, int32_t kind) {
      Asked.push_back({text, buttons, kind, DefaultButton});
      if (Answers.empty()) return mbOK;
      const int32_t a = Answers.front();
      Answers.pop_front();
      return a;
    };
  }
};

// One copy as written: "one" gives 3 bytes, "<", and 1020 dashes, 1024 bytes in all.
std::string Block(const std::string& key) { return key + "<" + std::string(1023 - key.size(), '-'); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class KeyFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/keyfile-XXXXXX";
    Dir = mkdtemp(pattern);
    ResetKeyFileUnit();
    ResetKeySetupUnit();
  }
  void TearDown() override {
    ResetKeyFileUnit();
    ResetKeySetupUnit();
    fs::remove_all(Dir);
  }
  // Overwrites any earlier file of that name and returns its path.
  std::string Put(const std::string& content, const std::string& name = "key.txt") {
    const std::string path = Dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Dir;
};

TEST_F(KeyFileTest, WrittenFileHoldsThreeCopiesAndTheMarker) {
  // The fourth block: fixed text padded with dashes to 1024 bytes.
  const std::string marker = "Quorvane:To Find The Key On a Damaged Disk Search For:"
                             "uvdrakbcrhytckbsvsqeysnzzvampahwkhnmxkeawapswjdbtexwnaswe" +
                             std::string(913, '-');
  // "ab<cd" shows that a "<" inside the key is kept, 155 bytes is the longest key the reader
  // takes, and the last key is multibyte UTF-8.
  for (const std::string& key : {std::string("a"), std::string("ab<cd"), std::string(155, 'k'),
                                std::string("\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87")}) {
    const std::string path = Dir + "/k.txt";
    fs::remove(path);
    ASSERT_EQ(WriteKeyFile(path, key), KeyFileWritten);
    const std::string body = Slurp(path);
    ASSERT_EQ(body.size(), 4096u);
    for (int copy = 0; copy < 3; ++copy) EXPECT_EQ(body.substr(copy * 1024, 1024), Block(key));
    EXPECT_EQ(body.substr(3072), marker);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);  // owner-only, read-only

    TScript script;
    ASSERT_EQ(ReadKeyFile(path, script.Ask()), KeyFileLoaded);
    EXPECT_EQ(CurrentKeyText.View(), key);
    // Three equal copies are read without any question.
    EXPECT_TRUE(script.Asked.empty());
  }
  // In the longest key, the "<" falls at byte 155, the last of the 156 a copy's read takes.
  EXPECT_EQ(Block(std::string(155, 'k')).substr(155, 2), "<-");
}

// A copy takes part only if its first 156 bytes are in the file: 1179 = 1024 + 155 leaves one
// copy, 1180 gives two, and 2204 = 2048 + 156 gives three.
TEST_F(KeyFileTest, CopiesReadDependOnSizeAndDifferentCopiesAreChosenByTheUser) {
  const std::string three = Block("one") + Block("two") + Block("three") + std::string(1024, '-');
  const std::string same = Block("one") + Block("one") + Block("one");
  std::string dash = same;
  // Byte 100 of the second copy lies within its first 156 bytes, so the padding is compared as
  // well, not only the key.
  dash[1024 + 100] = 'x';  // after the "<": still a different copy
  struct Row {
    std::string content;
    size_t size;
    int32_t answer;
    std::string key;
    int32_t askedButtons;  // 0: no question
  };
  // With two copies, OK takes the first and Yes the second; with three, Continue takes the first,
  // OK the second and Yes the third.
  const std::vector<Row> rows = {
      {three, 156, mbYes, "one", 0},
      {three, 1179, mbYes, "one", 0},
      {three, 1180, mbOK, "one", mbOK | mbYes},
      {three, 1180, mbYes, "two", mbOK | mbYes},
      {three, 2203, mbYes, "two", mbOK | mbYes},
      {three, 2204, mbContinue, "one", mbContinue | mbOK | mbYes},
      {three, 2204, mbOK, "two", mbContinue | mbOK | mbYes},
      {three, 4096, mbYes, "three", mbContinue | mbOK | mbYes},
      {same, 3072, mbYes, "one", 0},
      {dash, 3072, mbOK, "one", mbContinue | mbOK | mbYes},
  };
  for (const Row& r : rows) {
    const std::string path = Put(r.content.substr(0, r.size));
    TScript script;
    script.Answers = {r.answer};
    EXPECT_EQ(ReadKeyFile(path, script.Ask()), KeyFileLoaded);
    EXPECT_EQ(CurrentKeyText.View(), r.key) << r.size;
    if (r.askedButtons == 0) {
      EXPECT_TRUE(script.Asked.empty()) << r.size;
    } else {
      ASSERT_EQ(script.Asked.size(), 1u) << r.size;
      EXPECT_EQ(script.Asked[0].Buttons, r.askedButtons);
      EXPECT_EQ(script.Asked[0].Kind, mkError);
      EXPECT_NE(script.Asked[0].Text.find(path + " are DIFFERENT!"), std::string::npos);
    }
  }
}

// Each row starts with a key set, to show that a failed read leaves no key at all, not the
// previous one.
TEST_F(KeyFileTest, DamagedFilesLeaveNoKey) {
  struct Row {
    std::string content, message;
  };
  // A "<" at byte 0 means an empty key; 155 bytes, or none, are too few for one copy.
  const std::vector<Row> rows = {
      {std::string(156, 'a') + "<---", "has incorrect format"},  // "<" beyond the 156 bytes read
      {"<" + std::string(155, '-'), "has incorrect format"},
      {Block("short").substr(0, 155), "No access in reading key from file "},
      {"", "No access in reading key from file "},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(CurrentKeyText.Assign("previous"));
    const std::string path = Put(r.content);
    TScript script;
    EXPECT_EQ(ReadKeyFile(path, script.Ask()), KeyFileLoadError);
    EXPECT_EQ(KeyFileLoadResult, KeyFileLoadError);
    EXPECT_TRUE(CurrentKeyText.Empty());
    ASSERT_EQ(script.Asked.size(), 1u);
    EXPECT_NE(script.Asked[0].Text.find(r.message), std::string::npos) << script.Asked[0].Text;
  }
}

// The first question is answered Retry and the second OK, so the open is tried twice before the
// load fails.
TEST_F(KeyFileTest, OpenFailureOffersRetry) {
  const std::string path = Dir + "/missing.txt";
  TScript script;
  script.Answers = {mbRetry, mbOK};
  EXPECT_EQ(ReadKeyFile(path, script.Ask()), KeyFileLoadError);
  ASSERT_EQ(script.Asked.size(), 2u);
  EXPECT_EQ(script.Asked[1].Text, "No access in opening key file " + path);
  EXPECT_EQ(script.Asked[1].Buttons, mbOK | mbRetry);

  // The file appears before the retry.
  script = {};
  script.Answers = {mbRetry};
  // The callback creates the file before it answers Retry, so the second open finds it and the key
  // loads.
  ASSERT_EQ(ReadKeyFile(Dir + "/none", [&](const std::string& t, int32_t b, int32_t k) {
              Put(Block("late"), "none");
              return script.Ask()(t, b, k);
            }),
            KeyFileLoaded);
  EXPECT_EQ(CurrentKeyText.View(), "late");
}

// Only a regular file itself is read: a FIFO would wait for a writer, a
// device would never end, a link could lead anywhere. Each is refused at once
// with its reason, without a Retry that could only fail again.
TEST_F(KeyFileTest, OnlyARegularFileItselfIsRead) {
  const std::string key = Put(Block("linked"));
  const std::string fifo = Dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer holds the FIFO open, so that a reader that still waited in its
  // open would go on to fail rather than hang this test.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The FIFO holds a whole block, so a reader that did open it would find a key to read.
  ASSERT_EQ(::write(writer, Block("fifo").data(), KeyBlockSize), ssize_t(KeyBlockSize));
  // The link leads to a valid key file, so only the link itself is refused.
  fs::create_symlink(key, Dir + "/link");
  fs::create_directory(Dir + "/folder");
  struct Row {
    std::string path, message;
  };
  const std::vector<Row> rows = {
      {fifo, " is not a regular file"},
      {"/dev/null", " is not a regular file"},
      {Dir + "/folder", " is not a regular file"},
      {Dir + "/link", " is a symbolic link. Links are not followed."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    ASSERT_TRUE(CurrentKeyText.Assign("previous"));
    TScript script;
    EXPECT_EQ(ReadKeyFile(r.path, script.Ask()), KeyFileLoadError);
    EXPECT_TRUE(CurrentKeyText.Empty());
    ASSERT_EQ(script.Asked.size(), 1u);
    EXPECT_EQ(script.Asked[0].Text, "Key file " + r.path + r.message);
    // The only button is OK: there is no Retry for these.
    EXPECT_EQ(script.Asked[0].Buttons, mbOK);
    EXPECT_EQ(script.Asked[0].Kind, mkError);
  }
  ::close(writer);
}

// A key file another user owns or may write in could hold a key they know.
TEST_F(KeyFileTest, AKeyFileOthersCouldHaveWrittenIsRefusedWithTheReason) {
  // The group of "nobody" serves as a group that other users are members of.
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Row {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    const char* reason;
    std::string list = {};  // its access control list, as set by its owner
  };
  const std::string listed = "can be written by other users through its access control list";
  const Row rows[] = {
      {"theirs.txt", 0600, 12345, ::getegid(), "belongs to another user"},
      {"open.txt", 0666, ::geteuid(), ::getegid(), "can be written by other users"},
      {"shared.txt", 0660, ::geteuid(), nobody->pw_gid, "can be written by other members of its group"},
      // ls shows these -rw-rw----+: the mode's group bits are the list's mask.
      {"listed.txt", 0600, ::geteuid(), ::getegid(), listed.c_str(), "u::rw-,u:12345:rw-,g::---,m::rw-,o::---"},
      {"group-listed.txt", 0600, ::geteuid(), ::getegid(), listed.c_str(),
       "u::rw-,g::---,g:" + std::to_string(nobody->pw_gid) + ":rw-,m::rw-,o::---"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each file holds a valid key, so only its owner, mode or list causes the refusal.
    const std::string path = Put(Block("planted"), r.name);
    ASSERT_EQ(::chown(path.c_str(), r.owner, r.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), r.mode), 0);
    if (!r.list.empty()) SetAccessList(path, r.list);
    TScript script;
    EXPECT_EQ(ReadKeyFile(path, script.Ask()), KeyFileLoadError);
    EXPECT_TRUE(CurrentKeyText.Empty());
    ASSERT_EQ(script.Asked.size(), 1u);
    EXPECT_EQ(script.Asked[0].Text, "Key file " + path + " " + r.reason +
                                        ". A key file that another user could have written is not loaded");
  }
  // Others may read it: still the user's alone.
  const std::string readable = Put(Block("mine"), "readable.txt");
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  // Read rights for others, even granted through the list, do not cause a refusal; only write
  // rights and another owner do.
  SetAccessList(readable, "u::rw-,u:12345:r--,g::r--,m::r--,o::r--");
  TScript script;
  EXPECT_EQ(ReadKeyFile(readable, script.Ask()), KeyFileLoaded);
  EXPECT_EQ(CurrentKeyText.View(), "mine");
}

// Copies whose read fails, chosen per test by their position.
std::vector<int64_t> FailingPositions;
// Counts every read of a copy, failed or not.
int ReadCalls = 0;
// Installed through SetKeyCopyReader in place of the usual copy reader; a failed read leaves the
// buffer filled with 'x', which must not count as a copy.
bool FailingReader(TFile& file, void* buffer, size_t count, int64_t position) {
  ++ReadCalls;
  for (int64_t p : FailingPositions)
    if (p == position) {
      std::memset(buffer, 'x', count);  // whatever a failed read leaves behind
      return false;
    }
  return ReadExactlyAt(file, buffer, count, position);
}

TEST_F(KeyFileTest, CopyThatCannotBeReadTakesNoPartInTheChoice) {
  SetKeyCopyReader(FailingReader);
  struct Row {
    std::vector<std::string> copies;
    std::vector<int64_t> failing;
    int32_t answer;
    std::string key;
    size_t questions;
  };
  // Copies that fail drop out: "one" failing leaves two equal copies of "two", so nothing is
  // asked; with only the middle copy failing, the two copies left differ, and Yes takes the second
  // of them, "three".
  const std::vector<Row> rows = {
      {{"one", "two", "two"}, {0}, mbOK, "two", 0},
      {{"one", "two", "one"}, {1024}, mbOK, "one", 0},
      {{"one", "two", "three"}, {1024}, mbYes, "three", 1},  // the 2nd of the copies read
      {{"one", "two", "three"}, {0, 2048}, mbYes, "two", 0},
      {{"one", "one"}, {0}, mbOK, "one", 0},
  };
  for (const Row& r : rows) {
    std::string content;
    for (const auto& c : r.copies) content += Block(c);
    FailingPositions = r.failing;
    TScript script;
    script.Answers = {r.answer};
    EXPECT_EQ(ReadKeyFile(Put(content), script.Ask()), KeyFileLoaded);
    EXPECT_EQ(CurrentKeyText.View(), r.key);
    EXPECT_EQ(script.Asked.size(), r.questions);
    if (r.questions) {
      EXPECT_EQ(script.Asked[0].Buttons, mbOK | mbYes);
    }
  }

  // Every copy failing: one message, Retry reads all again.
  FailingPositions = {0, 1024, 2048};
  ReadCalls = 0;
  TScript script;
  script.Answers = {mbRetry, mbOK};
  const std::string path = Put(Block("a") + Block("a") + Block("a"));
  EXPECT_EQ(ReadKeyFile(path, script.Ask()), KeyFileLoadError);
  // Three reads for the first attempt and three more after Retry.
  EXPECT_EQ(ReadCalls, 6);
  ASSERT_EQ(script.Asked.size(), 2u);
  // All three failing copies give a single message, not one per copy.
  EXPECT_EQ(script.Asked[0].Text, "No access in reading all 3 copies of key from file " + path);
}

TEST_F(KeyFileTest, SavingOverAnExistingFileAsksTwice) {
  struct Row {
    std::deque<int32_t> answers;
    int32_t result;
    std::string key;
  };
  // The first question is whether to overwrite; Yes then brings a second one, where Continue
  // writes and Cancel does not.
  const std::vector<Row> rows = {
      {{mbYes, mbContinue}, KeyFileWritten, "new"},
      {{mbNo}, KeyFileNotSaved, "old"},
      {{mbYes, mbCancel}, KeyFileNotSaved, "old"},
  };
  for (const Row& r : rows) {
    const std::string path = Dir + "/saved.txt";
    fs::remove(path);
    ASSERT_EQ(WriteKeyFile(path, "old"), KeyFileWritten);
    TScript script;
    script.Answers = r.answers;
    EXPECT_EQ(SaveKeyFile(path, "new", false, script.Ask()), r.result);
    EXPECT_EQ(Slurp(path).substr(0, 1024), Block(r.key));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Written over, the file is made read-only again; refused, it keeps its mode.
    EXPECT_EQ(st.st_mode & 07777, 0400u);  // read-only again, or never touched
    ASSERT_GE(script.Asked.size(), r.answers.size());
    // No is the default answer to the overwrite question.
    EXPECT_EQ(script.Asked[0].Default, mbNo);
    EXPECT_EQ(script.Asked[0].Text.rfind("File " + path + " already EXISTS.", 0), 0u);
    if (r.result == KeyFileNotSaved) {
      EXPECT_EQ(script.Asked.back().Text, "Key was NOT saved");
    } else {
      // With report false no success message follows the two questions.
      EXPECT_EQ(script.Asked.size(), 2u);  // no success report unless asked for
    }
  }
}

TEST_F(KeyFileTest, SaveRefusesBadTargetsAndReportsFailures) {
  fs::create_directory(Dir + "/folder");
  struct Row {
    std::string name;
    bool report;
    int32_t result;
    std::string message;
    int32_t kind;
  };
  // A missing parent directory is reported as an error even with report false: report governs only
  // the success message.
  const std::vector<Row> rows = {
      {"", true, KeyFileNotSaved, "Please input file name for the key - use 'Save key' button", mkCaution},
      {Dir + "/folder", true, KeyFileNotSaved,
       "There exists folder " + Dir + "/folder with the same name as selected name of key file. Change file name",
       mkCaution},
      {Dir + "/no/such/k.txt", false, KeyFileWriteFailed, "Error in writing key to file " + Dir + "/no/such/k.txt",
       mkError},
      {Dir + "/fresh.txt", true, KeyFileWritten, "Key successfully written to file " + Dir + "/fresh.txt",
       mkInformation},
  };
  for (const Row& r : rows) {
    TScript script;
    EXPECT_EQ(SaveKeyFile(r.name, "k", r.report, script.Ask()), r.result);
    ASSERT_EQ(script.Asked.size(), 1u) << r.name;
    EXPECT_EQ(script.Asked[0].Text, r.message);
    EXPECT_EQ(script.Asked[0].Kind, r.kind);
  }
  // An empty key fails before any file is created.
  EXPECT_EQ(WriteKeyFile(Dir + "/empty.txt", ""), KeyFileWriteFailed);
  EXPECT_FALSE(fs::exists(Dir + "/empty.txt"));
}

// Runs Write in a child process in which fchmod always fails, so the mode a
// file was created with is the mode it keeps.
void WithoutFchmod(const std::function<void()>& Write) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Loads the system call number, returns EPERM when it is fchmod and allows every other call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // PR_SET_NO_NEW_PRIVS lets a process without privilege install the filter; exit status 2 tells
    // that the filter could not be set.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(2);
    Write();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(KeyFileTest, KeyFileIsNeverOpenToOthers) {
  // Under umask 022 a file created with the default mode would be readable by others.
  const mode_t oldMask = ::umask(022);
  const std::string fresh = Dir + "/fresh.txt";
  const std::string reused = Put("old content, readable by everyone", "reused.txt");
  ::chmod(reused.c_str(), 0644);
  const std::string unwritten = Dir + "/unwritten.txt";
  WithoutFchmod([&] { WriteKeyFile(fresh, "abc"); });
  EXPECT_EQ(WriteKeyFile(reused, "abc"), KeyFileWritten);
  // A write that fails leaves the file behind (it is never deleted): still
  // owner-only.
  WithoutFchmod([&] {
    // RLIMIT_FSIZE of 0 makes the write fail with EFBIG instead of SIGXFSZ killing the child,
    // since that signal is ignored.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    // Exit status 3 tells that the write unexpectedly succeeded.
    if (WriteKeyFile(unwritten, "abc") != KeyFileWriteFailed) ::_exit(3);
  });
  ::umask(oldMask);
  // Each file ends with no rights for group or others; the file whose write failed is empty but
  // still owner-only.
  for (const std::string& path : {fresh, reused, unwritten}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0077, 0u) << path << ": " << std::oct << (st.st_mode & 0777);
    EXPECT_EQ(Slurp(path).substr(0, 4), path == unwritten ? "" : "abc<") << path;
  }
}

}  // namespace
