/*
 * Computes window sizes and places and the Tab key's order as plain arithmetic on rectangles, with
 * no widgets involved. The rectangle TabOrder recursively cuts a set of controls into rows, then
 * into columns, wherever no rectangle straddles the cut, until a set cannot be cut; that set is
 * then sorted by top, then left. The grouped TabOrder treats each group at a given depth as one
 * unit, placed at the union of its controls' rectangles. It orders those units with the rectangle
 * TabOrder and descends into each group in turn.
 */
#include "dialogs/WindowPlacement.h"

#include <algorithm>
#include <cmath>

int RoundPixels(double value) { return static_cast<int>(std::lround(value)); }

TWindowRect MainWindowPlacement(const TWindowRect& work, int screenWidth, int leastWidth, int leastHeight) {
  // A zero work-area height counts as not wide, which avoids a division by zero. Example: a
  // 1920-pixel screen over a 1040-high work area gives 1.85, so it is wide and the height is
  // lround(936) = 936; the width is min(1310, 1920) = 1310 and Left = (1920 - 1310) / 2 = 305.
  const bool wide = work.Height > 0 && static_cast<double>(screenWidth) / work.Height >= 1.58;
  TWindowRect r;
  r.Height = std::max(RoundPixels(work.Height * (wide ? 0.9 : 0.8)), leastHeight);
  // When the least height exceeds the work area, the least height wins and the window may be
  // taller than the work area.
  if (r.Height > work.Height) r.Height = std::max(leastHeight, work.Height);
  r.Width = std::max(std::min(RoundPixels(1.4 * r.Height), work.Width), leastWidth);
  // max(0, ...) stops a window wider than the work area from starting left of it.
  r.Left = work.Left + std::max(0, (work.Width - r.Width) / 2);
  r.Top = work.Top + std::max(0, (work.Height - r.Height) / 2);
  return r;
}

TWindowRect StubMainWindowPlacement(const TWindowRect& work, int leastWidth, int leastHeight) {
  // Unlike MainWindowPlacement, the wide test uses the work area's own width.
  const bool wide = work.Height > 0 && static_cast<double>(work.Width) / work.Height >= 1.58;
  TWindowRect r;
  // The floor follows the least width at 10/14: a least width of 700 gives at least 500.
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
  // Example: a 900 x 600 main window gives 600 x 400, which is raised to 760 x 480 and then
  // clipped to the work area.
  r.Width = std::min(std::max(RoundPixels(mainWidth * 2.0 / 3.0), 760), work.Width);
  r.Height = std::min(std::max(RoundPixels(mainHeight * 2.0 / 3.0), 480), work.Height);
  return r;
}

namespace {

// Splits ids into runs along one axis where no rectangle crosses from one run
// into the next: along the height (rows) or along the width (columns).
std::vector<std::vector<size_t>> CutApart(std::vector<size_t> ids, const std::vector<TWindowRect>& rects, bool rows) {
  const auto start = [&](size_t i) { return rows ? rects[i].Top : rects[i].Left; };
  const auto end = [&](size_t i) { return rows ? rects[i].Top + rects[i].Height : rects[i].Left + rects[i].Width; };
  // stable_sort keeps controls with equal starts in their incoming order.
  std::stable_sort(ids.begin(), ids.end(), [&](size_t a, size_t b) { return start(a) < start(b); });
  std::vector<std::vector<size_t>> runs;
  int reach = 0;
  for (size_t id : ids) {
    // reach is the furthest end seen in the current run. A rectangle starting at or past it opens
    // a new run, so touching edges still separate. Example (top, height): A(0,20) opens a run with
    // reach 20; B(10,20) joins and reach becomes 30; C(30,10) starts at 30 and opens a second run.
    if (runs.empty() || start(id) >= reach) {
      runs.emplace_back();
      reach = end(id);
    }
    runs.back().push_back(id);
    reach = std::max(reach, end(id));
  }
  return runs;
}

void AppendInOrder(std::vector<size_t> ids, const std::vector<TWindowRect>& rects, std::vector<size_t>& order) {
  // Rows are tried first; a set that splits into rows is not cut into columns at this level.
  for (bool rows : {true, false}) {
    std::vector<std::vector<size_t>> runs = CutApart(ids, rects, rows);
    // A single run means nothing can be cut along this axis.
    if (runs.size() < 2) continue;
    for (std::vector<size_t>& run : runs) AppendInOrder(std::move(run), rects, order);
    return;
  }
  // Reached only when neither axis separates the set.
  std::stable_sort(ids.begin(), ids.end(), [&](size_t a, size_t b) {
    if (rects[a].Top != rects[b].Top) return rects[a].Top < rects[b].Top;
    return rects[a].Left < rects[b].Left;
  });
  order.insert(order.end(), ids.begin(), ids.end());
}

}  // namespace

std::vector<size_t> TabOrder(const std::vector<TWindowRect>& controls) {
  std::vector<size_t> ids(controls.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::vector<size_t> order;
  order.reserve(ids.size());
  if (!ids.empty()) AppendInOrder(std::move(ids), controls, order);
  return order;
}

namespace {

TWindowRect Union(const TWindowRect& a, const TWindowRect& b) {
  const int left = std::min(a.Left, b.Left), top = std::min(a.Top, b.Top);
  const int right = std::max(a.Left + a.Width, b.Left + b.Width);
  const int bottom = std::max(a.Top + a.Height, b.Top + b.Height);
  return {left, top, right - left, bottom - top};
}

// Orders the controls ids, which share their first depth groups: each control
// without a further group, and each group below (as the place its controls
// cover together), is one unit.
void AppendGroupInOrder(const std::vector<size_t>& ids, size_t depth, const std::vector<TTabStop>& controls,
                        std::vector<size_t>& order) {
  struct TUnit {
    bool Group;  // else a control of its own
    int Name;
    std::vector<size_t> Ids;
  };
  std::vector<TUnit> units;
  std::vector<TWindowRect> places;
  for (size_t id : ids) {
    const TTabStop& c = controls[id];
    const bool group = c.Groups.size() > depth;
    size_t unit = 0;
    while (unit < units.size() && !(group && units[unit].Group && units[unit].Name == c.Groups[depth])) ++unit;
    if (unit == units.size()) {
      units.push_back({group, group ? c.Groups[depth] : 0, {}});
      places.push_back(c.Place);
    }
    units[unit].Ids.push_back(id);
    places[unit] = Union(places[unit], c.Place);
  }
  // Each group's controls are appended together at the position its union rectangle earns among
  // its neighbours.
  for (size_t u : TabOrder(places)) {
    if (units[u].Group) AppendGroupInOrder(units[u].Ids, depth + 1, controls, order);
    else order.push_back(units[u].Ids.front());
  }
}

}  // namespace

std::vector<size_t> TabOrder(const std::vector<TTabStop>& controls) {
  std::vector<size_t> ids(controls.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::vector<size_t> order;
  order.reserve(ids.size());
  AppendGroupInOrder(ids, 0, controls, order);
  return order;
}
