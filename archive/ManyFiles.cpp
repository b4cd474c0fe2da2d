/*
 * Holds the shared pieces of runs over many files. These are progress counting across the tries of
 * one file, the messages about skipped targets, the message about temporary files that could not
 * be removed, and the message about leftovers from earlier runs. They also cover room errors and
 * the test whether a target collides with the targets in flight. TFileProgress's consumer and
 * NextTry share two counters. NextTry sets how many bytes of the next try were already shown, and
 * the consumer steps the progress only past that count.
 */
#include "archive/ManyFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "dialogs/UserInterface.h"
#include "engine/StreamDrivers.h"
#include "platform/Files.h"
#include "platform/Folders.h"

TUnitQueue::TConsumer TFileProgress::Consumer() {
  // Example: a try shows 100 bytes, then runs again silently, so skip_ becomes 100. In the next
  // try, blocks of 60 bring shown_ to 60, with nothing stepped. The next block brings it to 120,
  // stepping 120 - max(60, 100) = 20. With skip_ at 0 each block steps by its own size.
  return [this](const uint8_t*, int32_t, int64_t n, int32_t) {
    const int64_t before = shown_;
    shown_ += n;
    if (skip_ == 0 || shown_ > skip_) StepProgress(shown_ - std::max(before, skip_));
    // Returning false tells the queue to stop handing blocks once a Cancel was confirmed.
    return !BreakConfirmed();
  };
}

void TFileProgress::NextTry(TAgain again) {
  // After a silent rerun, the bytes already shown are skipped. After an asked Retry or agNo, skip_
  // is 0, and the new try steps the progress for all its bytes.
  skip_ = again == agSilent ? shown_ : 0;
  shown_ = 0;
}

bool TellUsedByThisRun(const std::string& target, const std::string& path) {
  // OK is the default answer; only Break returns true.
  return ShowMessageDialog("File " + target + " was already used by this operation. File " + path +
                               " will be skipped and kept",
                           mbOK | mbBreak, mkError, mbOK) == mbBreak;
}

bool TellArchiveBeingRead(const std::string& target) {
  return ShowMessageDialog("File " + target + " is the archive being read (or one of its volumes): it will be skipped "
                                              "and kept",
                           mbOK | mbBreak, mkError, mbOK) == mbBreak;
}

// ENOMEM counts too: freeing what other files hold can mend it.
bool RoomError(int error) { return error == ENOSPC || error == EDQUOT || error == ENOMEM; }

void ReportLeftBehind(const std::vector<std::string>& left, const std::vector<std::string>& displaced) {
  // Each displaced text begins with ". " (as LeftBehindText builds it). substr(2) drops that, and
  // each text gets a message of its own, before the list.
  for (const std::string& text : displaced) ShowMessageDialog(text.substr(2), mbOK, mkError);
  if (left.empty()) return;
  std::string names = left.front();
  // {"a", "b", "c"} becomes "a, b and c"; a single name stands alone.
  for (size_t i = 1; i < left.size(); ++i) names += (i + 1 < left.size() ? ", " : " and ") + left[i];
  ShowMessageDialog((left.size() == 1 ? "The temporary file " : "The temporary files ") + names +
                        " could not be removed",
                    mbOK, mkError);
}

namespace {

// Names shown of many, the rest counted: "a, b, c and 2 more".
constexpr size_t NamesShown = 3;

// The names, each after what it is (kinds).
std::string NamesOf(const std::vector<const TLeftover*>& items, bool kinds) {
  // Five items give "a, b, c and 2 more", two give "a and b", and three give "a, b and c".
  std::string names;
  const size_t shown = std::min(items.size(), NamesShown);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) names += i + 1 < shown || items.size() > shown ? ", " : " and ";
    if (kinds) names += std::string(ItemTypeText(items[i]->Type)) + " ";
    names += items[i]->Where.Name;
  }
  if (items.size() > shown) names += " and " + std::to_string(items.size() - shown) + " more";
  return names;
}

}  // namespace

void ReportLeftovers(const std::vector<TLeftover>& leftovers, std::set<THiddenName>& reported) {
  // Those of one output lie in its folder: one message names its files,
  // another what else stands there.
  std::vector<const TLeftover*> files, others;
  // insert returns false for an item named by an earlier call, so each leftover is named once per
  // set passed in.
  for (const TLeftover& leftover : leftovers)
    if (reported.insert(leftover.Where).second)
      (leftover.Type == TItemType::File ? files : others).push_back(&leftover);
  if (files.size() == 1)
    ShowMessageDialog("Temporary file " + files[0]->Path +
                          " was left behind by an earlier run that did not end. It can hold decrypted data: wipe or "
                          "delete it",
                      mbOK, mkCaution);
  else if (!files.empty())
    ShowMessageDialog(std::to_string(files.size()) + " temporary files were left behind in folder " +
                          FolderOfPath(files[0]->Path) + " by an earlier run that did not end: " +
                          NamesOf(files, false) + ". They can hold decrypted data: wipe or delete them",
                      mbOK, mkCaution);
  if (others.size() == 1) {
    // The type text is capitalised to begin the sentence.
    std::string kind = ItemTypeText(others[0]->Type);
    kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    ShowMessageDialog(kind + " " + others[0]->Path +
                          " stands under a name this program gives its temporary files: an earlier run that did not "
                          "end may have moved it there from the name of one of its outputs. It is not the program's "
                          "own: look at it and give it back its name",
                      mbOK, mkCaution);
  } else if (!others.empty()) {
    ShowMessageDialog(std::to_string(others.size()) + " items stand under names this program gives its temporary "
                          "files in folder " + FolderOfPath(others[0]->Path) + ": " + NamesOf(others, true) +
                          ". An earlier run that did not end may have moved them there from the names of its "
                          "outputs. They are not the program's own: look at them and give them back their names",
                      mbOK, mkCaution);
  }
}

std::string LeftBehindText(const TOutputFile& output) {
  // Both texts start with ". " so they can follow a sentence about the file.
  if (!output.DisplacedFrom().empty())
    return ". The file that took the name " + output.DisplacedFrom() + " meanwhile could not get it back: it stands "
           "under " + output.LeftBehind() + ", and the output under " + output.DisplacedFrom();
  return ". The temporary file " + output.LeftBehind() + " could not be removed";
}

bool TargetMeetsInFlight(const std::set<std::string>& inFlight, const std::string& target) {
  if (inFlight.count(target)) return true;
  // One in flight below the target: the first name after target + '/'.
  const std::string folder = target.ends_with('/') ? target : target + '/';
  const auto below = inFlight.lower_bound(folder);
  if (below != inFlight.end() && below->starts_with(folder)) return true;
  // One in flight above it.
  for (size_t slash = target.find('/', 1); slash != std::string::npos && slash + 1 < target.size();
       slash = target.find('/', slash + 1))
    if (inFlight.count(target.substr(0, slash))) return true;
  return false;
}
