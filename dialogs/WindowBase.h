// What every window shares: the application object, the main window that
// dialogs centre on, UTF-8 text at the widgets, hints, and the modal loop that
// tests can drive.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QApplication;
class QCloseEvent;
class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

// Our strings are UTF-8 with CR LF line breaks; widgets hold QString with '\n'.
QString ToQ(const std::string& text);
std::string FromQ(const QString& text);
QString ToQText(const std::string& text);     // CR LF and CR become '\n'
// A name or path from outside as a list row, a read-only field or a title
// shows it: with the escapes of VisibleText (dialogs/UserInterface.h).
QString ToQName(const std::string& name);
std::string FromQText(const QString& text);  // '\n' becomes CR LF
// Bytes of Text in UTF-8, counted without making a copy of it (key limits
// count bytes).
size_t Utf8Length(QStringView Text);
// Makes an edit a key edit: at most MaxKeyTextLength characters, the text
// hidden as "*" (echo mode Password) until the window shows it.
void MakeKeyEdit(QLineEdit* edit);
// Makes a key edit refuse any change that would take its text past
// MaxKeyTextLength bytes, so the field stays as it was without our keeping an
// older copy of the key to put back.
void LimitKeyLength(QLineEdit* edit);
// Overwrites the characters of a text the program alone holds, then empties
// it. A text shared with a widget (what text() returns) is only emptied: the
// widget's own copy is out of the program's reach.
void WipeQString(QString& s);
// Takes a key edit's text into CurrentKeyText as UTF-8 (wiped instead when it
// does not fit), leaving no byte copy of the key behind.
void TakeKeyEditText(const QLineEdit* edit);
// The key window's status line for the key typed in edit so far.
std::string EnteredKeyStatus(int32_t keyNumber, const QLineEdit* edit);

// True when windows can be seen: a display that the environment names
// accepts a connection (ChooseDisplay, platform/Display.h; decided once) and,
// once the application object exists, its platform started on it.
bool HaveDisplay();

// Creates the application object with the given title, on the platform
// ChooseDisplay picked: without a display that can be reached the offscreen
// platform, so the command line works on a server; a checked platform that
// cannot start after all ends there too, and HaveDisplay then says so. The Tab
// key follows the layout (FollowLayoutWithTabKey). Qt is handed a command line
// of programName alone: its own options (-platform, -plugin, -stylesheet ...)
// never reach it, and the program reads its parameters from its own argv.
std::unique_ptr<QApplication> CreateApplication(char* programName, const std::string& title);

// From now on the Tab key goes through the controls of every window row by
// row, left to right, as they lie when it is pressed (TabOrder,
// dialogs/WindowPlacement.h): windows that show and hide controls by mode need
// nothing of their own. Done once per application object.
void FollowLayoutWithTabKey();
// Orders the Tab chain of the window's visible controls by where they lie.
void OrderTabsByLayout(QWidget* window);
// Controls of window in the order the Tab key takes through them (TabOrder
// with the widgets that hold them as groups).
std::vector<QWidget*> InLayoutTabOrder(QWidget* window, const std::vector<QWidget*>& controls);

// Hints are tooltips that appear after `pause` ms and stay up to `hidePause` ms.
inline constexpr int DefaultHintPause = 400;
inline constexpr int DefaultHintHidePause = 600000;
void SetHintTiming(int pause = DefaultHintPause, int hidePause = DefaultHintHidePause);
int HintPause();
int HintHidePause();
void SetHint(QWidget* control, const std::string& hint);
// A tooltip that shows text as it stands, never as markup.
QString PlainToolTip(const QString& text);
std::string Hint(const QWidget* control);

// The window the dialogs centre on; without one they centre on the screen.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();
// Moves a window so that its frame is centred on the main window's frame,
// kept inside the screen.
void CentreOnMainWindow(QWidget* window);
// The work area of the screen that dialogs centre on (empty without a screen).
QRect DialogWorkArea();
// A dialog's border: a title bar with only a close box, no minimize or
// maximize buttons (window managers that keep to the hints draw no others).
void SetDialogBorder(QWidget* window);
// The width a window needs for its whole caption in the title bar: the
// caption in bold, with room for the window's icon and title-bar buttons.
int TitleWidth(const QWidget& window);
// Fixes a dialog laid out by its layout at the size the layout asks for,
// widened for its caption where that is wider.
void FitDialogToLayout(QWidget* dialog);
// A main window's first size and place on its screen by the program's or the
// self-decrypting program's rule (dialogs/WindowPlacement.h), with least as
// its least client size from then on.
enum class TMainWindowRule { Program, Stub };
void PlaceMainWindow(QWidget* window, QSize least, TMainWindowRule rule = TMainWindowRule::Program);
// Keeps a top-level window above the main window without the main window
// owning it.
void StayAboveMainWindow(QWidget* window);

// Rows of a list: the focused one (-1 for none), the selected ones in
// order, and choosing one row alone (shown, focused).
int FocusedRow(const QAbstractItemView* view);
std::vector<int> SelectedRows(const QAbstractItemView* view);
void SelectOnlyRow(QAbstractItemView* view, int row);
// Adds rows (ascending) to the view's selection in one step, each run of
// neighbouring rows as one range: row by row, the selection model's work
// grows with the square of the rows.
void SelectRows(QAbstractItemView* view, const std::vector<int>& rows);

// Labels and captions show outside text (file names) as it is: no markup, no
// mnemonic ampersands.
void SetPlainText(QLabel* label, const std::string& text);
void SetCaption(QAbstractButton* button, const std::string& caption);

// A close request goes to the form's FormCloseQuery handler, which may refuse
// it; the event is accepted or ignored accordingly. True when granted.
bool AskCloseQuery(QCloseEvent* event, const std::function<void(bool& CanClose)>& formCloseQuery);

// Runs a dialog modally. Every modal window goes through here so that a test
// can play the user (see TModalScript).
int RunModal(QDialog& dialog);

// While one exists, RunModal does not wait for a user: each modal window, as
// soon as its loop runs, is handed to the next queued driver, which clicks and
// types as the user would. A window still open when its driver returns is
// closed and counted in LeftOpen; a window without a driver is closed at once
// and counted in Unscripted.
class TModalScript {
public:
  using TDriver = std::function<void(QDialog&)>;
  TModalScript();
  ~TModalScript();
  TModalScript(const TModalScript&) = delete;
  TModalScript& operator=(const TModalScript&) = delete;

  void Then(TDriver driver);
  size_t Pending() const;
  int Shown = 0;
  int Unscripted = 0;
  int LeftOpen = 0;

private:
  friend int RunModal(QDialog& dialog);
  struct TQueue;
  std::unique_ptr<TQueue> Queue;
  TModalScript* Previous;
};
