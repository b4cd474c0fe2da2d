// The program's questions and progress display as the code below the windows
// sees them. The windows install a TUserInterface at start-up; tests install a
// scripted one. Without any, questions are written to standard error and get
// their unattended answer (see ShowMessageDialog), and progress is not shown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct TFileDialog;  // dialogs/FileDialog.h

// Buttons of the message dialog; a button set is the sum of its bits.
constexpr int32_t mbOK = 1;
constexpr int32_t mbYes = 2;
constexpr int32_t mbNo = 4;
constexpr int32_t mbCancel = 8;
constexpr int32_t mbHelp = 16;
constexpr int32_t mbRetry = 32;
constexpr int32_t mbYesToAll = 64;
constexpr int32_t mbNoToAll = 128;
constexpr int32_t mbBreak = 256;
constexpr int32_t mbContinue = 512;
constexpr int32_t mbIgnore = 1024;

struct TDlgButton {
  int32_t Bit;
  const char* Name;
  const char* Caption;
};

// The buttons in the order they always appear, left to right.
extern const std::array<TDlgButton, 11> DlgButtonOrder;

// Kinds of message: caption and icon.
constexpr int32_t mkError = 1;
constexpr int32_t mkCaution = 2;
constexpr int32_t mkInformation = 3;
constexpr int32_t mkQuestion = 4;

// Message dialog state (unit Dlg).
extern int32_t LastButton;     // last answer; -1 after a confirmed break
extern int32_t DefaultButton;  // button to focus in the next call, 0 = first

// Progress window state (unit Prog).
extern bool CancelRequested;
extern bool ProgressCloseAllowed;
extern double ProgressScale;  // units per bar step (total / 500)
extern int64_t ProgressPos;   // units done so far

class TUserInterface {
public:
  virtual ~TUserInterface() = default;
  // Shows the message dialog modally and returns the pressed button's bit.
  virtual int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) = 0;
  // Progress window: heading already carries its "...".
  virtual void ProgressShow(const std::string& heading) = 0;
  virtual void ProgressCaption(const std::string& text) = 0;
  virtual void ProgressHeading(const std::string& text) = 0;
  virtual void ProgressBar(int position) = 0;  // 0..500
  virtual void ProgressClose() = 0;
  // Repaints and lets pending events run (where a click on Cancel arrives).
  virtual void ProcessMessages() = 0;
  // Runs an open, save or folder dialog; true with the choice in dialog.FileName
  // and dialog.FilterIndex, false when cancelled. Without windows: cancelled.
  virtual bool FileDialog(TFileDialog& dialog);
  // Shows a long text in the information window; tag is the window's mode.
  // Without windows the text goes to standard error.
  virtual void InfoText(const std::string& text, int tag);
};

// Installs ui (nullptr restores the console default), which writes each
// message to standard error followed by the answer taken, and, while
// standard error is a terminal, the progress as one line (heading,
// percentage, current item) rewritten in place at most every
// ConsoleProgressInterval; returns the previous one.
TUserInterface* SetUserInterface(TUserInterface* ui);
TUserInterface& UserInterface();

// The answer that changes nothing for a button set: Cancel, No, Break, OK,
// Continue, Ignore, in that order of preference, else the first other button
// of the set. Never Retry: repeating the step that failed would only bring the
// same question back; a set of Retry alone is answered as if closed (Cancel).
int32_t NeutralAnswer(int32_t buttons);
// The answer of the question being shown when nobody is there to give one:
// the unattended answer its caller named, else NeutralAnswer(buttons).
int32_t UnattendedAnswer(int32_t buttons);
// The caption of a button ("Yes to All"); "" for an unknown bit.
std::string ButtonCaption(int32_t button);

// Shows text (see VisibleText) in the message dialog, or on standard error
// without windows; the pressed button. unattended is the answer taken when
// nobody can answer (no display): 0 leaves the one that changes nothing
// (NeutralAnswer). A question about one file of a run over many names the
// answer that leaves that file out and goes on (skip it, Continue, Ignore),
// so that one problem file does not end the whole run; the file then counts
// as not processed, and the run as one with errors.
int32_t ShowMessageDialog(const std::string& text, int32_t buttons, int32_t kind, int32_t unattended = 0);
// A text from outside (a name, a path) as the program shows it, in messages,
// list rows and on standard error: the control characters it may bring in (a
// file name may hold a line break) become visible escapes ("\n", "\r",
// "\t", else "\xNN" per byte, also for C1 controls, the line and paragraph
// separators U+2028 and U+2029, the direction marks, embeddings, overrides
// and isolates U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069, and
// bytes that are no UTF-8), so no part of a name can pass for a line or a
// message of its own, or show the name backwards.
std::string VisibleText(const std::string& text);

// The characters of a UTF-8 text; on a terminal, the columns it takes.
size_t CountCharacters(const std::string& text);

constexpr int64_t ConsoleProgressInterval = 1000;  // milliseconds
// The console's progress line for a terminal width ("Encryption of
// files... 42%  /home/u/a.txt", the item shortened in its middle to fit).
std::string ConsoleProgressLine(const std::string& heading, int barPosition, const std::string& item, int width);

// The milliseconds progress displays time their drawing by (a steady
// clock); tests install their own (nullptr restores it). Returns the
// previous one.
using TProgressClock = std::function<int64_t()>;
TProgressClock SetProgressClock(TProgressClock clock);
int64_t ProgressClockNow();

void ShowProgress(const std::string& heading, int64_t total);
void SetProgressCaption(const std::string& text);
void SetProgressText2(const std::string& text);
void StepProgress(int64_t delta);
void UpdateProgress(int64_t position);
void CloseProgress();

// Resets the globals of the message dialog and progress units (tests).
void ResetUserInterfaceState();
