// Layout rules of the message dialog, kept apart from the widgets so they can
// be checked with a made-up text measure.
#pragma once

#include "dialogs/UserInterface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>


// The set that is shown: unknown bits are dropped, and an empty set shows OK so
// that the dialog can always be answered.
int32_t ShownButtons(int32_t buttons);
int CountButtons(int32_t buttons);

// The dialog may be left without a button (Esc, close box) only when Cancel is
// offered or OK is the only button; the answer is then Cancel.
bool EscapeAllowed(int32_t buttons);

// Window caption of a kind, or nullptr when the kind keeps the caption.
const char* KindCaption(int32_t kind);

// Cuts the text into lines of at most (length div lines) characters, the last
// one holding what is left. A line ends at its last space (which the line
// break replaces) or after its last '/', so that words and path components
// stay whole; only a run without either that is longer than a line is cut
// inside, where the line is full. Unlike cuts into equal pieces, the lines
// may so differ in length and be more than asked for. Characters are UTF-8
// code points, so no character is split.
std::string CutIntoLines(const std::string& text, int lines);

// How the window measures a line: its width, and the height it takes, which
// may be more than the font's own line spacing where another font draws some
// of its characters.
struct TTextMeasure {
  std::function<int(const std::string&)> LineWidth;
  std::function<int(const std::string&)> LineHeight;
};

struct TTextBlock {
  std::vector<std::string> Lines;
  std::vector<int> Heights;  // each line's
  int Width = 0;   // widest line; above the wrap width when a word does not fit
  int Height = 0;  // the lines' heights together
};

// Word-wraps at spaces within width, breaking at CR LF, LF or CR; a word wider
// than width stands alone on its line.
TTextBlock WrapText(const std::string& text, int width, const TTextMeasure& measure);

// Cuts the text into 1, 2, 3... equal pieces until the wrapped block fits the
// available width; gives up at one character per line.
struct TFittedText {
  int Pieces = 1;
  TTextBlock Block;
};
TFittedText FitMessageText(const std::string& text, int available, const TTextMeasure& measure);

struct TDlgMetrics {
  int MainClientWidth = 0;
  int BorderWidth = 0;   // window width minus client width
  int BorderHeight = 0;  // window height minus client height
  int LabelLeft = 56;
  int LabelTop = 13;
  int ButtonWidth = 80;
  int ButtonHeight = 25;
  int Gap = 8;
  int CaptionWidth = 0;  // the least window width that shows the caption whole
  int WorkAreaHeight = 0;  // of the screen the dialog shows on; 0 when unknown
};

// Text width available to the label in a dialog 90 % as wide as the main window.
int AvailableTextWidth(const TDlgMetrics& m);

struct TDlgPlacement {
  int Width = 0;   // window size, borders included
  int Height = 0;
  int ButtonTop = 0;
  std::vector<std::pair<int32_t, int>> ButtonLefts;  // bit and left, in order
};
TDlgPlacement PlaceMessageDialog(const TDlgMetrics& m, int32_t buttons, int labelWidth, int labelHeight);

// The height the text may take in a dialog that fills the work area's height,
// its buttons and margins below it; without a work area, no limit.
int TextRoom(const TDlgMetrics& m);

// A text higher than its room keeps its first lines (what happened) and its
// last lines (the reason, the question) in view, each up to a quarter of the
// room and at least one line; the lines between them scroll in a framed view
// (frame: its width on each side) as high as the whole lines that fit in the
// rest, at least one. Parts are Gap apart. A text that fits is one part.
struct TTextParts {
  bool Scrolls = false;
  size_t Head = 0;  // lines above the view (all of them when nothing scrolls)
  size_t Tail = 0;  // lines below it
  int HeadHeight = 0;
  int MiddleHeight = 0;  // the lines in the view, all of them
  int ViewTop = 0;       // from the top of the text, frame included
  int ViewHeight = 0;
  int TailTop = 0;
  int TailHeight = 0;
  int Height = 0;  // of the whole text part
  static constexpr int Gap = 4;
};
TTextParts SplitText(const TTextBlock& block, int room, int frame);
