// The start switches end the program by themselves where they must: run
// without a display, so messages go to standard error.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct TOutcome {
  int Status = -1;
  std::string Output;
};

// Runs the program with args, in folder when one is given.
TOutcome RunProgramWith(const std::string& args, const std::string& folder = {}) {
  // The display variables are removed so the program runs without a display, timeout ends a run
  // after 60 seconds, and 2>&1 sends standard error into the captured output. The folder is put in
  // single quotes, so names with spaces work.
  const std::string command = (folder.empty() ? std::string() : "cd '" + folder + "' && ") +
                              "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 " +
                              std::string(QUORVANE_PROGRAM) + " " + args + " 2>&1";
  TOutcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.Output.append(buffer, n);
  const int status = ::pclose(pipe);
  // Status stays -1 when the pipe cannot be opened or when the program did not end by itself, for
  // instance after a signal.
  outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(StartupProgram, ChecksumSwitchEndsTheProgram) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-opens-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string report = (folder / "data.txt.zlks").string();

  // The lower-case switch is accepted. The data file named by dropping .zlks from the report is
  // missing, yet the run still ends with status 0 and a message.
  const TOutcome missing = RunProgramWith("/opens " + report);
  EXPECT_EQ(missing.Status, 0) << missing.Output;
  EXPECT_NE(missing.Output.find("File " + (folder / "data.txt").string() + " does not exist!"), std::string::npos)
      << missing.Output;

  // With the file present the checksum command runs, then the program ends.
  std::ofstream(folder / "data.txt") << "checked";
  // The upper-case spelling works too.
  const TOutcome present = RunProgramWith("/OPENS " + report);
  EXPECT_EQ(present.Status, 0) << present.Output;
  EXPECT_EQ(present.Output.find("does not exist"), std::string::npos) << present.Output;
  std::filesystem::remove_all(folder);
}

TEST(StartupProgram, ASwitchsFileNameIsTakenFromTheCurrentFolder) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-opens-rel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "data.txt") << "checked";
  // A relative name is taken from the folder the program runs in, given here by cd.
  const TOutcome present = RunProgramWith("/OPENS data.txt.zlks", folder.string());
  EXPECT_EQ(present.Status, 0) << present.Output;
  EXPECT_NE(present.Output.find("checksum computed for file"), std::string::npos) << present.Output;
  const TOutcome missing = RunProgramWith("/OPENS other.txt.zlks", folder.string());
  EXPECT_NE(missing.Output.find("File " + (folder / "other.txt").string() + " does not exist!"), std::string::npos)
      << missing.Output;
  std::filesystem::remove_all(folder);
}

TEST(StartupProgram, WindowSwitchesWithoutADisplayEndWithStatus2) {
  // Opening an archive would ask for its key in a window nobody could answer.
  const auto folder = std::filesystem::temp_directory_path() / ("qv-opena-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string archive = (folder / "a.zlka").string();
  std::ofstream(archive) << "not really an archive";
  // Opening an archive or a container, and a run with no switch at all, would each need a window;
  // every one of them must end with status 2 and a message.
  for (const std::string& args : {"/OPENA " + archive, "/OPENC " + archive, std::string()}) {
    const TOutcome run = RunProgramWith(args);
    EXPECT_EQ(run.Status, 2) << args << run.Output;
    EXPECT_NE(run.Output.find("needs a display"), std::string::npos) << args << run.Output;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
