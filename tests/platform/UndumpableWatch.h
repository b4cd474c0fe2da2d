// Runs a program as another local user (nobody; the tests run as root) and
// watches from outside, while it runs, whether the kernel treats it as
// undumpable: the files of an undumpable process under /proc/PID belong to
// root instead of the process's user, so that other processes of that user
// can neither read its memory nor trace it, and it writes no core file.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/TempFolder.h"

struct TUndumpableWatch {
  bool SeenUndumpable = false;  // /proc/PID/environ was root's while the process ran
  std::string CoreLimit;        // its "Max core file size" line of /proc/PID/limits then
  int Status = -1;              // exit status; -1 when it ended otherwise (or was ended)
};

// The user the program runs as: nobody.
inline bool NobodyIds(uid_t& uid, gid_t& gid) {
  const struct passwd* pw = ::getpwnam("nobody");
  if (!pw) return false;
  uid = pw->pw_uid;
  gid = pw->pw_gid;
  return true;
}

// Starts args[0] with args and environment as nobody in folder (which nobody
// must be able to use) and watches it for up to seconds. A process still
// running then is ended, and so is one seen undumpable when endWhenSeen;
// otherwise the watch waits for it to end.
inline TUndumpableWatch WatchUndumpable(const std::vector<std::string>& args,
                                        const std::vector<std::string>& environment, const std::string& folder,
                                        int seconds, bool endWhenSeen) {
  TUndumpableWatch watch;
  uid_t uid = 0;
  gid_t gid = 0;
  if (!NobodyIds(uid, gid)) return watch;
  std::vector<std::string> a = args, e = environment;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  for (std::string& s : e) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    if (::chdir(folder.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return watch;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::string program = std::filesystem::canonical(args[0], error).string();
  bool running = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // From its change of user until the kernel has set the program up the
    // child is undumpable by the kernel's own rule: only once the program's
    // file is mapped does the state say what the program did.
    const bool started = TTempFolder::Read(proc + "/maps").find(program) != std::string::npos;
    struct stat st {};
    const bool owned = ::stat((proc + "/environ").c_str(), &st) == 0;
    const std::string limits = TTempFolder::Read(proc + "/limits");
    // Read after the owner: an ended process (a zombie) shows root's too.
    const std::string state = TTempFolder::Read(proc + "/stat");
    const size_t name = state.rfind(')');
    running = name != std::string::npos && name + 2 < state.size() && state[name + 2] != 'Z';
    if (!running) break;
    if (started && owned && st.st_uid == 0) {
      watch.SeenUndumpable = true;
      const size_t at = limits.find("Max core file size");
      if (at != std::string::npos) watch.CoreLimit = limits.substr(at, limits.find('\n', at) - at);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (running && (endWhenSeen || !watch.SeenUndumpable)) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) watch.Status = WEXITSTATUS(status);
  return watch;
}

// The soft and hard limits of a "Max core file size" line of /proc/PID/limits.
inline std::pair<std::string, std::string> CoreLimits(const std::string& line) {
  const std::string head = "Max core file size";
  std::istringstream words(line.starts_with(head) ? line.substr(head.size()) : std::string());
  std::string soft, hard;
  words >> soft >> hard;
  return {soft, hard};
}

// True for a "Max core file size" line whose soft limit is 0 and whose hard
// limit is still the one the program was started with (this test's own): the
// programs it starts may raise the soft limit again.
inline bool NoCoreFile(const std::string& line) {
  const std::string own = TTempFolder::Read("/proc/self/limits");
  const size_t at = own.find("Max core file size");
  const std::string started = at == std::string::npos ? std::string() : CoreLimits(own.substr(at)).second;
  const auto [soft, hard] = CoreLimits(line);
  return soft == "0" && !started.empty() && hard == started;
}
