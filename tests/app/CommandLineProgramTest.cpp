// The program itself run from the command line without a display: exit
// status, files on disk, messages on standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/PlantedPlugins.h"
#include "tests/platform/TempFolder.h"
#include "tests/platform/UndumpableWatch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TRun {
  int Status = -1;
  std::string Errors;  // standard error
};

// Runs the program in folder with neither DISPLAY nor WAYLAND_DISPLAY (nor a
// chosen Qt platform) in its environment.
// Nor a runtime folder, as on a machine without a login session. whileRunning
// gets the process id before the program ends; extraEnvironment is added
// ("NAME=value").
TRun RunProgram(const std::vector<std::string>& params, const std::string& folder,
               const std::string& program = QUORVANE_PROGRAM,
               const std::function<void(pid_t)>& whileRunning = {},
               const std::vector<std::string>& extraEnvironment = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("QT_QPA_PLATFORM=") ||
        entry.starts_with("XDG_RUNTIME_DIR="))
      continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<std::string> args = {program};
  args.insert(args.end(), params.begin(), params.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const std::string errors = folder + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Whatever signals the test blocks, the program starts with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  TRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0) {
    if (whileRunning) whileRunning(pid);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  run.Errors = TTempFolder::Read(errors);
  fs::remove(errors);
  return run;
}

std::string Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Every file below folder, by its path relative to folder, with its content.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = TTempFolder::Read(e.path().string());
  return files;
}

// Every entry below folder (folders too), with the content of its files.
std::map<std::string, std::string> Everything(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    all[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? TTempFolder::Read(e.path().string()) : "/";
  return all;
}

constexpr const char* ParameterListStart = "Running the application from command-line. Parameter list:";

TEST(CommandLineProgram, EncryptedFolderDecryptsToTheSameTree) {
  TTempFolder dir;
  const std::string source = dir / "DIR";
  fs::create_directories(source + "/sub/deeper");
  TTempFolder::Write(source + "/a.txt", "hello\n");
  TTempFolder::Write(source + "/empty", "");
  TTempFolder::Write(source + "/sub/b.bin", Noise(300000, 1));
  TTempFolder::Write(source + "/sub/deeper/name with blanks.dat", Noise(4097, 2));
  const auto original = Tree(source);

  const TRun encrypt = RunProgram({"/k=abc", "/src=DIR", "/e", "/dst=OUT"}, dir.Path());
  ASSERT_EQ(encrypt.Status, 0) << encrypt.Errors;
  EXPECT_EQ(Tree(source), original);
  const auto encrypted = Tree(dir / "OUT/DIR");
  ASSERT_EQ(encrypted.size(), original.size());
  for (const auto& [name, content] : original) {
    SCOPED_TRACE(name);
    ASSERT_EQ(encrypted.count(name + ".zlkc"), 1u);
    EXPECT_EQ(encrypted.at(name + ".zlkc").size(), content.size() + 50);
  }

  const TRun decrypt = RunProgram({"/k=abc", "/src=OUT", "/d", "/dst=BACK"}, dir.Path());
  ASSERT_EQ(decrypt.Status, 0) << decrypt.Errors;
  // The chosen folder OUT is rebuilt below BACK, and DIR below it.
  EXPECT_EQ(Tree(dir / "BACK/OUT/DIR"), original);
  EXPECT_EQ(Tree(dir / "BACK").size(), original.size());
}

// Below a setgid /dst= folder the system's rule holds: a folder made there
// inherits its group and its setgid bit, a file made there its group alone.
TEST(CommandLineProgram, FoldersMadeInASetgidDestinationKeepItsGroupAndSetgidBit) {
  TTempFolder dir;
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const gid_t team = nobody->pw_gid;
  ASSERT_NE(team, ::getegid());
  fs::create_directories(dir / "DIR/sub");
  TTempFolder::Write(dir / "DIR/sub/x.txt", "x");
  for (const char* out : {"OUT", "BACK"}) {
    ASSERT_EQ(::mkdir((dir / out).c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir / out).c_str(), ::geteuid(), team), 0);
    ASSERT_EQ(::chmod((dir / out).c_str(), 02775), 0);
  }
  const TRun encrypt = RunProgram({"/k=abc", "/src=DIR", "/e", "/dst=OUT"}, dir.Path());
  ASSERT_EQ(encrypt.Status, 0) << encrypt.Errors;
  const TRun decrypt = RunProgram({"/k=abc", "/src=OUT/DIR", "/d", "/dst=BACK"}, dir.Path());
  ASSERT_EQ(decrypt.Status, 0) << decrypt.Errors;
  for (const char* made : {"OUT/DIR", "OUT/DIR/sub", "OUT/DIR/sub/x.txt.zlkc", "BACK/DIR", "BACK/DIR/sub",
                                  "BACK/DIR/sub/x.txt"}) {
    SCOPED_TRACE(made);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / made).c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, team);
    EXPECT_EQ((st.st_mode & S_ISGID) != 0, S_ISDIR(st.st_mode));
  }
}

