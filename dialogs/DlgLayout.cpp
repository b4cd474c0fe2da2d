#include "dialogs/DlgLayout.h"

#include "dialogs/UserInterface.h"

#include <algorithm>
#include <limits>


namespace {

constexpr int32_t AllButtons = 0x7FF;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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
  // Where each character begins, and where the text ends.
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); ++i)
    if (!IsContinuation(text[i])) at.push_back(i);
  const size_t count = at.size();
  at.push_back(text.size());
  if (lines <= 1 || count == 0) return text;
  const size_t piece = count / static_cast<size_t>(lines);
  if (piece == 0) return text;
  // A line ends early at its last space (which the line break takes the
  // place of) or after its last '/', rather than in the equal pieces a plain
  // cut would make, so that words and path components stay whole; a run
  // longer than a line has neither and is cut where the line is full.
  const auto cut = [&](size_t from, size_t to) { return text.substr(at[from], at[to] - at[from]); };
  std::string out;
  size_t start = 0;
  while (count - start > piece) {
    const size_t end = start + piece;
    size_t lineEnd = end, next = end;
    for (size_t j = end; j > start; --j) {
      const char c = text[at[j]];
      if (c == ' ' || (c == '/' && j < end)) {
        lineEnd = c == ' ' ? j : j + 1;
        next = j + 1;
        break;
      }
    }
    out += cut(start, lineEnd) + "\r\n";
    start = next;
  }
  return out + cut(start, count);
}

TTextBlock WrapText(const std::string& text, int width, const TTextMeasure& measure) {
  TTextBlock block;
  auto push = [&](std::string line, bool wrapped) {
    if (wrapped) line.erase(line.find_last_not_of(' ') + 1);
    block.Width = std::max(block.Width, line.empty() ? 0 : measure.LineWidth(line));
    block.Heights.push_back(measure.LineHeight(line));
    block.Height += block.Heights.back();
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

int TextRoom(const TDlgMetrics& m) {
  if (m.WorkAreaHeight <= 0) return std::numeric_limits<int>::max();
  return m.WorkAreaHeight - PlaceMessageDialog(m, mbOK, 0, 0).Height;
}

TTextParts SplitText(const TTextBlock& block, int room, int frame) {
  const std::vector<int>& h = block.Heights;
  const size_t n = h.size();
  TTextParts parts;
  if (block.Height <= room || n < 3) {
    parts.Head = n;
    parts.HeadHeight = parts.Height = block.Height;
    return parts;
  }
  parts.Scrolls = true;
  const int quarter = room / 4;
  // The end first: it is what the user answers. One line each way at least,
  // and one left between them.
  const auto takes = [&](size_t taken, int height, size_t line) {
    return taken == 0 || height + h[line] <= quarter;
  };
  while (parts.Tail + 2 < n && takes(parts.Tail, parts.TailHeight, n - 1 - parts.Tail))
    parts.TailHeight += h[n - 1 - parts.Tail++];
  while (parts.Head + parts.Tail + 1 < n && takes(parts.Head, parts.HeadHeight, parts.Head))
    parts.HeadHeight += h[parts.Head++];
  // The view shows whole lines from its top.
  const int rest = room - parts.HeadHeight - parts.TailHeight - 2 * TTextParts::Gap - 2 * frame;
  int shown = 0;
  bool full = false;
  for (size_t i = parts.Head; i < n - parts.Tail; ++i) {
    parts.MiddleHeight += h[i];
    full = full || (i > parts.Head && shown + h[i] > rest);
    if (!full) shown += h[i];
  }
  parts.ViewTop = parts.HeadHeight + TTextParts::Gap;
  parts.ViewHeight = shown + 2 * frame;
  parts.TailTop = parts.ViewTop + parts.ViewHeight + TTextParts::Gap;
  parts.Height = parts.TailTop + parts.TailHeight;
  return parts;
}
