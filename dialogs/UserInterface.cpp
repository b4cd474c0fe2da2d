#include "dialogs/UserInterface.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

int32_t LastButton = 0;
int32_t DefaultButton = 0;
bool CancelRequested = false;
bool ProgressCloseAllowed = false;
double ProgressScale = 0;
int64_t ProgressPos = 0;

const std::array<TDlgButton, 11> DlgButtonOrder = {{
    {mbRetry, "BtnRetry", "Retry"},
    {mbContinue, "BtnContinue", "Continue"},
    {mbOK, "BtnOK", "OK"},
    {mbYes, "BtnYes", "Yes"},
    {mbYesToAll, "BtnYesAll", "Yes to All"},
    {mbNo, "BtnNo", "No"},
    {mbNoToAll, "BtnNoAll", "No to All"},
    {mbBreak, "BtnBreak", "Break"},
    {mbIgnore, "BtnIgnore", "Ignore"},
    {mbCancel, "BtnCancel", "Cancel"},
    {mbHelp, "BtnHelp", "Help"},
}};

bool TUserInterface::FileDialog(TFileDialog&) { return false; }

void TUserInterface::InfoText(const std::string& text, int) { std::fprintf(stderr, "%s\n", text.c_str()); }

namespace {

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TProgressClock ProgressClock = SteadyMilliseconds;

// The first (from the front) or last characters of text that fill columns.
std::string Characters(const std::string& text, size_t columns, bool fromFront) {
  size_t taken = 0;
  if (fromFront) {
    size_t i = 0;
    for (; i < text.size(); ++i)
      if ((text[i] & 0xC0) != 0x80 && taken++ == columns) break;
    return text.substr(0, i);
  }
  size_t i = text.size();
  while (i > 0 && taken < columns) {
    --i;
    if ((text[i] & 0xC0) != 0x80) ++taken;
  }
  return text.substr(i);
}

// Progress on standard error while it is a terminal: one line, rewritten in
// place at most every ConsoleProgressInterval, taken away before anything
// else is written there.
class TConsoleProgress {
public:
  void Start(const std::string& heading) {
    Shown_ = isatty(STDERR_FILENO) == 1;
    Heading_ = heading;
    Item_.clear();
    Bar_ = 0;
    DrawnAt_ = ProgressClockNow();
  }
  void Heading(const std::string& text) { Heading_ = text, Draw(); }
  void Item(const std::string& text) { Item_ = VisibleText(text), Draw(); }
  void Bar(int position) { Bar_ = position, Draw(); }
  void Close() {
    Clear();
    Shown_ = false;
  }
  // Takes the line away (a message follows).
  void Clear() {
    if (!LineUp_) return;
    std::fputs("\r\033[K", stderr);
    LineUp_ = false;
  }

private:
  void Draw() {
    if (!Shown_) return;
    const int64_t at = ProgressClockNow();
    if (at - DrawnAt_ < ConsoleProgressInterval) return;
    DrawnAt_ = at;
    struct winsize size {};
    const int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::fprintf(stderr, "\r%s\033[K", ConsoleProgressLine(Heading_, Bar_, Item_, width).c_str());
    std::fflush(stderr);
    LineUp_ = true;
  }

  bool Shown_ = false;   // standard error is a terminal
  bool LineUp_ = false;  // a line stands there now
  std::string Heading_, Item_;
  int Bar_ = 0;
  int64_t DrawnAt_ = 0;
};

class TConsoleInterface final : public TUserInterface {
public:
  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t) override {
    // The answer is printed too: a question alone would read as if the
    // program had done what it asked about.
    const int32_t answer = UnattendedAnswer(buttons);
    Progress.Clear();
    std::fprintf(stderr, "%s\nAnswer taken: %s\n", text.c_str(), ButtonCaption(answer).c_str());
    return answer;
  }
  void ProgressShow(const std::string& heading) override { Progress.Start(VisibleText(heading)); }
  void ProgressCaption(const std::string& text) override { Progress.Item(text); }
  void ProgressHeading(const std::string& text) override { Progress.Heading(VisibleText(text)); }
  void ProgressBar(int position) override { Progress.Bar(position); }
  void ProgressClose() override { Progress.Close(); }
  void ProcessMessages() override {}
  void InfoText(const std::string& text, int tag) override {
    Progress.Clear();
    TUserInterface::InfoText(text, tag);
  }

private:
  TConsoleProgress Progress;
};

TConsoleInterface ConsoleInterface;
TUserInterface* Current = &ConsoleInterface;

// The unattended answer of the question being shown; 0 outside a call.
int32_t ShownUnattended = 0;

int BarPosition() {
  // Halves round to even, as the bar has always done.
  return static_cast<int>(std::nearbyint(static_cast<double>(ProgressPos) / ProgressScale));
}

}  // namespace

TUserInterface* SetUserInterface(TUserInterface* ui) {
  TUserInterface* previous = Current;
  Current = ui ? ui : &ConsoleInterface;
  return previous == &ConsoleInterface ? nullptr : previous;
}

TUserInterface& UserInterface() { return *Current; }

