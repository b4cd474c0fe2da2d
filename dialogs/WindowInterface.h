// The user interface of the windowed program: questions in the message
// dialog, progress in the progress window, file dialogs as Qt dialogs, long
// texts in the information window.
#pragma once

#include "dialogs/UserInterface.h"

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
};

// Creates the information window, the message dialog and the progress window
// (each once; Form4, Form7, Form8) and installs the window interface.
void CreateCommonDialogs();
// Uninstalls the window interface and deletes the three windows.
void DestroyCommonDialogs();
