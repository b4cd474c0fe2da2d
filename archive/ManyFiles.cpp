#include "archive/ManyFiles.h"

#include <algorithm>
#include <cerrno>

#include "dialogs/UserInterface.h"
#include "engine/StreamDrivers.h"

TUnitQueue::TConsumer TFileProgress::Consumer() {
  return [this](const uint8_t*, int32_t, int64_t n, int32_t) {
    const int64_t before = shown_;
    shown_ += n;
    if (skip_ == 0 || shown_ > skip_) StepProgress(shown_ - std::max(before, skip_));
    return !BreakConfirmed();
  };
}

void TFileProgress::NextTry(TAgain again) {
  skip_ = again == agSilent ? shown_ : 0;
  shown_ = 0;
}

bool TellUsedByThisRun(const std::string& target, const std::string& path) {
  return ShowMessageDialog("File " + target + " was already used by this operation. File " + path +
                               " will be skipped and kept",
                           mbOK | mbBreak, mkError, mbOK) == mbBreak;
}

bool RoomError(int error) { return error == ENOSPC || error == EDQUOT || error == ENOMEM; }

void ReportLeftBehind(const std::vector<std::string>& left) {
  if (left.empty()) return;
  std::string names = left.front();
  for (size_t i = 1; i < left.size(); ++i) names += (i + 1 < left.size() ? ", " : " and ") + left[i];
  ShowMessageDialog((left.size() == 1 ? "The temporary file " : "The temporary files ") + names +
                        " could not be removed",
                    mbOK, mkError);
}

void ReportLeftovers(const std::vector<TLeftover>& leftovers, std::set<THiddenName>& reported) {
  for (const TLeftover& leftover : leftovers)
    if (reported.insert(leftover.Where).second)
      ShowMessageDialog("Temporary file " + leftover.Path +
                            " was left behind by an earlier run that did not end. It can hold decrypted data: wipe "
                            "or delete it",
                        mbOK, mkCaution);
}

std::string LeftBehindText(const TOutputFile& output) {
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
