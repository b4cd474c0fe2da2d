#include "dialogs/UserInterface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records the bar positions and event pumps the progress calls make.
struct TRecorder : TUserInterface {
  std::vector<int> bars;
  int pumps = 0;
  int32_t MessageDialog(const std::string&, int32_t buttons, int32_t) override { return NeutralAnswer(buttons); }
  void ProgressShow(const std::string&) override {}
  void ProgressCaption(const std::string&) override {}
  void ProgressHeading(const std::string&) override {}
  void ProgressBar(int position) override { bars.push_back(position); }
  void ProgressClose() override {}
  void ProcessMessages() override { ++pumps; }
};

struct ProgressTest : ::testing::Test {
  TRecorder ui;
  void SetUp() override { ResetUserInterfaceState(); SetUserInterface(&ui); }
  void TearDown() override { SetUserInterface(nullptr); }
};

TEST_F(ProgressTest, ZeroTotalMakesStepsDoNothing) {
  ShowProgress("Encrypting", 0);
  const int pumps = ui.pumps;
  StepProgress(10);
  StepProgress(-1);
  UpdateProgress(5);
  EXPECT_TRUE(ui.bars.empty());
  EXPECT_EQ(ui.pumps, pumps);
}

TEST_F(ProgressTest, BarFollowsUnitsWithHalvesToEven) {
  ShowProgress("Encrypting", 1000);  // two units per step
  for (int i = 1; i <= 6; ++i) StepProgress(1);
  // 0.5, 1, 1.5, 2, 2.5, 3 -> 0, 1, 2, 2, 2, 3
  EXPECT_EQ(ui.bars, (std::vector<int>{0, 1, 2, 2, 2, 3}));
  StepProgress(-1);
  EXPECT_EQ(ui.bars.back(), 500);
  UpdateProgress(-5);  // ignored position, still pumps
  EXPECT_EQ(ui.bars.back(), 500);
  UpdateProgress(500);
  EXPECT_EQ(ui.bars.back(), 250);
}

TEST(NeutralAnswerTest, PrefersTheAnswerThatChangesNothing) {
  struct Row { int32_t buttons, answer; };
  const Row rows[] = {
      {mbOK, mbOK}, {mbYes | mbNo | mbCancel, mbCancel}, {mbRetry | mbBreak, mbBreak},
      {mbNo | mbBreak | mbCancel, mbCancel}, {mbYes | mbNo, mbNo}, {mbRetry | mbOK, mbOK},
      {mbYes | mbRetry | mbYesToAll | mbBreak, mbBreak},
      {mbRetry | mbContinue, mbContinue}, {mbRetry | mbContinue | mbBreak, mbBreak},
      {mbRetry | mbIgnore, mbIgnore}, {mbOK | mbBreak | mbIgnore, mbBreak}, {mbRetry | mbYes, mbYes},
      {mbRetry, mbCancel},
  };
  for (const Row& r : rows) EXPECT_EQ(NeutralAnswer(r.buttons), r.answer) << r.buttons;
}

// Every question loop repeats its step only on Retry, so no loop can spin on
// neutral answers as long as no button set is answered Retry.
TEST(NeutralAnswerTest, NeverRetriesAndAnswersWithinTheSet) {
  for (int32_t buttons = 1; buttons < 2048; ++buttons) {
    const int32_t answer = NeutralAnswer(buttons);
    EXPECT_NE(answer, mbRetry) << buttons;
    if (buttons != mbRetry) {
      EXPECT_TRUE(buttons & answer) << buttons << " answered " << answer;
    }
  }
}

// Standard error written while f runs.
std::string StandardErrorOf(const std::function<void()>& f) {
  std::fflush(stderr);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const int saved = ::dup(2);
  ::dup2(pipeFds[1], 2);
  ::close(pipeFds[1]);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  return text;
}

