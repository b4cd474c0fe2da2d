#include "dialogs/DlgLayout.h"
#include "dialogs/UserInterface.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Every character 7 pixels wide, lines 13 high; a line with a character
// beyond U+07FF (drawn by another font) 17 high.
int CharacterCount(const std::string& s) {
  int n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
bool HasWideCharacter(const std::string& s) {
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xF0) >= 0xE0) return true;
  return false;
}
const TTextMeasure Measure{[](const std::string& s) { return 7 * CharacterCount(s); },
                           [](const std::string& s) { return HasWideCharacter(s) ? 17 : 13; }};

TEST(DlgLayout, CutIntoLinesMakesEqualPiecesWithoutSplittingCharacters) {
  struct Row { std::string text; int lines; std::string expected; };
  const Row rows[] = {
      {"abcdefghij", 1, "abcdefghij"},
      {"abcdefghij", 2, "abcde\r\nfghij"},
      {"abcdefghij", 3, "abc\r\ndef\r\nghi\r\nj"},
      {"abcdefghi", 3, "abc\r\ndef\r\nghi"},
      {"", 4, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\r\n\xC3\xA9\xC3\xA9"},
      // A line ends early after its last '/' or at its last space; the line
      // break takes the space's place.
      {"abcdefgh/ijklmnop qrs", 2, "abcdefgh/\r\nijklmnop\r\nqrs"},
      {"abcd efgh", 2, "abcd\r\nefgh"},
      {"abcd/efg", 2, "abcd\r\n/efg"},
      // However early the space; only a run longer than a line is cut inside.
      {"abcd efghijklmnop", 2, "abcd\r\nefghijkl\r\nmnop"},
      {"a bcdefgh", 2, "a\r\nbcde\r\nfgh"},
  };
  for (const Row& r : rows) EXPECT_EQ(CutIntoLines(r.text, r.lines), r.expected) << r.text << " / " << r.lines;
}

TEST(DlgLayout, WrapBreaksAtSpacesAndLetsLongWordsStandAlone) {
  struct Row { std::string text; int width; std::vector<std::string> lines; int blockWidth, blockHeight; };
  const Row rows[] = {
      {"ab cd ef", 35, {"ab cd", "ef"}, 35, 26},
      {"ab cdefghij kl", 35, {"ab", "cdefghij", "kl"}, 56, 39},
      {"ab\r\ncd\nef", 100, {"ab", "cd", "ef"}, 14, 39},
      {"", 100, {""}, 0, 13},
      {"ab   cd", 21, {"ab", "cd"}, 14, 26},
      // Each line as high as the fonts that draw it need.
      {"ab \xE6\x96\x87\xE4\xBB\xB6 cd", 35, {"ab \xE6\x96\x87\xE4\xBB\xB6", "cd"}, 35, 30},
      {"\xE6\x96\x87\r\n\xE4\xBB\xB6", 100, {"\xE6\x96\x87", "\xE4\xBB\xB6"}, 7, 34},
  };
  for (const Row& r : rows) {
    const TTextBlock b = WrapText(r.text, r.width, Measure);
    EXPECT_EQ(b.Lines, r.lines) << r.text;
    EXPECT_EQ(b.Width, r.blockWidth) << r.text;
    EXPECT_EQ(b.Height, r.blockHeight) << r.text;
  }
}

TEST(DlgLayout, LongPathIsCutIntoEqualLinesThatFit) {
  const std::string path(300, 'p');
  const TFittedText fitted = FitMessageText(path, 120 * 7, Measure);
  EXPECT_EQ(fitted.Pieces, 3);
  EXPECT_EQ(fitted.Block.Lines, (std::vector<std::string>(3, std::string(100, 'p'))));

  // Text that can wrap at spaces is not cut.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word ";
  EXPECT_EQ(FitMessageText(words, 120 * 7, Measure).Pieces, 1);
}

// Messages with a name too long for a line are cut where a reader can follow
// them: after a folder, or between words, wherever that lies in the line.
TEST(DlgLayout, LongNamesAreCutAfterFoldersAndBetweenWords) {
  struct Row { std::string text; int characters; std::vector<std::string> lines; };
  const Row rows[] = {
      {"File /srv/data/backup/photos/2024/summer/holiday/IMG_20240704_181512.jpg.zlkc already exists. Overwrite it?",
       50,
       {"File /srv/data/backup/photos/2024/summer/holiday/", "IMG_20240704_181512.jpg.zlkc already exists.",
        "Overwrite it?"}},
      // The last '/' lies far from the full line: the name still goes whole.
      {"Decryption of /home/user/archives/quarterly-reports-2024-final-version.zlka finished. Decrypt more?", 60,
       {"Decryption of /home/user/archives/", "quarterly-reports-2024-final-version.zlka",
        "finished. Decrypt more?"}},
  };
  for (const Row& r : rows) EXPECT_EQ(FitMessageText(r.text, r.characters * 7, Measure).Block.Lines, r.lines);
}

TEST(DlgLayout, FittingEndsForEveryTextAndWidth) {
  struct Row { std::string text; int available; int pieces; };
  const Row rows[] = {
      {"", 100, 1},
      {"", -40, 1},
      {"abc", 0, 3},
      {"abc", -40, 3},
      {std::string(1000, 'x'), 5, 1000},
      {"a b", -1, 3},
  };
  for (const Row& r : rows) {
    const TFittedText f = FitMessageText(r.text, r.available, Measure);
    EXPECT_EQ(f.Pieces, r.pieces) << r.text.size() << " at " << r.available;
  }
}

TEST(DlgLayout, AvailableWidthIsNinetyPercentRoundedHalfToEven) {
  struct Row { int mainWidth, borderWidth, available; };
  const Row rows[] = {
      {800, 0, 720 - 76}, {805, 0, 724 - 76}, {815, 0, 734 - 76}, {801, 6, 721 - 82}, {0, 0, -76},
  };
  for (const Row& r : rows) {
    TDlgMetrics m;
    m.MainClientWidth = r.mainWidth;
    m.BorderWidth = r.borderWidth;
    EXPECT_EQ(AvailableTextWidth(m), r.available) << r.mainWidth;
  }
}

TEST(DlgLayout, ButtonsAreCentredInTheirFixedOrder) {
  struct Row {
    int32_t buttons;
    int labelWidth, labelHeight, borderWidth, captionWidth;
    int width, height, top;
    std::vector<std::pair<int32_t, int>> lefts;
  };
  const Row rows[] = {
      // The label decides the width: (376 - 256) / 2 - 3 = 57.
      {mbCancel | mbNo | mbYes, 300, 26, 0, 0, 376, 110, 75, {{mbYes, 57}, {mbNo, 145}, {mbCancel, 233}}},
      // The buttons decide it, and the borders count: 2 * 80 + 8 + 8 + 24 = 200.
      {mbBreak | mbRetry, 20, 13, 8, 150, 200, 97, 62, {{mbRetry, 13}, {mbBreak, 101}}},
      {mbIgnore | mbOK | mbBreak, 10, 13, 0, 0, 280, 97, 62, {{mbOK, 9}, {mbBreak, 97}, {mbIgnore, 185}}},
      // Nothing to answer with: OK alone.
      {0, 10, 13, 0, 0, 104, 97, 62, {{mbOK, 9}}},
      // A narrow dialog is widened for its caption, its buttons centred in it.
      {mbOK, 60, 13, 0, 240, 240, 97, 62, {{mbOK, 77}}},
  };
  for (const Row& r : rows) {
    TDlgMetrics m;
    m.BorderWidth = r.borderWidth;
    m.CaptionWidth = r.captionWidth;
    const TDlgPlacement p = PlaceMessageDialog(m, r.buttons, r.labelWidth, r.labelHeight);
    EXPECT_EQ(p.Width, r.width) << r.buttons;
    EXPECT_EQ(p.Height, r.height) << r.buttons;
    EXPECT_EQ(p.ButtonTop, r.top) << r.buttons;
    EXPECT_EQ(p.ButtonLefts, r.lefts) << r.buttons;
  }
}

TEST(DlgLayout, TextRoomIsTheWorkAreaLessButtonsMarginsAndFrame) {
  struct Row { int workArea, borderHeight, buttonHeight, room; };
  const Row rows[] = {
      // 13 above the text, 36 to the buttons, 10 below them.
      {600, 0, 25, 600 - 13 - 36 - 25 - 10},
      {900, 30, 29, 900 - 13 - 36 - 29 - 10 - 30},
      {0, 30, 25, std::numeric_limits<int>::max()},  // no screen known: no limit
  };
  for (const Row& r : rows) {
    TDlgMetrics m;
    m.WorkAreaHeight = r.workArea;
    m.BorderHeight = r.borderHeight;
    m.ButtonHeight = r.buttonHeight;
    EXPECT_EQ(TextRoom(m), r.room) << r.workArea;
  }
}

// A text higher than its room: the first and the last lines stay, each up to
// a quarter of the room, the whole lines that fit the rest show in the view
// (frame 1, parts 4 apart), the others scroll.
TEST(DlgLayout, ATextHigherThanItsRoomScrollsBetweenItsFirstAndLastLines) {
  const auto block = [](std::vector<int> heights) {
    TTextBlock b;
    for (size_t i = 0; i < heights.size(); ++i) b.Lines.push_back("line " + std::to_string(i));
    b.Heights = heights;
    for (int h : heights) b.Height += h;
    return b;
  };
  struct Row {
    std::string what;
    TTextBlock text;
    int room;
    bool scrolls;
    size_t head, tail;
    int viewHeight, height;
  };
  std::vector<int> tallEnd(100, 13);
  tallEnd[98] = tallEnd[99] = 17;
  const Row rows[] = {
      {"fits", block(std::vector<int>(10, 13)), 130, false, 10, 0, 0, 130},
      {"no room known", block(std::vector<int>(1000, 13)), std::numeric_limits<int>::max(), false, 1000, 0, 0, 13000},
      // A quarter of 400 holds 7 lines of 13; 400 - 2 * 91 - 8 - 2 leaves 16.
      {"overlong", block(std::vector<int>(100, 13)), 400, true, 7, 7, 16 * 13 + 2, 400},
      // Lines drawn by a higher font count as high as they are: 2 * 17 + 5 * 13
      // at the end, and 15 lines left for the view.
      {"higher last lines", block(tallEnd), 400, true, 7, 7, 15 * 13 + 2, 91 + 4 + 197 + 4 + 99},
      // No room even for one line a part: one line each all the same.
      {"tiny room", block(std::vector<int>(5, 13)), 20, true, 1, 1, 13 + 2, 13 + 4 + 15 + 4 + 13},
  };
  for (const Row& r : rows) {
    const TTextParts p = SplitText(r.text, r.room, 1);
    EXPECT_EQ(p.Scrolls, r.scrolls) << r.what;
    EXPECT_EQ(p.Head, r.head) << r.what;
    EXPECT_EQ(p.Tail, r.tail) << r.what;
    EXPECT_EQ(p.ViewHeight, r.viewHeight) << r.what;
    EXPECT_EQ(p.Height, r.height) << r.what;
    if (!p.Scrolls) continue;
    int middle = 0;
    for (size_t i = p.Head; i < r.text.Lines.size() - p.Tail; ++i) middle += r.text.Heights[i];
    EXPECT_EQ(p.HeadHeight + middle + p.TailHeight, r.text.Height) << r.what << ": every line in one part";
    EXPECT_EQ(p.MiddleHeight, middle) << r.what;
    EXPECT_EQ(p.ViewTop, p.HeadHeight + 4) << r.what;
    EXPECT_EQ(p.TailTop, p.ViewTop + p.ViewHeight + 4) << r.what;
    if (r.room >= 100) {
      EXPECT_LE(p.Height, r.room) << r.what;
    }
  }
}

TEST(DlgLayout, EscapeOnlyWithCancelOrALoneOK) {
  struct Row { int32_t buttons; bool allowed; };
  const Row rows[] = {
      {mbOK, true},           {mbCancel, true},          {mbYes | mbNo | mbCancel, true}, {mbNo | mbBreak | mbCancel, true},
      {mbRetry | mbBreak, false}, {mbRetry | mbOK, false}, {mbOK | mbBreak | mbIgnore, false}, {mbYes | mbNo, false},
      {0, true},
  };
  for (const Row& r : rows) EXPECT_EQ(EscapeAllowed(r.buttons), r.allowed) << r.buttons;
}

}  // namespace
