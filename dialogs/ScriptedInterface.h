// A user interface for tests: answers questions and file dialogs from queues
// and records everything the code showed. Creating one installs it; destroying
// it puts back the interface that was installed before.
#pragma once

#include "dialogs/FileDialog.h"
#include "dialogs/UserInterface.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct TShownMessage {
  std::string Text;
  int32_t Buttons = 0;
  int32_t Kind = 0;
  int32_t DefaultButton = 0;  // the focus the caller asked for
  int32_t Answer = 0;
};

struct TFileAnswer {
  bool Chosen = true;
  std::string FileName;
  int FilterIndex = 1;
};

struct TShownInfo {
  std::string Text;
  int Tag = 0;
};

class TScriptedInterface : public TUserInterface {
public:
  TScriptedInterface();
  ~TScriptedInterface() override;
  TScriptedInterface(const TScriptedInterface&) = delete;
  TScriptedInterface& operator=(const TScriptedInterface&) = delete;

  // Queues the next answers of ShowMessageDialog. An unscripted question gets
  // the answer that changes nothing (with Unattended set: the answer a run
  // without a display takes) and is counted in Unanswered.
  void Answer(std::initializer_list<int32_t> buttons);
  // Queues the next file dialog's result; CancelFile queues a cancelled one.
  void ChooseFile(const std::string& name, int filterIndex = 1);
  void CancelFile();

  std::deque<int32_t> Answers;
  std::deque<TFileAnswer> FileAnswers;
  // When set, file dialogs are shown by it (a test's real dialog) rather than
  // answered from FileAnswers.
  std::function<bool(TFileDialog&)> ShowFileDialog;
  int Unanswered = 0;
  bool Unattended = false;

  std::vector<TShownMessage> Messages;
  std::vector<TFileDialog> FileDialogs;  // each dialog as it was when run
  std::vector<TShownInfo> InfoTexts;
  // Progress calls as "show:...", "caption:...", "heading:...", "bar:N", "close".
  std::vector<std::string> Progress;
  int Pumps = 0;
  // Runs at every ProcessMessages, where a test plays the user (a Cancel click).
  std::function<void()> OnProcessMessages;

  // Texts of the shown messages, for a compact comparison.
  std::vector<std::string> MessageTexts() const;

  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override;
  void ProgressShow(const std::string& heading) override;
  void ProgressCaption(const std::string& text) override;
  void ProgressHeading(const std::string& text) override;
  void ProgressBar(int position) override;
  void ProgressClose() override;
  void ProcessMessages() override;
  bool FileDialog(TFileDialog& dialog) override;
  void InfoText(const std::string& text, int tag) override;

private:
  TUserInterface* Previous;
};
