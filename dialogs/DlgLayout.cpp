#include "dialogs/DlgLayout.h"

#include "dialogs/UserInterface.h"

#include <algorithm>


namespace {

constexpr int32_t AllButtons = 0x7FF;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CountCharacters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

}  // namespace

int32_t ShownButtons(int32_t buttons) {
  const int32_t shown = buttons & AllButtons;
  return shown ? shown : mbOK;
}

int CountButtons(int32_t buttons) { return __builtin_popcount(static_cast<uint32_t>(ShownButtons(buttons))); }

bool EscapeAllowed(int32_t buttons) {
  const int32_t shown = ShownButtons(buttons);
  return (shown & mbCancel) || shown == mbOK;
}

const char* KindCaption(int32_t kind) {
  switch (kind) {
    case mkError: return "Error";
    case mkCaution: return "Caution";
    case mkInformation: return "Information";
    case mkQuestion: return "Question";
    default: return nullptr;
  }
}

std::string CutIntoLines(const std::string& text, int lines) {
  const size_t count = CountCharacters(text);
  if (lines <= 1 || count == 0) return text;
  const size_t piece = count / static_cast<size_t>(lines);
  if (piece == 0) return text;
  std::string out;
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    const bool characterEnds = i + 1 == text.size() || !IsContinuation(text[i + 1]);
    if (!characterEnds) continue;
    ++seen;
    if (seen % piece == 0 && seen < count) out += "\r\n";
  }
  return out;
}

TTextBlock WrapText(const std::string& text, int width, const TTextMeasure& measure) {
  TTextBlock block;
  auto push = [&](std::string line, bool wrapped) {
    if (wrapped) line.erase(line.find_last_not_of(' ') + 1);
    block.Width = std::max(block.Width, line.empty() ? 0 : measure.LineWidth(line));
    block.Height += measure.LineHeight(line);
    block.Lines.push_back(std::move(line));
  };
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string paragraph = text.substr(start, end - start);
    std::string line;
    size_t pos = 0;
    while (pos < paragraph.size()) {
      // A chunk is a run of spaces and the word after it.
      size_t wordStart = paragraph.find_first_not_of(' ', pos);
      if (wordStart == std::string::npos) wordStart = paragraph.size();
      const size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
      const std::string chunk = paragraph.substr(pos, wordEnd - pos);
      pos = wordEnd;
      if (line.empty() || measure.LineWidth(line + chunk) <= width) {
        line += chunk;
      } else {
        push(line, true);
        line = chunk.substr(std::min(chunk.find_first_not_of(' '), chunk.size()));
      }
    }
    push(line, false);
    if (end >= text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return block;
}

TFittedText FitMessageText(const std::string& text, int available, const TTextMeasure& measure) {
  const size_t count = CountCharacters(text);
  TFittedText fitted;
  for (size_t s = 1;; ++s) {
    fitted.Pieces = static_cast<int>(s);
    fitted.Block = WrapText(CutIntoLines(text, fitted.Pieces), available, measure);
    // Past one character per line the pieces would be empty: stop there.
    if (fitted.Block.Width <= available || s >= count) return fitted;
  }
}

int AvailableTextWidth(const TDlgMetrics& m) {
  // 90 % of the main window to the nearest pixel, halves to even.
  const int tenths = 9 * m.MainClientWidth;
  int width = tenths / 10;
  const int rest = tenths % 10;
  if (rest > 5 || (rest == 5 && width % 2 != 0)) ++width;
  return width - m.LabelLeft - m.BorderWidth - 20;
}

TDlgPlacement PlaceMessageDialog(const TDlgMetrics& m, int32_t buttons, int labelWidth, int labelHeight) {
  const int32_t shown = ShownButtons(buttons);
  const int n = CountButtons(shown);
  const int row = m.ButtonWidth * n + m.Gap * (n - 1);
  TDlgPlacement p;
  p.Width = std::max({row + m.BorderWidth + 24, m.LabelLeft + labelWidth + m.BorderWidth + 20, m.CaptionWidth});
  p.ButtonTop = m.LabelTop + labelHeight + 36;
  p.Height = m.ButtonHeight + p.ButtonTop + m.BorderHeight + 10;
  int x = (p.Width - row) / 2 - 3;
  for (const TDlgButton& b : DlgButtonOrder) {
    if (!(shown & b.Bit)) continue;
    p.ButtonLefts.emplace_back(b.Bit, x);
    x += m.ButtonWidth + m.Gap;
  }
  return p;
}
