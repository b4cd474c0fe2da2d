// A sync that lasts, as on a busy disk, with the user pressing Cancel while
// it goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "dialogs/UserInterface.h"
#include "platform/Files.h"

// While it stands, the first sync of the outputs (TFileCall::Sync) lasts
// until a question is asked, longest at most (should no question come, the
// test does not hang), and the user presses Cancel as soon as that sync has
// begun. Everything else goes to ui, which it stands in front of.
class THeldSync final : public TUserInterface {
public:
  explicit THeldSync(TUserInterface& ui, std::chrono::milliseconds longest = std::chrono::seconds(5))
      : ui_(ui), previous_(SetUserInterface(this)), longest_(longest) {
    SetFileFaultHook([this](TFileCall call, const std::string&) {
      if (call == TFileCall::Sync && !held_.exchange(true)) Hold();
      return 0;
    });
  }
  ~THeldSync() override {
    SetFileFaultHook(nullptr);
    SetUserInterface(previous_);
  }
  THeldSync(const THeldSync&) = delete;
  THeldSync& operator=(const THeldSync&) = delete;

  // Whether a question was asked while the sync went on.
  bool AskedWhileSyncing() const { return askedWhileSyncing_; }

  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override {
    if (syncing_) {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = true;
      changed_.notify_all();
    }
    return ui_.MessageDialog(text, buttons, kind);
  }
  void ProcessMessages() override {
    if (syncing_ && !pressed_) {
      pressed_ = true;
      CancelRequested = true;
    }
    ui_.ProcessMessages();
  }
  void ProgressShow(const std::string& heading) override { ui_.ProgressShow(heading); }
  void ProgressCaption(const std::string& text) override { ui_.ProgressCaption(text); }
  void ProgressHeading(const std::string& text) override { ui_.ProgressHeading(text); }
  void ProgressBar(int position) override { ui_.ProgressBar(position); }
  void ProgressClose() override { ui_.ProgressClose(); }
  bool FileDialog(TFileDialog& dialog) override { return ui_.FileDialog(dialog); }
  void InfoText(const std::string& text, int tag) override { ui_.InfoText(text, tag); }

private:
  // On the thread that syncs.
  void Hold() {
    syncing_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    askedWhileSyncing_ = changed_.wait_for(lock, longest_, [this] { return asked_; });
    syncing_ = false;
  }

  TUserInterface& ui_;
  TUserInterface* previous_;
  const std::chrono::milliseconds longest_;
  std::atomic<bool> held_{false}, syncing_{false}, askedWhileSyncing_{false};
  bool pressed_ = false;  // the owner's
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
};