int32_t NeutralAnswer(int32_t buttons) {
  for (int32_t b : {mbCancel, mbNo, mbBreak, mbOK, mbContinue, mbIgnore, mbNoToAll, mbYes, mbYesToAll, mbHelp})
    if (buttons & b) return b;
  return mbCancel;
}

int32_t UnattendedAnswer(int32_t buttons) {
  return ShownUnattended != 0 && (buttons & ShownUnattended) == ShownUnattended && ShownUnattended != mbRetry
             ? ShownUnattended
             : NeutralAnswer(buttons);
}

std::string ButtonCaption(int32_t button) {
  for (const TDlgButton& b : DlgButtonOrder)
    if (b.Bit == button) return b.Caption;
  return {};
}

namespace {

// Length of the UTF-8 sequence at text[i] (1 to 4), 0 for a byte that begins none.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : 0; };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

void AppendEscape(std::string& out, uint8_t b) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  switch (b) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += {'\\', 'x', Hex[b >> 4], Hex[b & 15]};
  }
}

// Characters that change how the text around them reads without being seen:
// the line and paragraph separators (a line of their own), and the marks,
// embeddings, overrides and isolates of the text direction (a name shown
// backwards): U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to U+2069.
bool IsLayoutControl(const std::string& text, size_t i, size_t length) {
  if (length == 2) return uint8_t(text[i]) == 0xD8 && uint8_t(text[i + 1]) == 0x9C;  // U+061C, the Arabic letter mark
  if (length != 3 || uint8_t(text[i]) != 0xE2) return false;
  const auto second = uint8_t(text[i + 1]), third = uint8_t(text[i + 2]);
  if (second == 0x80) return third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE);
  return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

}  // namespace

size_t CountCharacters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string VisibleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    const size_t length = Utf8SequenceAt(text, i);
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool control = b < 0x20 || b == 0x7F || (length == 2 && b == 0xC2 && uint8_t(text[i + 1]) < 0xA0) ||
                         IsLayoutControl(text, i, length);
    if (length == 0) {
      AppendEscape(out, b);
      ++i;
    } else if (control) {
      for (size_t k = 0; k < length; ++k) AppendEscape(out, static_cast<uint8_t>(text[i + k]));
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string ConsoleProgressLine(const std::string& heading, int barPosition, const std::string& item, int width) {
  const std::string done = heading + " " + std::to_string(std::clamp(barPosition, 0, 500) / 5) + "%";
  // One column is left free: a line that fills the terminal would wrap.
  const size_t room = static_cast<size_t>(std::max(width - 1, 0));
  const std::string line = done + "  ";
  const size_t used = CountCharacters(line);
  if (item.empty() || used + 5 > room) return Characters(done, room, true);
  if (used + CountCharacters(item) <= room) return line + item;
  // The item's beginning and its name at the end are what tell it apart.
  const size_t keep = room - used - 3;
  return line + Characters(item, keep / 3, true) + "..." + Characters(item, keep - keep / 3, false);
}

TProgressClock SetProgressClock(TProgressClock clock) {
  TProgressClock previous = std::move(ProgressClock);
  ProgressClock = clock ? std::move(clock) : TProgressClock(SteadyMilliseconds);
  return previous;
}

int64_t ProgressClockNow() { return ProgressClock(); }

int32_t ShowMessageDialog(const std::string& text, int32_t buttons, int32_t kind, int32_t unattended) {
  LastButton = 0;
  ShownUnattended = unattended;
  const int32_t answer = Current->MessageDialog(VisibleText(text), buttons, kind);
  ShownUnattended = 0;
  LastButton = answer;
  DefaultButton = 0;
  return answer;
}

void ShowProgress(const std::string& heading, int64_t total) {
  CancelRequested = false;
  ProgressCloseAllowed = false;
  ProgressScale = static_cast<double>(total) / 500.0;
  ProgressPos = 0;
  Current->ProgressShow(heading + "...");
  Current->ProcessMessages();
}

void SetProgressCaption(const std::string& text) {
  Current->ProgressCaption(text);
  Current->ProcessMessages();
}

void SetProgressText2(const std::string& text) {
  Current->ProgressHeading(text + "...");
  Current->ProcessMessages();
}

void StepProgress(int64_t delta) {
  if (!(ProgressScale > 0)) return;
  if (delta < 0) {
    Current->ProgressBar(500);
  } else {
    ProgressPos += delta;
    Current->ProgressBar(BarPosition());
  }
  Current->ProcessMessages();
}

void UpdateProgress(int64_t position) {
  if (!(ProgressScale > 0)) return;
  if (position >= 0) {
    ProgressPos = position;
    Current->ProgressBar(BarPosition());
  }
  Current->ProcessMessages();
}

void CloseProgress() {
  ProgressCloseAllowed = true;
  Current->ProgressClose();
}

void ResetUserInterfaceState() {
  LastButton = 0;
  DefaultButton = 0;
  CancelRequested = false;
  ProgressCloseAllowed = false;
  ProgressScale = 0;
  ProgressPos = 0;
}