TEST(ConsoleInterfaceTest, PrintsEachMessageWithTheAnswerTaken) {
  struct Row {
    std::string text;
    int32_t buttons, answer;
    std::string printed;
    int32_t unattended = 0;  // the answer the caller names for a run without a display
  };
  const std::vector<Row> rows = {
      // A question about one file of many: that file is left out, the run goes on.
      {"File /t/a.zlkc is probably an encrypted file already (its name ends with .zlkc). Skip it?",
       mbYes | mbYesToAll | mbNo | mbNoToAll | mbBreak, mbYes,
       "File /t/a.zlkc is probably an encrypted file already (its name ends with .zlkc). Skip it?\nAnswer taken: Yes\n",
       mbYes},
      {"Error in writing to encrypted file /t/a.zlkc", mbRetry | mbBreak | mbContinue, mbContinue,
       "Error in writing to encrypted file /t/a.zlkc\nAnswer taken: Continue\n", mbContinue},
      // Never Retry, and never an answer the set does not hold.
      {"Retry?", mbRetry | mbBreak, mbBreak, "Retry?\nAnswer taken: Break\n", mbRetry},
      {"Done.", mbOK, mbOK, "Done.\nAnswer taken: OK\n", mbYes},
      {"No access in creating file /t/a.zlkc. Skip this file?", mbYes | mbNo | mbBreak, mbNo,
       "No access in creating file /t/a.zlkc. Skip this file?\nAnswer taken: No\n"},
      {"Error in reading encrypted comment from archive /t/a.zlka", mbRetry | mbContinue, mbContinue,
       "Error in reading encrypted comment from archive /t/a.zlka\nAnswer taken: Continue\n"},
      {"File /t/x not found.", mbOK, mbOK, "File /t/x not found.\nAnswer taken: OK\n"},
      {"Overwrite?", mbYes | mbYesToAll | mbNoToAll | mbBreak, mbBreak, "Overwrite?\nAnswer taken: Break\n"},
      // A name cannot print a line that passes for the program's own.
      {"File /t/x\nDecryption of files finished already exists. Overwrite it?", mbYes | mbNo, mbNo,
       "File /t/x\\nDecryption of files finished already exists. Overwrite it?\nAnswer taken: No\n"},
  };
  SetUserInterface(nullptr);
  for (const Row& r : rows) {
    int32_t answer = 0;
    const std::string printed =
        StandardErrorOf([&] { answer = ShowMessageDialog(r.text, r.buttons, mkError, r.unattended); });
    EXPECT_EQ(answer, r.answer) << r.text;
    EXPECT_EQ(LastButton, r.answer);
    EXPECT_EQ(printed, r.printed);
  }
}

// Standard error written while f runs, on a terminal of width columns when
// terminal is set (the terminal's own line ends are CR LF).
std::string TerminalErrorOf(bool terminal, int width, const std::function<void()>& f) {
  if (!terminal) return StandardErrorOf(f);
  std::fflush(stderr);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = 24;
  ::ioctl(slave, TIOCSWINSZ, &size);
  const int saved = ::dup(2);
  ::dup2(slave, 2);
  ::close(slave);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(master);
  return text;
}

// While standard error is a terminal, the command line's progress is one
// line (heading, percentage, current file) rewritten in place at most every
// second, taken away before a message; elsewhere only the messages go there.
TEST(ConsoleInterfaceTest, ProgressLineOnATerminalAtMostEverySecond) {
  int64_t now = 0;
  SetProgressClock([&now] { return now; });
  SetUserInterface(nullptr);
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    const std::string printed = TerminalErrorOf(terminal, 60, [&] {
      ShowProgress("Encryption of files", 1000);
      for (int i = 0; i < 30; ++i) {  // three seconds
        now += 100;
        SetProgressCaption("/d/file" + std::to_string(i));
        StepProgress(10);
      }
      ShowMessageDialog("No access in reading from file /d/file29. Skip this file?", mbYes | mbBreak, mkError);
      CloseProgress();
    });
    const std::string message = "No access in reading from file /d/file29. Skip this file?\r\nAnswer taken: Break\r\n";
    if (!terminal) {
      EXPECT_EQ(printed, "No access in reading from file /d/file29. Skip this file?\nAnswer taken: Break\n");
      continue;
    }
    // Each line drawn as a new file comes, with the steps before it.
    EXPECT_EQ(printed, "\rEncryption of files... 9%  /d/file9\033[K"
                       "\rEncryption of files... 19%  /d/file19\033[K"
                       "\rEncryption of files... 29%  /d/file29\033[K"
                       "\r\033[K" + message);
  }
  SetProgressClock(nullptr);
}

