// The run of many files that separate files, archive decryption and archive
// writing share: files are prepared in list order (questions asked, source
// open, output created), their work runs on the unit queue while the next
// ones are prepared, and they are taken back in list order. Here is what
// such a run does next, which file it prepares, when a file may be prepared
// ahead of its turn, the turn of a file taken back (separate files and
// archive decryption; the writer appends its units itself), how the files in
// flight are stopped and their work ended, how the progress of a file runs
// over its tries, and how the hidden files of earlier runs and those that
// could not be removed are named.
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

#include "dialogs/UserInterface.h"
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
// The same for target, the archive the run reads (or one of its volumes).
bool TellArchiveBeingRead(const std::string& target);

// True for a failure to write that more room (disk space, quota, memory)
// could mend.
bool RoomError(int error);

// How a file's preparation, or its turn, ends: its work can run (after its
// turn: the run goes on), it is skipped, the run is broken off, or (prepared
// ahead of its turn) it would ask something and waits until the files before
// it are done, to be prepared again then.
enum TStep { stepGoOn, stepSkip, stepAbort, stepTurn };

// What a run that prepares files ahead of their turn does next: a file
// stopped before its turn (dropped) comes first, else the next of the list
// unless a Break ended the preparing. With files in flight, the oldest of
// them is finished first (Take) when there is nothing left to prepare, when
// the file does not fit in the room left, or when it waits for its turn.
enum class TAheadStep { End, Take, Prepare };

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

// One message naming the hidden temporary files that stayed behind when the
// outputs of files in flight were dropped together (none: no message), then
// one for each of the displaced texts (what took an output's name and could
// not get it back, LeftBehindText).
void ReportLeftBehind(const std::vector<std::string>& left, const std::vector<std::string>& displaced);
// What earlier runs left under hidden names where output goes (their hidden
// files can hold plain text): each is named to the user once per operation
// (reported keeps the ones named), those of an output's folder in one
// message for its files and one for what else stands there.
void ReportLeftovers(const std::vector<TLeftover>& leftovers, std::set<THiddenName>& reported);
// ". The temporary file X could not be removed" for output whose hidden
// temporary file stayed behind when it was dropped; for what took the
// output's name and could not get it back, which file stands where.
std::string LeftBehindText(const TOutputFile& output);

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

// The files of a run in flight, for a run whose items (TItem) have Entry and
// WaitsTurn, and, where they are taken back by Take and stopped by
// StopLater, Prepared (TStep), Queued and Output: the files prepared and not
// yet taken back, and those stopped before their turn, both in list order;
// the queue their work runs on; the targets they are to take and the bytes
// they may still write (or hold); the hidden files named to the user. The
// run asks it what to do next (Next), which file to prepare (ToPrepare),
// whether a file fits (HasRoom), and hands it prepared files (Store) and
// their work (AddWork, RunWork). Declared after what their work uses: the
// work ends before those go, whatever way the run is left.
template <typename TItem>
class TFilesInFlight {
public:
  TFilesInFlight() = default;
  ~TFilesInFlight() { EndWork(); }
  TFilesInFlight(const TFilesInFlight&) = delete;
  TFilesInFlight& operator=(const TFilesInFlight&) = delete;

  // The run starts, its queue on pool; the hidden files of earlier runs are
  // looked for afresh, so that this run names them too.
  void Start(TWorkerPool& pool) {
    LookAgainForLeftovers();
    queue_ = std::make_unique<TUnitQueue>(pool, AnswerWhileWaiting);
  }
  // Ends the work of every file in flight.
  void EndWork() {
    if (queue_) queue_->DropAll();
  }
  int32_t Threads() const { return queue_->Threads(); }
  // Whether files are in flight: one prepared now is prepared ahead of its
  // turn, and asks nothing.
  bool InFlight() const { return !items_.empty(); }
  // What the files in flight may still write (or hold), as Flying counted it.
  int64_t Bytes() const { return bytes_; }
  // Whether a file in flight is to take path.
  bool TargetInFlight(const std::string& path) const { return !items_.empty() && targets_.count(path) > 0; }

  // Notes whether a file is in flight: its target (when not empty) is to be
  // taken, and its output may still take bytes (or its work holds them).
  void Flying(const std::string& target, int64_t bytes, bool flying) {
    if (flying) {
      if (!target.empty()) targets_.insert(target);
      bytes_ = SaturatingSum(bytes_, bytes);
    } else {
      if (!target.empty()) targets_.erase(target);
      bytes_ = std::max<int64_t>(0, bytes_ - bytes);
    }
  }

