// The user interface of the windowed program: questions in the message
// dialog, progress in the progress window, file dialogs as Qt dialogs, long
// texts in the information window.
#pragma once

#include "dialogs/UserInterface.h"

#include <cstdint>

// A long operation over small files lets events run several times per file,
// and a pass of the event loop (a poll of the window system) costs more than
// a small file's work. The window system is heard at most this often while
// an operation runs; what the program posted itself is delivered at every
// step. Timed by ProgressClockNow (dialogs/UserInterface.h).
constexpr int64_t WindowEventsInterval = 10;  // milliseconds

class TWindowInterface final : public TUserInterface {
public:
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
  // When the event loop last ran from ProcessMessages; due regardless at
  // the first call and after a progress window was shown.
  int64_t EventsAt_ = 0;
  bool EventsDue_ = true;
};

// Creates the information window, the message dialog and the progress window
// (each once; Form4, Form7, Form8) and installs the window interface.
void CreateCommonDialogs();
// Uninstalls the window interface and deletes the three windows.
void DestroyCommonDialogs();
