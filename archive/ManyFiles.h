// The run of many files that separate files, archive decryption and archive
// writing share: files are prepared in list order (questions asked, source
// open, output created), their work runs on the unit queue while the next
// ones are prepared, and they are taken back in list order. Here is what
// such a run does next, which file it prepares, when a file may be prepared
// ahead of its turn, how the files in flight are stopped and their work
// ended, and how the progress of a file runs over its tries.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/UnitQueue.h"

// Whether a file runs again after its work ended: no, after the user's
// Retry, or without asking (after the files behind it gave back their room).
enum TAgain { agNo, agAsked, agSilent };

// The progress of one file's blocks over its tries: a try run again without
// asking does not show a second time the bytes the try before it showed.
class TFileProgress {
public:
  // Steps the progress by the bytes handed over; false once a Cancel was
  // confirmed by the break question.
  TUnitQueue::TConsumer Consumer();
  // The next try starts: after one that ended with again.
  void NextTry(TAgain again);

private:
  int64_t shown_ = 0;  // the bytes this try handed over
  int64_t skip_ = 0;   // how many of them the try before already showed
};

// True for a failure to write that more room (disk space, quota, memory)
// could mend.
bool RoomError(int error);

// One message naming the hidden temporary files that stayed behind when the
// outputs of files in flight were dropped together (none: no message).
void ReportLeftBehind(const std::vector<std::string>& left);

// What a run that prepares files ahead of their turn does next: a file
// stopped before its turn (dropped) comes first, else the next of the list
// unless a Break ended the preparing. With files in flight, the oldest of
// them is finished first (Take) when there is nothing left to prepare, when
// the file does not fit in the room left, or when it waits for its turn.
enum class TAheadStep { End, Take, Prepare };

template <typename TItem, typename TEntry, typename THasRoom>
TAheadStep NextAheadStep(const std::deque<std::unique_ptr<TItem>>& dropped, const TEntry* next, bool broken,
                         bool inFlight, const THasRoom& hasRoom) {
  const TItem* again = dropped.empty() ? nullptr : dropped.front().get();
  if (!again && (!next || broken)) return inFlight ? TAheadStep::Take : TAheadStep::End;
  if (inFlight && ((again && again->WaitsTurn) || !hasRoom(again ? *again->Entry : *next))) return TAheadStep::Take;
  return TAheadStep::Prepare;
}

// The file a run prepares next, once NextAheadStep said Prepare: the first
// dropped one, else a new one for the entry next, which moves on. fresh says
// which.
template <typename TItem, typename TEntry>
std::unique_ptr<TItem> FileToPrepare(std::deque<std::unique_ptr<TItem>>& dropped, TEntry*& next, bool& fresh) {
  fresh = dropped.empty();
  std::unique_ptr<TItem> item;
  if (fresh) {
    item = std::make_unique<TItem>();
    item->Entry = next;
    next = next->Next;
  } else {
    item = std::move(dropped.front());
    dropped.pop_front();
  }
  return item;
}

// True when target is one of the targets in flight (full paths), or a folder
// above or below one of them: preparing it ahead could make a folder where a
// file in flight is to stand, or find one that such a file needs.
bool TargetMeetsInFlight(const std::set<std::string>& inFlight, const std::string& target);

// Stores item at the end of items, the list that owns it, and only then
// hands it to queue, which may start work that uses it: a store that fails
// leaves no work behind that would use a destroyed item.
template <typename TList, typename TQueue>
void StoreThenQueue(TList& items, typename TList::value_type item, const TQueue& queue) {
  items.push_back(std::move(item));
  queue(*items.back());
}

// Stops the files in flight (items) behind the one being taken, once their
// work on the pool has ended. Their outputs go; those that could not be
// removed are noted in reported and added to left, to be named in one
// message (ReportLeftBehind) once the file being taken has shown what it has
// to show, so that messages keep the files' order. Then stop(item) notes
// that the item is no longer in flight and puts it back to before its
// preparation, true when it had work (whose output took room). again: they move to the
// front of dropped, to be prepared again before the files not yet
// considered. True when any of them had work.
template <typename TItem, typename TStop>
bool StopFilesInFlight(std::deque<std::unique_ptr<TItem>>& items, std::deque<std::unique_ptr<TItem>>& dropped,
                       bool again, std::set<std::string>& reported, std::vector<std::string>& left,
                       const TStop& stop) {
  bool working = false;
  for (auto& item : items) {
    if (!item->Output.Discard()) {
      reported.insert(item->Output.LeftBehind());
      left.push_back(item->Output.LeftBehind());
    }
    if (stop(*item)) working = true;
  }
  if (again) dropped.insert(dropped.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  items.clear();
  return working;
}

// Runs stop when the scope it guards is left by an exception: declared after
// what the work of units uses (a file taken out of the run to be finished),
// it makes that work end before those go.
template <typename TStop>
class TStopOnUnwind {
public:
  explicit TStopOnUnwind(TStop stop) : stop_(std::move(stop)) {}
  ~TStopOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) stop_();
  }
  TStopOnUnwind(const TStopOnUnwind&) = delete;
  TStopOnUnwind& operator=(const TStopOnUnwind&) = delete;

private:
  TStop stop_;
  const int exceptions_ = std::uncaught_exceptions();
};

