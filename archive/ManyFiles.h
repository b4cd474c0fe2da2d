// The run of many files that separate files, archive decryption and archive
// writing share: files are prepared in list order (questions asked, source
// open, output created), their work runs on the unit queue while the next
// ones are prepared, and they are taken back in list order. Here is what
// such a run does next, which file it prepares, when a file may be prepared
// ahead of its turn, how the files in flight are stopped and their work
// ended, and how the progress of a file runs over its tries.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/StreamDrivers.h"
#include "engine/UnitQueue.h"
#include "mainwindow/FileList.h"
#include "platform/OutputFile.h"

// Whether a file runs again after its work ended: no, after the user's
// Retry, or without asking (once, when it found no room to write: the files
// behind it gave back theirs).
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

// Says that target, a file this run used already (a source, an output, the
// archive it reads), is not replaced, and that the file path is left out;
// true when the user answers Break.
bool TellUsedByThisRun(const std::string& target, const std::string& path);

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
// preparation, true when it had work (whose output took room). With again
// they move to the front of dropped, to be prepared again before the files
// not yet considered. True when any of them had work.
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

// The files of a run in flight, for a run whose items (TItem) have Entry,
// WaitsTurn and Output: the files prepared and not yet taken back (Items),
// and those stopped before their turn (Dropped), both in list order; the
// queue their work runs on; the targets they are to take and the bytes they
// may still write. Declared after what their work uses: the work ends
// before those go, whatever way the run is left.
template <typename TItem>
class TFilesInFlight {
public:
  TFilesInFlight() = default;
  ~TFilesInFlight() { EndWork(); }
  TFilesInFlight(const TFilesInFlight&) = delete;
  TFilesInFlight& operator=(const TFilesInFlight&) = delete;

  std::deque<std::unique_ptr<TItem>> Items;
  std::deque<std::unique_ptr<TItem>> Dropped;
  std::unique_ptr<TUnitQueue> Queue;
  std::set<std::string> Targets;
  int64_t Bytes = 0;

  // The run starts, its queue on pool; the hidden files of earlier runs are
  // looked for afresh, so that this run names them too.
  void Start(TWorkerPool& pool) {
    LookAgainForLeftovers();
    Queue = std::make_unique<TUnitQueue>(pool, AnswerWhileWaiting);
  }
  // Ends the work of every file in flight.
  void EndWork() {
    if (Queue) Queue->DropAll();
  }

  // Notes whether a file is in flight: its target is to be taken, and its
  // output may still take bytes.
  void Flying(const std::string& target, int64_t bytes, bool flying) {
    if (flying) {
      Targets.insert(target);
      Bytes = SaturatingSum(Bytes, bytes);
    } else {
      Targets.erase(target);
      Bytes = std::max<int64_t>(0, Bytes - bytes);
    }
  }

  // Whether the next file may be prepared before the ones in flight are
  // taken back: with more than one thread, within the queue's bounds for a
  // unit of footprint bytes, and never for a target (when known) that a
  // file in flight is to take, or a folder above or below one.
  bool HasRoom(const std::string* target, int64_t footprint) const {
    if (Items.empty()) return true;
    if (Queue->Threads() < 2 || Items.size() >= TUnitQueue::MaxUnits) return false;
    if (target && TargetMeetsInFlight(Targets, *target)) return false;
    return Queue->Room(footprint);
  }

  // What the run does next (NextAheadStep), hasRoom(entry) judging a file
  // to be prepared ahead.
  template <typename TEntry, typename THasRoom>
  TAheadStep Next(const TEntry* next, bool broken, const THasRoom& hasRoom) const {
    return NextAheadStep(Dropped, next, broken, !Items.empty(), hasRoom);
  }
  // The file it prepares then (FileToPrepare).
  template <typename TEntry>
  std::unique_ptr<TItem> ToPrepare(TEntry*& next, bool& fresh) {
    return FileToPrepare(Dropped, next, fresh);
  }
  // A file prepared ahead that would ask something: prepared again when
  // nothing is before it.
  void WaitTurn(std::unique_ptr<TItem> item) {
    item->WaitsTurn = true;
    Dropped.push_front(std::move(item));
  }
  // A prepared file joins the files in flight; queue(item) then adds its
  // work (StoreThenQueue).
  template <typename TQueueWork>
  void Store(std::unique_ptr<TItem> item, const TQueueWork& queue) {
    item->WaitsTurn = false;
    StoreThenQueue(Items, std::move(item), queue);
  }
  // The oldest file, taken out to be finished.
  std::unique_ptr<TItem> TakeOldest() {
    std::unique_ptr<TItem> item = std::move(Items.front());
    Items.pop_front();
    return item;
  }

  // Stops the files behind the one being taken (StopFilesInFlight, stop(item)
  // putting an item back to before its preparation); those whose outputs
  // could not be removed are named by ReportLeftBehind. True when any of
  // them had work.
  template <typename TStop>
  bool StopLater(bool again, std::set<std::string>& reported, const TStop& stop) {
    EndWork();
    return StopFilesInFlight(Items, Dropped, again, reported, left_, stop);
  }
  // Names the outputs StopLater could not remove, once the file being taken
  // has shown what it had to show.
  void ReportLeftBehind() { ::ReportLeftBehind(std::exchange(left_, {})); }
  // The end of the run, after StopLater(false) dropped the files in flight:
  // the outputs it could not remove are named, and nothing is left to do.
  void End() {
    ReportLeftBehind();
    Dropped.clear();
    Targets.clear();
    Bytes = 0;
  }

private:
  std::vector<std::string> left_;
};

// How CommitAsked ended.
enum class TCommitEnd { Placed, Kept, Failed };

// An output takes its name through commit (true when it stands there; errno
// set otherwise): a free name, or the place of the file the user agreed to
// replace. When the name was taken meanwhile, or leads to another file by
// now (EEXIST, and output.Found() says what stands there), ask(found) asks
// again about what stands there, as it was asked when the file was
// prepared: true when it may be replaced now (the next commit may), false
// when the user kept it. A name that keeps changing under the output, or one
// that leads to anything but a regular file, is a failure to write it
// (Failed, errno set).
template <typename TCommit, typename TAsk>
TCommitEnd CommitAsked(const TOutputFile& output, const TCommit& commit, const TAsk& ask) {
  for (int asked = 0;; ++asked) {
    if (commit()) return TCommitEnd::Placed;
    const struct stat* found = output.Found();
    if (errno != EEXIST || !found || asked >= 3) return TCommitEnd::Failed;
    if (!MayTakePlaceOf(*found)) return TCommitEnd::Failed;
    if (!ask(*found)) return TCommitEnd::Kept;
  }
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