  // Whether the next file may be prepared before the ones in flight are
  // taken back: with more than one thread, within the queue's bounds for a
  // unit of footprint bytes (below 0: it has no work on the queue), never
  // for a target (when known) that a file in flight is to take, or a folder
  // above or below one, and not while a Cancel waits: it is asked about
  // after the next block of the oldest file, not after the files that would
  // fill the room have been prepared.
  bool HasRoom(const std::string* target, int64_t footprint) const {
    if (items_.empty()) return true;
    if (CancelRequested) return false;
    if (queue_->Threads() < 2 || items_.size() >= TUnitQueue::MaxUnits) return false;
    if (target && TargetMeetsInFlight(targets_, *target)) return false;
    return footprint < 0 || queue_->Room(footprint);
  }

  // What the run does next, hasRoom(entry) judging a file to be prepared
  // ahead.
  template <typename TEntry, typename THasRoom>
  TAheadStep Next(const TEntry* next, bool broken, const THasRoom& hasRoom) const {
    return NextAheadStep(dropped_, next, broken, !items_.empty(), hasRoom);
  }
  // The file it prepares then: the first dropped one, else a new one for
  // the entry next, which moves on. fresh says which.
  template <typename TEntry>
  std::unique_ptr<TItem> ToPrepare(TEntry*& next, bool& fresh) {
    fresh = dropped_.empty();
    std::unique_ptr<TItem> item;
    if (fresh) {
      item = std::make_unique<TItem>();
      item->Entry = next;
      next = next->Next;
    } else {
      item = std::move(dropped_.front());
      dropped_.pop_front();
    }
    return item;
  }
  // A file prepared ahead that would ask something: prepared again when
  // nothing is before it.
  void WaitTurn(std::unique_ptr<TItem> item) {
    item->WaitsTurn = true;
    dropped_.push_front(std::move(item));
  }
  // A prepared file joins the files in flight; queue(item) then adds its
  // work (AddWork), once the item is stored (StoreThenQueue). Preparing a
  // file (opening it, making its output) can take a while on a busy disk:
  // the window system is heard after each, so that a Cancel is seen.
  template <typename TQueueWork>
  void Store(std::unique_ptr<TItem> item, const TQueueWork& queue) {
    item->WaitsTurn = false;
    StoreThenQueue(items_, std::move(item), queue);
    UserInterface().ProcessMessages();
  }
  // Adds the work of the file stored last to the queue (TUnitQueue::Add);
  // false when memory ran out: it runs at its turn then.
  bool AddWork(int32_t bufferSize, bool handOver, int32_t buffers, TUnitQueue::TWork work) {
    return queue_->Add(bufferSize, handOver, buffers, std::move(work));
  }
  // One try of the work of the file being taken: its queued work on its
  // first try (queued), else work run here; its blocks go to consumer.
  int32_t RunWork(bool queued, int32_t bufferSize, TUnitQueue::TWork work, const TUnitQueue::TConsumer& consumer,
                  TUnitQueue::TEnd& end) {
    return queued ? queue_->Take(consumer, end) : queue_->RunHere(bufferSize, std::move(work), consumer, end);
  }
  // The oldest file, taken out to be finished.
  std::unique_ptr<TItem> TakeOldest() {
    std::unique_ptr<TItem> item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Takes back the oldest file and runs its turn to the end: its work, run
  // again after the user's Retry or once without asking, with its progress
  // over its tries. The run (TRun) gives what differs between operations:
  //   StopWork()                  ends all work of the run (an exception
  //                               leaves the turn)
  //   BeginTurn(item)             the file becomes the one worked on
  //   Try(item, queued, again, consumer)
  //                               one try of its work (queued: the work the
  //                               queue holds; again: how the try before
  //                               ended), its result
  //   Flying(item, flying)        as TFilesInFlight::Flying
  //   Finish(item, result)        names or drops the output, reports; sets
  //                               item.Prepared to how the run goes on, and
  //                               says whether the file runs again
  //   PrepareAgain(item)          after the user's Retry: prepared again
  //                               (item.Prepared), in flight when ready
  //   EndTurn(item)               false when the run is to stop
  template <typename TRun>
  bool Take(TRun& run) {
    std::unique_ptr<TItem> item = TakeOldest();
    const TStopOnUnwind stop([&run] { run.StopWork(); });
    run.BeginTurn(*item);
    // What its output met when it was prepared ahead of its turn.
    if (item->Prepared == stepGoOn) ReportLeftovers(item->Output);
    TFileProgress shown;
    const TUnitQueue::TConsumer progress = shown.Consumer();
    TAgain again = agNo;
    for (bool first = true; item->Prepared == stepGoOn; first = false) {
      const int32_t result = run.Try(*item, first && item->Queued, again, progress);
      run.Flying(*item, false);
      again = run.Finish(*item, result);
      // What the files behind left is named once this file has shown what
      // it had to show, also after a try run again without asking.
      if (again != agSilent) ReportLeftBehind();
      if (again == agNo) break;
      shown.NextTry(again);
      if (again == agSilent) {
        run.Flying(*item, true);
        continue;
      }
      run.PrepareAgain(*item);
    }
    // An output set aside that its file, skipped now, did not take again.
    DropLater(item->Output);
    ReportLeftBehind();
    return run.EndTurn(*item);
  }

  // Stops the files in flight behind the one being taken, once their work
  // has ended. Their outputs go; those that could not be removed are named
  // in one message (ReportLeftBehind) once the file being taken has shown
  // what it has to show, so that messages keep the files' order. Then
  // stop(item) notes that the item is no longer in flight and puts it back
  // to before its preparation, true when it had work (whose output took
  // room). With again they move to the front of the dropped ones, to be
  // prepared again before the files not yet considered, and their outputs
  // are set aside (TOutputFile::SetAside) for them to take again: a file
  // prepared again leaves nothing more behind than one prepared once. True
  // when any of them had work.
  template <typename TStop>
  bool StopLater(bool again, const TStop& stop) {
    EndWork();
    bool working = false;
    for (auto& item : items_) {
      DropLater(item->Output, again);
      if (stop(*item)) working = true;
    }
    if (again)
      dropped_.insert(dropped_.begin(), std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return working;
  }
  // Names what the outputs dropped (StopLater, DropLater) left, once the
  // file being taken has shown what it had to show.
  void ReportLeftBehind() { ::ReportLeftBehind(std::exchange(left_, {}), std::exchange(displaced_, {})); }
  // The end of the run: the work of the files in flight ends, they and the
  // dropped ones go, and the outputs that could not be removed are named.
  void End() {
    EndWork();
    if constexpr (requires(TItem& item) { item.Output; })
      for (const auto* files : {&items_, &dropped_})
        for (const auto& item : *files) DropLater(item->Output);
    items_.clear();
    dropped_.clear();
    targets_.clear();
    bytes_ = 0;
    ReportLeftBehind();
  }

  // The hidden files of earlier runs output met, not named yet, are named.
  void ReportLeftovers(const TOutputFile& output) { ::ReportLeftovers(output.Leftovers, reported_); }
  // Drops output: empty, or the text that names the hidden file it left
  // (LeftBehindText), which then counts as named.
  std::string Drop(TOutputFile& output) {
    if (output.Discard()) return {};
    Left(output);
    return LeftBehindText(output);
  }
  // Drops output (aside: sets it aside); what it left is named by the next
  // ReportLeftBehind.
  void DropLater(TOutputFile& output, bool aside = false) {
    if (aside ? output.SetAside() : output.Discard()) return;
    Left(output);
    if (output.DisplacedFrom().empty()) left_.push_back(output.LeftBehind());
    else displaced_.push_back(LeftBehindText(output));
  }
  // Whether a hidden file of this run stayed behind: the run then ends as
  // one with errors.
  bool LeftAny() const { return leftAny_; }

private:
  static TAheadStep NextAheadStep(const std::deque<std::unique_ptr<TItem>>& dropped, const auto* next, bool broken,
                                  bool inFlight, const auto& hasRoom) {
    const TItem* again = dropped.empty() ? nullptr : dropped.front().get();
    if (!again && (!next || broken)) return inFlight ? TAheadStep::Take : TAheadStep::End;
    if (inFlight && ((again && again->WaitsTurn) || !hasRoom(again ? *again->Entry : *next))) return TAheadStep::Take;
    return TAheadStep::Prepare;
  }
  // output left a hidden file, named now or soon.
  void Left(const TOutputFile& output) {
    reported_.insert(output.LeftBehindName());
    leftAny_ = true;
  }

  std::deque<std::unique_ptr<TItem>> items_;
  std::deque<std::unique_ptr<TItem>> dropped_;
  std::unique_ptr<TUnitQueue> queue_;
  std::set<std::string> targets_;
  int64_t bytes_ = 0;
  std::set<THiddenName> reported_;  // hidden files named already
  std::vector<std::string> left_;   // hidden files left, not named yet
  std::vector<std::string> displaced_;  // what could not get its name back, not told yet
  bool leftAny_ = false;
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
