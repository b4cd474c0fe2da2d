#include "dialogs/WindowPlacement.h"

#include <algorithm>
#include <cmath>

int RoundPixels(double value) { return static_cast<int>(std::lround(value)); }

TWindowRect MainWindowPlacement(const TWindowRect& work, int screenWidth, int leastWidth, int leastHeight) {
  const bool wide = work.Height > 0 && static_cast<double>(screenWidth) / work.Height >= 1.58;
  TWindowRect r;
  r.Height = std::max(RoundPixels(work.Height * (wide ? 0.9 : 0.8)), leastHeight);
  if (r.Height > work.Height) r.Height = std::max(leastHeight, work.Height);
  r.Width = std::max(std::min(RoundPixels(1.4 * r.Height), work.Width), leastWidth);
  r.Left = work.Left + std::max(0, (work.Width - r.Width) / 2);
  r.Top = work.Top + std::max(0, (work.Height - r.Height) / 2);
  return r;
}

TWindowRect StubMainWindowPlacement(const TWindowRect& work, int leastWidth, int leastHeight) {
  const bool wide = work.Height > 0 && static_cast<double>(work.Width) / work.Height >= 1.58;
  TWindowRect r;
  r.Height = std::max(RoundPixels(work.Height * (wide ? 0.9 : 0.8)), RoundPixels(leastWidth * 10.0 / 14.0));
  if (r.Height > work.Height) r.Height = std::max(leastHeight, work.Height);
  r.Height = std::max(r.Height, leastHeight);
  r.Width = std::max(std::min(RoundPixels(r.Height * 14.0 / 10.0), work.Width), leastWidth);
  r.Left = work.Left + std::max(0, (work.Width - r.Width) / 2);
  r.Top = work.Top + std::max(0, (work.Height - r.Height) / 2);
  return r;
}

TWindowRect FileDialogSize(int mainWidth, int mainHeight, const TWindowRect& work) {
  TWindowRect r;
  r.Width = std::min(std::max(RoundPixels(mainWidth * 2.0 / 3.0), 760), work.Width);
  r.Height = std::min(std::max(RoundPixels(mainHeight * 2.0 / 3.0), 480), work.Height);
  return r;
}