TEST(ConsoleInterfaceTest, ProgressLineFitsTheTerminal) {
  const std::string path = "/home/user/a long folder name/another folder/the file.txt";
  EXPECT_EQ(ConsoleProgressLine("Wiping files...", 250, path, 200), "Wiping files... 50%  " + path);
  EXPECT_EQ(ConsoleProgressLine("Wiping files...", 500, "", 80), "Wiping files... 100%");
  // The item's middle gives way: its start and its name stay.
  const std::string cut = ConsoleProgressLine("Wiping files...", 5, path, 60);
  EXPECT_EQ(cut, "Wiping files... 1%  /home/user/a...ther folder/the file.txt");
  EXPECT_EQ(cut.size(), 59u);
  // Characters, not bytes, are counted and kept whole.
  const std::string e = "\xC3\xA9";
  EXPECT_EQ(ConsoleProgressLine("Wiping files...", 5, "/" + e + e + e + e + e + e + e + e + e + "/x", 30),
            "Wiping files... 1%  /" + e + "..." + e + e + "/x");
  // Too narrow for an item: the heading and percentage as far as they go.
  EXPECT_EQ(ConsoleProgressLine("Wiping files...", 5, path, 24), "Wiping files... 1%");
  EXPECT_EQ(ConsoleProgressLine("Wiping files...", 5, path, 10), "Wiping fi");
}

// What a message shows of the control characters outside text brings in:
// visible escapes, in the windows and on standard error alike; every other
// character, in any script, as it is.
TEST(VisibleTextTest, ControlCharactersBecomeEscapes) {
  struct Row {
    std::string text, shown;
  };
  const std::vector<Row> rows = {
      {"plain /a b/c.txt", "plain /a b/c.txt"},
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {std::string("nul\0here", 8) + "\x1b[31m\x7f", "nul\\x00here\\x1B[31m\\x7F"},
      {"unit\x1f" "separator", "unit\\x1Fseparator"},  // the last control before the space
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91"},
      {"c1 \xC2\x9B" "2J \xC2\xA0", "c1 \\xC2\\x9B2J \xC2\xA0"},  // U+009B is a control, U+00A0 is not
      // Line and paragraph separators: no line of their own.
      {"g\xE2\x80\xA8" "FAKE LINE.zlkc \xE2\x80\xA9", "g\\xE2\\x80\\xA8FAKE LINE.zlkc \\xE2\\x80\\xA9"},
      // Direction marks, embeddings, overrides and isolates: the name reads as
      // it is ("h<U+202E>txt.exe.zlkc" would show as "hcklz.exe.txt").
      {"h\xE2\x80\xAEtxt.exe.zlkc", "h\\xE2\\x80\\xAEtxt.exe.zlkc"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
      // The Arabic letter mark too; its neighbours U+061B and U+061D are text.
      {"a\xD8\x9C" "b \xD8\x9B\xD8\x9D", "a\\xD8\\x9Cb \xD8\x9B\xD8\x9D"},
      // Their neighbours are text: U+200D (joiner in emoji), U+2027, U+202F, U+2065, U+206A.
      {"\xE2\x80\x8D \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA",
       "\xE2\x80\x8D \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"},
      // No UTF-8: a lone continuation byte, sequences cut short, an overlong
      // form, a surrogate.
      {"bad \x9B \xC3 \xE2\x82 \xC0\xAF \xED\xA0\x80",
       "bad \\x9B \\xC3 \\xE2\\x82 \\xC0\\xAF \\xED\\xA0\\x80"},
  };
  struct TSeen : TRecorder {
    std::string text;
    int32_t MessageDialog(const std::string& t, int32_t buttons, int32_t) override {
      text = t;
      return NeutralAnswer(buttons);
    }
  } seen;
  SetUserInterface(&seen);
  for (const Row& r : rows) {
    EXPECT_EQ(VisibleText(r.text), r.shown) << r.shown;
    ShowMessageDialog(r.text, mbOK, mkError);
    EXPECT_EQ(seen.text, r.shown) << "what the window or standard error gets";
  }
  SetUserInterface(nullptr);
}

}  // namespace
