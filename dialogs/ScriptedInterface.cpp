/*
 * Implements the test interface. The constructor installs it and keeps the previous interface,
 * which the destructor restores. Questions and file dialogs take answers from the front of their
 * queues. When a queue is empty, the call is counted in Unanswered and gets a neutral or
 * unattended answer, or a cancelled dialog. Each message, file dialog, info text and progress call
 * is recorded for the test to check.
 */
#include "dialogs/ScriptedInterface.h"

// SetUserInterface returns nullptr when the console interface was installed, so the destructor's
// call puts the console back.
TScriptedInterface::TScriptedInterface() : Previous(SetUserInterface(this)) {}

TScriptedInterface::~TScriptedInterface() { SetUserInterface(Previous); }

void TScriptedInterface::Answer(std::initializer_list<int32_t> buttons) {
  Answers.insert(Answers.end(), buttons.begin(), buttons.end());
}

void TScriptedInterface::ChooseFile(const std::string& name, int filterIndex) {
  FileAnswers.push_back({true, name, filterIndex});
}

void TScriptedInterface::CancelFile() { FileAnswers.push_back({false, {}, 1}); }

std::vector<std::string> TScriptedInterface::MessageTexts() const {
  std::vector<std::string> texts;
  for (const TShownMessage& m : Messages) texts.push_back(m.Text);
  return texts;
}

int32_t TScriptedInterface::MessageDialog(const std::string& text, int32_t buttons, int32_t kind) {
  int32_t answer;
  if (Answers.empty()) {
    ++Unanswered;
    // For example, mbYes | mbNo with nothing queued gets mbNo, the first button in NeutralAnswer's
    // order that is present.
    answer = Unattended ? UnattendedAnswer(buttons) : NeutralAnswer(buttons);
  } else {
    answer = Answers.front();
    Answers.pop_front();
  }
  // DefaultButton is the global as the caller set it; ShowMessageDialog clears it only after this
  // returns.
  Messages.push_back({text, buttons, kind, DefaultButton, answer});
  return answer;
}

void TScriptedInterface::ProgressShow(const std::string& heading) { Progress.push_back("show:" + heading); }
void TScriptedInterface::ProgressCaption(const std::string& text) { Progress.push_back("caption:" + text); }
void TScriptedInterface::ProgressHeading(const std::string& text) { Progress.push_back("heading:" + text); }
void TScriptedInterface::ProgressBar(int position) { Progress.push_back("bar:" + std::to_string(position)); }
void TScriptedInterface::ProgressClose() { Progress.push_back("close"); }

void TScriptedInterface::ProcessMessages() {
  ++Pumps;
  if (OnProcessMessages) OnProcessMessages();
}

bool TScriptedInterface::FileDialog(TFileDialog& dialog) {
  // The dialog is copied before any answer is written into it, so the record holds what the caller
  // passed.
  FileDialogs.push_back(dialog);
  if (ShowFileDialog) return ShowFileDialog(dialog);
  if (FileAnswers.empty()) {
    ++Unanswered;
    return false;
  }
  const TFileAnswer answer = FileAnswers.front();
  FileAnswers.pop_front();
  if (!answer.Chosen) return false;
  dialog.FileName = answer.FileName;
  dialog.FilterIndex = answer.FilterIndex;
  return true;
}

void TScriptedInterface::InfoText(const std::string& text, int tag) { InfoTexts.push_back({text, tag}); }