TEST(CommandLineProgram, ExitStatusFilesAndMessages) {
  struct Row {
    const char* name;
    std::function<void(const TTempFolder&)> setUp;
    std::vector<std::string> params;
    int status;
    std::string message;  // expected on standard error
    std::function<void(const TTempFolder&)> check;
  };
  const auto plain = [](const TTempFolder& d) { TTempFolder::Write(d / "f.txt", "plain text"); };
  const auto encrypted = [plain](const TTempFolder& d) {
    plain(d);
    ASSERT_EQ(RunProgram({"/k=SeCrEtKeY", "/src=f.txt", "/e"}, d.Path()).Status, 0);
  };
  const std::vector<Row> rows = {
      {"wrong key: no output", encrypted, {"/k=other", "/src=f.txt.zlkc", "/d", "/dst=back"}, 1,
       "Wrong key or file corrupted", [](const TTempFolder& d) { EXPECT_FALSE(fs::exists(d / "back/f.txt")); }},
      {"/v names the file without .zlkc", encrypted, {"/k=SeCrEtKeY", "/src=f.txt", "/d", "/v", "/dst=back"}, 0, "",
       [](const TTempFolder& d) { EXPECT_EQ(TTempFolder::Read(d / "back/f.txt"), "plain text"); }},
      {"existing target is kept without /i", encrypted, {"/k=SeCrEtKeY", "/src=f.txt.zlkc", "/d"}, 1,
       "f.txt already exists. Overwrite it?", [](const TTempFolder& d) {
         EXPECT_EQ(TTempFolder::Read(d / "f.txt"), "plain text");
       }},
      {"existing target is replaced with /i",
       [encrypted](const TTempFolder& d) {
         encrypted(d);
         TTempFolder::Write(d / "f.txt", "changed");
       },
       {"/k=SeCrEtKeY", "/src=f.txt.zlkc", "/d", "/i"}, 0, "",
       [](const TTempFolder& d) { EXPECT_EQ(TTempFolder::Read(d / "f.txt"), "plain text"); }},
      {"/e /w wipes the source", plain, {"/k=SeCrEtKeY", "/src=f.txt", "/e", "/w"}, 0, "",
       [](const TTempFolder& d) {
         EXPECT_FALSE(fs::exists(d / "f.txt"));
         EXPECT_EQ(fs::file_size(d / "f.txt.zlkc"), 60u);
       }},
      {"/x wipes a folder",
       [](const TTempFolder& d) {
         fs::create_directories(d / "w/sub");
         TTempFolder::Write(d / "w/sub/a", "a");
         TTempFolder::Write(d / "w/b", "bb");
       },
       {"/src=w/", "/x"}, 0, "", [](const TTempFolder& d) { EXPECT_FALSE(fs::exists(d / "w")); }},
      {"missing source", {}, {"/src=nothing", "/x"}, 1, "File or folder ", {}},
      {"a /dst= that is a file is refused before any work",
       [](const TTempFolder& d) {
         fs::create_directories(d / "d/sub");
         TTempFolder::Write(d / "d/a", "a");
         TTempFolder::Write(d / "d/sub/b", "b");
         TTempFolder::Write(d / "taken", "a file");
       },
       {"/k=SeCrEtKeY", "/src=d", "/e", "/dst=taken"}, 1, "/taken (/dst=...) is a file, not a folder\nAnswer taken: OK\n",
       [](const TTempFolder& d) {
         EXPECT_EQ(NamesIn(d / "d"), (std::vector<std::string>{"a", "sub"}));
         EXPECT_EQ(TTempFolder::Read(d / "taken"), "a file");
       }},
      {"a name's line break is shown, not made",
       [](const TTempFolder& d) {
         TTempFolder::Write(d / "x\nDecryption of files finished", "plain");
         TTempFolder::Write(d / "x\nDecryption of files finished.zlkc", "there");
       },
       {"/k=SeCrEtKeY", "/src=x\nDecryption of files finished", "/e"}, 1,
       "x\\nDecryption of files finished.zlkc already exists. Overwrite it?\n", [](const TTempFolder&) {}},
      {"no link below /dst= is followed",
       [](const TTempFolder& d) {
         fs::create_directories(d / "d/sub");
         TTempFolder::Write(d / "d/sub/f.txt", "plain text");
         ASSERT_EQ(RunProgram({"/k=SeCrEtKeY", "/src=d", "/e", "/w0"}, d.Path()).Status, 0);
         fs::create_directories(d / "elsewhere");
         fs::create_directories(d / "OUT");
         fs::create_directory_symlink(d / "elsewhere", d / "OUT/d");
       },
       {"/k=SeCrEtKeY", "/src=d", "/d", "/dst=OUT"}, 1, "OUT/d/sub (a symbolic link is in the way: links are not followed)",
       [](const TTempFolder& d) { EXPECT_TRUE(fs::is_empty(d / "elsewhere")); }},
      {"a link to a folder is not followed",
       [](const TTempFolder& d) {
         fs::create_directories(d / "real");
         TTempFolder::Write(d / "real/f", "kept");
         fs::create_directory_symlink("real", d / "linked");
       },
       {"/src=linked/", "/x"}, 1, "/linked is a symbolic link. Links are not followed.",
       [](const TTempFolder& d) { EXPECT_EQ(TTempFolder::Read(d / "real/f"), "kept"); }},
      {"a file with other names loses only the chosen name",
       [](const TTempFolder& d) {
         TTempFolder::Write(d / "orig.txt", "shared");
         fs::create_directories(d / "w");
         fs::create_hard_link(d / "orig.txt", d / "w/a.txt");
       },
       {"/src=w/a.txt", "/x", "/w1"}, 1,
       "/w/a.txt has other names (hard links): only this name was deleted. The content stays reachable through the "
       "other names and was not wiped",
       [](const TTempFolder& d) {
         EXPECT_EQ(TTempFolder::Read(d / "orig.txt"), "shared");
         EXPECT_FALSE(fs::exists(d / "w/a.txt"));
       }},
      {"/e says what it leaves out and fails",
       [](const TTempFolder& d) {
         fs::create_directories(d / "w");
         TTempFolder::Write(d / "w/a", "a");
         ASSERT_EQ(::mkfifo((d / "w/fifo").c_str(), 0600), 0);
       },
       {"/k=SeCrEtKeY", "/src=w", "/e"}, 1,
       "/w/fifo (FIFO) will be skipped: links are not followed and only regular files are processed\n",
       [](const TTempFolder& d) { EXPECT_TRUE(fs::exists(d / "w/a.zlkc")); }},
      {"/x leaves links and the folders holding them, named",
       [](const TTempFolder& d) {
         fs::create_directories(d / "w/sub");
         TTempFolder::Write(d / "w/a", "a");
         TTempFolder::Write(d / "outside", "outside");
         fs::create_symlink(d / "outside", d / "w/sub/link");
       },
       {"/src=w", "/x"}, 1, "folders were not deleted: they still hold items that were left out: ",
       [](const TTempFolder& d) {
         EXPECT_FALSE(fs::exists(d / "w/a"));
         EXPECT_TRUE(fs::is_symlink(d / "w/sub/link"));
         EXPECT_EQ(TTempFolder::Read(d / "outside"), "outside");
       }},
      {"a folder that cannot be made below /dst= is left out and the run fails",
       [](const TTempFolder& d) {
         fs::create_directories(d / "w/empty");
         TTempFolder::Write(d / "w/a", "a");
         fs::create_directories(d / "OUT/w");
         TTempFolder::Write(d / "OUT/w/empty", "in the way");
       },
       {"/k=SeCrEtKeY", "/src=w", "/e", "/dst=OUT"}, 1,
       "/OUT/w/empty (it is a file, not a folder). Encryption cannot proceed\nAnswer taken: "
       "Ignore\n",
       [](const TTempFolder& d) {
         EXPECT_TRUE(fs::exists(d / "OUT/w/a.zlkc"));
         EXPECT_EQ(TTempFolder::Read(d / "OUT/w/empty"), "in the way");
       }},
      {"a date that cannot be stored is said, and the run succeeds",
       [](const TTempFolder& d) {
         TTempFolder::Write(d / "old.txt", "old");
         const timespec epoch[2] = {{0, 0}, {0, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, (d / "old.txt").c_str(), epoch, 0), 0);
       },
       {"/k=SeCrEtKeY", "/src=old.txt", "/e"}, 0,
       "/old.txt cannot be stored (only dates from 1980 to 2107 can be). Decrypted, it gets the date of its "
       ".zlkc file",
       [](const TTempFolder& d) { EXPECT_TRUE(fs::exists(d / "old.txt.zlkc")); }},
      {"checksum report opened at start", plain, {"/opens", "{dir}/f.txt.zlks"}, 0,
       "This is the Qelm-MAC checksum computed for file:\r\n\r\nf.txt", {}},
      // A refused line begins with why, then the parameter list.
      {"two operations", plain, {"/src=f.txt", "/e", "/d"}, 2, "Only one of the parameters /e, /d, /x can be given",
       [](const TTempFolder& d) { EXPECT_FALSE(fs::exists(d / "f.txt.zlkc")); }},
      {"one parameter", plain, {"/src=f.txt"}, 2, "No operation was specified", {}},
      {"no source", plain, {"/e"}, 2, "No source file/folder was specified", {}},
      {"key not first", plain, {"/e", "/k=SeCrEtKeY", "/src=f.txt"}, 2,
       "For security reasons the KEY (/k=... or /kf=...) should be given as the FIRST parameter", {}},
      {"two keys", plain, {"/kf=f.txt", "/k=SeCrEtKeY", "/src=f.txt", "/e"}, 2,
       "Only one key (/k=... or /kf=...) can be given", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder dir;
    if (row.setUp) row.setUp(dir);
    std::vector<std::string> params = row.params;
    for (std::string& p : params)
      if (p.starts_with("{dir}")) p.replace(0, 5, dir.Path());
    const TRun run = RunProgram(params, dir.Path());
    EXPECT_EQ(run.Status, row.status) << run.Errors;
    EXPECT_NE(run.Errors.find(row.message), std::string::npos) << run.Errors;
    if (row.status == 2) {
      EXPECT_EQ(run.Errors.find(row.message), 0u) << run.Errors;
      EXPECT_NE(run.Errors.find(ParameterListStart), std::string::npos) << run.Errors;
    }
    EXPECT_EQ(run.Errors.find("SeCrEtKeY"), std::string::npos);
    if (row.check) row.check(dir);
  }
}

// Without a display a problem with one file of a run leaves that file out
// and says so, and the run goes on with the others; the exit status tells
// that not everything was done.
TEST(CommandLineProgram, AProblemFileIsLeftOutAndTheRunGoesOn) {
  struct Row {
    const char* name;
    std::function<void(const TTempFolder&)> setUp;
    std::vector<std::string> params;
    std::vector<std::string> said;  // each on standard error
    std::map<std::string, std::string> made;  // new files below d, with their content ("" any)
  };
  const std::string tooLong(253, 'n');  // ".zlkc" makes it longer than a name may be
  const auto encrypted = [](const TTempFolder& d) {  // d/x.zlkc alone
    fs::create_directories(d / "d");
    TTempFolder::Write(d / "d/x", "x");
    ASSERT_EQ(RunProgram({"/k=abc", "/src=d/x", "/e", "/w0"}, d.Path()).Status, 0);
  };
  const auto two = [](const TTempFolder& d) {
    fs::create_directories(d / "d");
    TTempFolder::Write(d / "d/a.txt", "a");
    TTempFolder::Write(d / "d/b.txt", "b");
  };
  const std::vector<Row> rows = {
      {"/e twice",
       [two](const TTempFolder& d) {
         two(d);
         ASSERT_EQ(RunProgram({"/k=abc", "/src=d", "/e"}, d.Path()).Status, 0);
       },
       {"/k=abc", "/src=d", "/e"},
       {"/d/a.txt.zlkc is probably an encrypted file already (its name ends with .zlkc). Skip it?\nAnswer taken: Yes\n",
        "/d/a.txt.zlkc already exists. Overwrite it?\nAnswer taken: No\n"},
       {}},  // no .zlkc.zlkc
      {"a name that cannot take .zlkc",
       [&](const TTempFolder& d) {
         two(d);
         TTempFolder::Write(d / ("d/" + tooLong), "long");
       },
       {"/k=abc", "/src=d", "/e"},
       {"/d/" + tooLong + ".zlkc (File name too long). Skip this file?\nAnswer taken: Yes\n"},
       {{"a.txt.zlkc", ""}, {"b.txt.zlkc", ""}}},
      {"/d of a folder with a plain file and a file under another key",
       [](const TTempFolder& d) {
         fs::create_directories(d / "d");
         TTempFolder::Write(d / "d/one.txt", "one");
         TTempFolder::Write(d / "d/two.txt", "two");
         ASSERT_EQ(RunProgram({"/k=one", "/src=d/one.txt", "/e", "/w0"}, d.Path()).Status, 0);
         ASSERT_EQ(RunProgram({"/k=two", "/src=d/two.txt", "/e", "/w0"}, d.Path()).Status, 0);
         TTempFolder::Write(d / "d/x.txt", "plain");
       },
       {"/k=one", "/src=d", "/d"},
       {"/d/x.txt is probably NOT an encrypted file. This file (and all other which names do not finish with .zlkc) "
        "will be skipped\nAnswer taken: OK\n",
        "/d/two.txt.zlkc. Wrong key or file corrupted. This file will be skipped. Try to decrypt other files?\nAnswer "
        "taken: Yes\n"},
       {{"one.txt", "one"}}},
      // Only a regular file is ever replaced, even with /i: what stands under
      // the name stays where it is, whatever it holds.
      {"/d /i with a folder under the name",
       [&](const TTempFolder& d) {
         encrypted(d);
         fs::create_directories(d / "d/x");
         TTempFolder::Write(d / "d/x/keep.txt", "keep");
       },
       {"/k=abc", "/src=d/x.zlkc", "/d", "/i"},
       {"/d/x (Is a directory). Skip this file?\nAnswer taken: Yes\n"},
       {}},
      {"/d /i with a FIFO under the name",
       [&](const TTempFolder& d) {
         encrypted(d);
         ASSERT_EQ(::mkfifo((d / "d/x").c_str(), 0600), 0);
       },
       {"/k=abc", "/src=d/x.zlkc", "/d", "/i"},
       {"/d/x (a FIFO is in the way: FIFOs are not replaced). Skip this file?\nAnswer taken: Yes\n"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder dir;
    row.setUp(dir);
    const auto before = Everything(dir / "d");
    const TRun run = RunProgram(row.params, dir.Path());
    EXPECT_EQ(run.Status, 1) << run.Errors;
    for (const std::string& text : row.said) EXPECT_NE(run.Errors.find(text), std::string::npos) << text << run.Errors;
    // The other files were done, and nothing else is new, changed or gone.
    std::map<std::string, std::string> made;
    const auto after = Everything(dir / "d");
    for (const auto& [name, content] : after)
      if (!before.count(name)) made[name] = row.made.count(name) && row.made.at(name).empty() ? "" : content;
    for (const auto& [name, content] : before) EXPECT_EQ(after.count(name) ? after.at(name) : "(gone)", content) << name;
    EXPECT_EQ(made, row.made);
  }
}

// A write lease on a file: the next open of it by another process waits
// until the lease is let go, so a test can act at that moment.
class TLease {
public:
  explicit TLease(const std::string& path) {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGRTMIN + 1);
    pthread_sigmask(SIG_BLOCK, &signal_, &old_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETSIG, SIGRTMIN + 1) == 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }
  ~TLease() {
    Release();
    if (fd_ >= 0) ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  bool Held() const { return held_; }
  // True once another process opens the file (false only if none does for a
  // minute, so that a fault cannot hang the test).
  bool AwaitOpen() {
    const timespec limit{60, 0};
    siginfo_t info;
    return sigtimedwait(&signal_, &info, &limit) > 0;
  }
  void Release() {
    if (held_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
  }

private:
  int fd_ = -1;
  bool held_ = false;
  sigset_t signal_, old_;
};

// TOP/q and TOP/r each hold c/NAME and an empty folder c/e. When the run
// first opens the file of the one it reaches first, another local user
// who can write TOP puts a link to a folder elsewhere (holding the same
// names) in place of the other: nothing there may change.
TEST(CommandLineProgram, ALinkSwappedInWhileTheProgramRunsLeadsNowhere) {
  struct Row {
    const char* name;
    std::vector<std::string> params;  // "/src=" gets TOP
    const char* file;                 // NAME
  };
  const std::vector<Row> rows = {
      {"wipe", {"/src=", "/x", "/w3"}, "x.txt"},
      {"encrypt and wipe", {"/k=abc", "/src=", "/e", "/w1"}, "x.txt"},
      {"decrypt and wipe", {"/k=abc", "/src=", "/d", "/w1"}, "x.txt.zlkc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder dir;
    const std::string top = dir / "TOP", elsewhere = dir / "elsewhere";
    for (const char* side : {"q", "r"}) {
      fs::create_directories(top + "/" + side + "/c/e");
      TTempFolder::Write(top + "/" + side + "/c/x.txt", Noise(100000, 3));
    }
    if (std::string(row.file).ends_with(".zlkc")) {
      ASSERT_EQ(RunProgram({"/k=abc", "/src=" + top, "/e", "/w0"}, dir.Path()).Status, 0);
    }
    fs::create_directories(elsewhere + "/c/e");
    fs::copy_file(top + "/q/c/" + row.file, elsewhere + "/c/" + row.file);
    const auto outside = Everything(elsewhere);
    // The program meets TOP's folders in the order the folder lists them.
    const std::string first = fs::directory_iterator(top)->path().filename().string();
    const std::string other = first == "q" ? "r" : "q";

    TLease lease(top + "/" + first + "/c/" + row.file);
    // Leases are off only where the system says so (fs.leases-enable); the
    // same swap is tested inside the process in tests/archive.
    if (!lease.Held()) GTEST_SKIP() << "no file leases here";
    std::vector<std::string> params = row.params;
    for (std::string& p : params)
      if (p == "/src=") p += top;
    bool swapped = false;
    const TRun run = RunProgram(params, dir.Path(), QUORVANE_PROGRAM, [&](pid_t) {
      if (!lease.AwaitOpen()) return;
      fs::rename(top + "/" + other, top + "/" + other + ".orig");
      fs::create_directory_symlink(elsewhere, top + "/" + other);
      swapped = true;
      lease.Release();
    });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(run.Status, 1) << run.Errors;
    EXPECT_EQ(Everything(elsewhere), outside);
    EXPECT_NE(run.Errors.find(top + "/" + other + "/c/" + row.file + " (a symbolic link is in the way"),
              std::string::npos)
        << run.Errors;
  }
}

// An output written beside its source goes into the folder the source was
// read from: when TOP/r is swapped for a link to a folder elsewhere while
// the run opens TOP/r/c/NAME, nothing appears elsewhere.
TEST(CommandLineProgram, AnOutputBesideItsSourceStaysWhereTheSourceWasRead) {
  struct Row {
    const char* name;
    const char* command;
    const char* file;    // NAME
    const char* output;  // what the run makes beside it
  };
  const Row rows[] = {
      {"encrypt", "/e", "x.txt", "x.txt.zlkc"},
      {"decrypt", "/d", "x.txt.zlkc", "x.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder dir;
    const std::string top = dir / "TOP", elsewhere = dir / "elsewhere";
    fs::create_directories(top + "/r/c");
    TTempFolder::Write(top + "/r/c/x.txt", Noise(100000, 5));
    if (std::string(row.file).ends_with(".zlkc")) {
      ASSERT_EQ(RunProgram({"/k=abc", "/src=" + top, "/e", "/w0"}, dir.Path()).Status, 0);
    }
    fs::create_directories(elsewhere + "/c");
    const auto outside = Everything(elsewhere);
    TLease lease(top + "/r/c/" + row.file);
    if (!lease.Held()) GTEST_SKIP() << "no file leases here";
    bool swapped = false;
    const TRun run = RunProgram({"/k=abc", "/src=" + top, row.command}, dir.Path(), QUORVANE_PROGRAM, [&](pid_t) {
      if (!lease.AwaitOpen()) return;
      fs::rename(top + "/r", top + "/r.orig");
      fs::create_directory_symlink(elsewhere, top + "/r");
      swapped = true;
      lease.Release();
    });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(Everything(elsewhere), outside) << run.Errors;
    EXPECT_TRUE(fs::exists(top + "/r.orig/c/" + row.output)) << run.Errors;
  }
}

// A settings file asks for the start-up help, which nobody could close
// without a display.
TEST(CommandLineProgram, RunsBesideASettingsFileThatAsksForTheStartupHelp) {
  TTempFolder dir;
  const std::string program = dir / "quorvane";
  fs::copy_file(QUORVANE_PROGRAM, program);
  TTempFolder::Write(dir / "quorvane.config.txt", dir.Path() + "/\r\n" + dir.Path() + "/\r\n" + dir.Path() +
                                                      "/\r\n01111111110111101\r\n");
  TTempFolder::Write(dir / "f.txt", "x");
  const TRun run = RunProgram({"/src=f.txt", "/x"}, dir.Path(), program);
  EXPECT_EQ(run.Status, 0) << run.Errors;
  EXPECT_FALSE(fs::exists(dir / "f.txt"));
  EXPECT_EQ(run.Errors.find("CURRENT HELP"), std::string::npos);
}

// Qt's own warnings stay off standard error, which carries the program's
// messages and the answers taken.
TEST(CommandLineProgram, StandardErrorHoldsOnlyTheProgramsMessages) {
  TTempFolder dir;
  TTempFolder::Write(dir / "f.txt", "x");
  TTempFolder::Write(dir / "f.txt.zlkc", "already there");
  const TRun run = RunProgram({"/k=abc", "/src=f.txt", "/e"}, dir.Path());
  EXPECT_EQ(run.Status, 1) << run.Errors;
  EXPECT_EQ(run.Errors.find("QStandardPaths"), std::string::npos) << run.Errors;
  EXPECT_EQ(run.Errors.find("propagateSizeHints"), std::string::npos) << run.Errors;
  // Every line is a message of the program or the answer taken after it.
  std::vector<std::string> lines;
  for (size_t at = 0, next; at < run.Errors.size(); at = next + 1) {
    next = run.Errors.find('\n', at);
    if (next == std::string::npos) next = run.Errors.size();
    lines.push_back(run.Errors.substr(at, next - at));
  }
  ASSERT_GE(lines.size(), 2u) << run.Errors;
  EXPECT_NE(lines[0].find("f.txt.zlkc"), std::string::npos) << run.Errors;
  EXPECT_TRUE(lines[1].starts_with("Answer taken: ")) << run.Errors;
}

// A key file that is a FIFO is refused at once instead of waiting for a
// writer (timeout ends a run that waits all the same).
TEST(CommandLineProgram, KeyFileThatIsAFifoIsRefusedAtOnce) {
  TTempFolder dir;
  TTempFolder::Write(dir / "f.txt", "plain");
  const std::string key = dir / "key";
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  const TRun run =
      RunProgram({"-s", "KILL", "60", QUORVANE_PROGRAM, "/kf=" + key, "/src=f.txt", "/e"}, dir.Path(), "/usr/bin/timeout");
  EXPECT_EQ(run.Status, 1) << run.Errors;
  EXPECT_NE(run.Errors.find("Key file " + key + " is not a regular file\n"), std::string::npos) << run.Errors;
  EXPECT_FALSE(fs::exists(dir / "f.txt.zlkc"));
}

// Whatever the environment names, the command line runs headless when no
// display can actually be reached, instead of ending in Qt's abort; platforms
// whose devices cannot be checked beforehand (frame buffers, VNC) are never
// started.
TEST(CommandLineProgram, RunsHeadlessWhenTheNamedDisplayCannotBeReached) {
  const std::vector<std::vector<std::string>> environments = {
      {"QT_QPA_PLATFORM=xcb"},
      {"DISPLAY=:65000"},
      {"DISPLAY=:65000", "QT_QPA_PLATFORM=xcb"},
      {"WAYLAND_DISPLAY=/nonexistent/wayland-9", "QT_QPA_PLATFORM=wayland"},
      {"QT_QPA_PLATFORM=eglfs"},
      {"QT_QPA_PLATFORM=linuxfb:fb=/nonexistent/fb0"},
      {"QT_QPA_PLATFORM=vnc"},
      {"QT_QPA_PLATFORM=minimal"},
  };
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(environment.back());
    TTempFolder dir;
    TTempFolder::Write(dir / "f.txt", "plain");
    const TRun run = RunProgram({"/k=abc", "/src=f.txt", "/e"}, dir.Path(), QUORVANE_PROGRAM, {}, environment);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    std::error_code error;
    EXPECT_EQ(fs::file_size(dir / "f.txt.zlkc", error), 55u);
  }
}

// Another user who can write where a copy of the program lies (a download
// folder, /tmp) plants plugins beside it, or a qt.conf that names a folder of
// theirs, or plugins below the working folder that a relative QT_PLUGIN_PATH
// names: the program loads none of them.
TEST(CommandLineProgram, LoadsNoPlantedPlugin) {
  for (const TPlantRoute route : PlantRoutes) {
    if (route == TPlantRoute::QtOption) continue;  // QtsOwnOptionsReachNothing
    SCOPED_TRACE(static_cast<int>(route));
    TTempFolder dir;
    const std::string program = dir / "quorvane";
    fs::copy_file(QUORVANE_PROGRAM, program);
    const TPlantedPlugins planted = PlantPlugins(dir.Path(), route);
    TTempFolder::Write(dir / "f.txt", "plain");
    const TRun run = RunProgram({"/k=abc", "/src=f.txt", "/e"}, dir.Path(), program, {}, planted.Environment);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    std::error_code error;
    EXPECT_EQ(fs::file_size(dir / "f.txt.zlkc", error), 55u);
    EXPECT_EQ(LoadedPlugins(planted), std::vector<std::string>{});
  }
}

// Qt's own options (a platform such as vnc, a plugin, a style sheet ...) are
// parameters the program does not know: the line is unusable, and Qt never
// sees them.
TEST(CommandLineProgram, QtsOwnOptionsReachNothing) {
  TTempFolder dir;
  const TPlantedPlugins planted = PlantPlugins(dir.Path(), TPlantRoute::QtOption);
  TTempFolder::Write(dir / "style.qss", "QWidget { color: red; }");
  const std::vector<std::vector<std::string>> rows = {
      {planted.Options[0], planted.Options[1], planted.Options[2], planted.Options[3]},
      {planted.Options[0], planted.Options[1], planted.Options[4], planted.Options[5]},
      {"-platform", "minimal"},
      {"-plugin", "planted"},
      {"-stylesheet", "style.qss"},
      {"-reverse"},
  };
  for (const std::vector<std::string>& options : rows) {
    SCOPED_TRACE(options.front() + " " + options.back());
    TTempFolder::Write(dir / "f.txt", "plain");
    std::vector<std::string> params = {"/k=abc", "/src=f.txt", "/e"};
    params.insert(params.end(), options.begin(), options.end());
    const TRun run = RunProgram(params, dir.Path(), QUORVANE_PROGRAM, {}, planted.Environment);
    EXPECT_EQ(run.Status, 2) << run.Errors;
    EXPECT_NE(run.Errors.find("Unknown parameter number 4\n"), std::string::npos) << run.Errors;
    EXPECT_FALSE(fs::exists(dir / "f.txt.zlkc"));
    std::error_code error;
    fs::remove(dir / "f.txt.zlkc", error);
  }
  EXPECT_EQ(LoadedPlugins(planted), std::vector<std::string>{});
}

// Neither a core file nor another process of the same user can take the key
// or the plain text out of the running program.
TEST(CommandLineProgram, RunsUndumpable) {
  TTempFolder dir;
  uid_t nobody = 0;
  gid_t nogroup = 0;
  ASSERT_TRUE(NobodyIds(nobody, nogroup));
  TTempFolder::Write(dir / "big", std::string(48 << 20, 'x'));
  for (const std::string& path : {dir.Path(), dir / "big"}) ASSERT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
  std::vector<std::string> environment = {"HOME=" + dir.Path()};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
        !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("HOME="))
      environment.push_back(entry);
  }
  const TUndumpableWatch watch =
      WatchUndumpable({QUORVANE_PROGRAM, "/k=key", "/src=big", "/e"}, environment, dir.Path(), 120, false);
  EXPECT_TRUE(watch.SeenUndumpable);
  EXPECT_TRUE(NoCoreFile(watch.CoreLimit)) << watch.CoreLimit;
  EXPECT_EQ(watch.Status, 0);
  std::error_code error;
  EXPECT_EQ(fs::file_size(dir / "big.zlkc", error), (48u << 20) + 50);
}

std::string CommandLineOf(pid_t pid) {
  return TTempFolder::Read("/proc/" + std::to_string(pid) + "/cmdline");
}

// The process has exited and waits to be reaped.
bool Ended(pid_t pid) {
  const std::string stat = TTempFolder::Read("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name == std::string::npos || (name + 2 < stat.size() && stat[name + 2] == 'Z');
}

// While the program works, ps shows "/k=*" whatever the key: neither the key
// nor its length.
TEST(CommandLineProgram, KeyParameterShowsNeitherTheKeyNorItsLength) {
  TTempFolder dir;
  TTempFolder::Write(dir / "big", std::string(48 << 20, 'x'));
  const std::string key = "SeCrEtKeY-of-some-length";
  std::string seen;
  const TRun run = RunProgram({"/k=" + key, "/src=big", "/e"}, dir.Path(), QUORVANE_PROGRAM, [&](pid_t pid) {
    // Until main has run the kernel still shows the arguments as given (and
    // for a moment around the start, nothing).
    for (int i = 0; i < 20000 && !Ended(pid); ++i) {
      seen = CommandLineOf(pid);
      if (seen.find("/k=*") != std::string::npos) break;
      ::usleep(500);
    }
  });
  EXPECT_EQ(run.Status, 0) << run.Errors;
  ASSERT_NE(seen.find("/k=*"), std::string::npos) << "the program ended before its command line could be read";
  EXPECT_EQ(seen.find(key.substr(3)), std::string::npos);
  // The parameters, then only zero bytes where the key's characters were.
  const std::string expected = std::string(QUORVANE_PROGRAM) + '\0' + "/k=*" + '\0' + "/src=big" + '\0' + "/e" + '\0';
  ASSERT_GE(seen.size(), expected.size());
  EXPECT_EQ(seen.substr(0, expected.size()), expected);
  EXPECT_EQ(seen.find_first_not_of('\0', expected.size()), std::string::npos);
}

}  // namespace
