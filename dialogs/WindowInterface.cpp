#include "dialogs/WindowInterface.h"

#include "dialogs/Dlg.h"
#include "dialogs/FileDialog.h"
#include "dialogs/Info.h"
#include "dialogs/Prog.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowPlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

TWindowInterface WindowInterface;

// Qt's form of a filter: the description, then the patterns in parentheses.
// The dialog shows the description alone and reports it as the chosen filter.
struct TQtFilters {
  QStringList Full;
  QStringList Shown;
};

TQtFilters QtFilters(const std::string& filter) {
  TQtFilters filters;
  for (const TFilterEntry& entry : ParseFileFilter(filter)) {
    QStringList patterns;
    for (const std::string& p : entry.Patterns) patterns << ToQ(p);
    filters.Full << ToQ(entry.Description) + " (" + patterns.join(' ') + ")";
    filters.Shown << ToQ(entry.Description);
  }
  return filters;
}

int ChosenFilterIndex(const TQtFilters& filters, const QString& chosen) {
  for (qsizetype i = 0; i < filters.Full.size(); ++i)
    if (chosen == filters.Full[i] || chosen == filters.Shown[i]) return static_cast<int>(i) + 1;
  return 1;
}

// A folder dialog's caption is an instruction ("... or cancel if files should
// stay in their original folders") longer than a title bar shows: it stands
// above the folders as well, and the dialog is made wide enough for it.
void ShowCaptionInside(QFileDialog& dialog) {
  auto* label = new QLabel(&dialog);
  label->setObjectName("Caption");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(dialog.windowTitle());
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    // Everything moves down one row, stretch factors with it.
    struct TCell {
      QLayoutItem* Item;
      int Row, Column, Rows, Columns;
    };
    std::vector<TCell> cells;
    while (grid->count() > 0) {
      TCell c{nullptr, 0, 0, 1, 1};
      grid->getItemPosition(0, &c.Row, &c.Column, &c.Rows, &c.Columns);
      c.Item = grid->takeAt(0);
      cells.push_back(c);
    }
    for (int row = grid->rowCount() - 1; row >= 0; --row) grid->setRowStretch(row + 1, grid->rowStretch(row));
    grid->setRowStretch(0, 0);
    for (const TCell& c : cells) grid->addItem(c.Item, c.Row + 1, c.Column, c.Rows, c.Columns);
    grid->addWidget(label, 0, 0, 1, std::max(1, grid->columnCount()));
  } else if (dialog.layout()) {
    dialog.layout()->addWidget(label);
  }
  int width = TitleWidth(dialog) + 20;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    width = std::min(width, screen->availableGeometry().width());
  dialog.resize(std::max({width, dialog.width(), dialog.sizeHint().width()}),
                std::max(dialog.height(), dialog.sizeHint().height()));
}

// Roomy enough that the name, size, type and date columns show in full.
void SizeFileDialog(QFileDialog& dialog) {
  QWidget* main = MainWindow();
  QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  // A dialog's frame is not known before it is shown; the main window's is alike.
  const QSize frame = main ? main->frameGeometry().size() - main->size() : QSize();
  const QSize mainSize = main ? main->frameGeometry().size() : work.size();
  const TWindowRect size = FileDialogSize(mainSize.width(), mainSize.height(),
                                          {work.x(), work.y(), work.width(), work.height()});
  dialog.resize(size.Width - frame.width(), size.Height - frame.height());
  // The name column takes what the others leave.
  if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
}

// An open dialog takes a typed name as its filter completes it ("arch3" is
// "arch3.zlka" under the archives' filter), or as typed where only that
// exists (TFileDialog::ChosenName). Qt's check of existing files would look
// for the name as typed, so the dialog takes any name and looks for the
// chosen one itself.
class TCompletingFileDialog final : public QFileDialog {
public:
  TCompletingFileDialog(const TFileDialog& dialog, const TQtFilters& filters) : Dialog(dialog), Filters(filters) {
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
  }

  // The name chosen in an open dialog, as typed or picked.
  QString Chosen;

  void accept() override {
    if (Dialog.Kind != fdOpen) {
      QFileDialog::accept();
      return;
    }
    QStringList chosen = selectedFiles();
    // Qt may count the folder shown as chosen beside a name typed quickly
    // (its completion of the letters typed so far); the user cannot choose it.
    if (chosen.size() > 1) chosen.removeAll(directory().absolutePath());
    if (chosen.size() != 1) return;
    std::string name = FromQ(chosen.front());
    if (!QFileInfo(chosen.front()).isDir()) name = Dialog.ChosenName(name, ChosenFilterIndex(Filters, selectedNameFilter()));
    const QFileInfo completed(ToQ(name));
    if (completed.isDir()) {  // entered, as Qt does
      setDirectory(completed.absoluteFilePath());
      if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->clear();
      return;
    }
    if (!completed.exists()) {
      ShowMessageDialog("File " + name + " not found. Please verify the correct file name was given.", mbOK, mkCaution);
      return;
    }
    Chosen = chosen.front();
    QDialog::accept();
  }

private:
  const TFileDialog& Dialog;
  const TQtFilters& Filters;
};

// Qt's file dialogs keep a history (the folders last visited, the places
// chosen) in Qt's own settings file in the user's configuration folder. The
// program keeps no state but its own settings file, so Qt's settings are
// pointed at /dev/null: no folder, so nothing is read there and nothing can
// be written.
void KeepQtSettingsOut() {
  static const bool done = [] {
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    return true;
  }();
  (void)done;
}

}  // namespace

int32_t TWindowInterface::MessageDialog(const std::string& text, int32_t buttons, int32_t kind) {
  // What the operation has come to stands in the progress window while the
  // question waits.
  if (Form8 && Form8->isVisible()) Form8->ShowLatest();
  // A question asked while the dialog is up (from an event it let run) gets a
  // dialog of its own rather than rearranging the one on screen.
  std::unique_ptr<TForm7> extra;
  TForm7* form = Form7;
  if (!form || form->isVisible()) {
    extra = std::make_unique<TForm7>();
    form = extra.get();
  }
  return form->Execute(text, buttons, kind);
}

void TWindowInterface::ProgressShow(const std::string& heading) {
  if (!Form8) Form8 = new TForm8;
  Form8->Start(heading);
  // The window just shown is handed to the window system at once.
  EventsDue_ = true;
}

void TWindowInterface::ProgressCaption(const std::string& text) {
  if (Form8) Form8->SetCaption(text);
}

void TWindowInterface::ProgressHeading(const std::string& text) {
  if (Form8) Form8->SetHeading(text);
}

void TWindowInterface::ProgressBar(int position) {
  if (Form8) Form8->SetBar(position);
}

void TWindowInterface::ProgressClose() {
  if (Form8) Form8->Finish();
}

void TWindowInterface::ProcessMessages() {
  const int64_t now = ProgressClockNow();
  const int64_t age = now - EventsAt_;
  if (!EventsDue_ && age >= 0 && age < WindowEventsInterval) {
    QCoreApplication::sendPostedEvents();
    return;
  }
  EventsDue_ = false;
  EventsAt_ = now;
  QCoreApplication::processEvents();
}

bool TWindowInterface::FileDialog(TFileDialog& dialog) {
  KeepQtSettingsOut();
  // Qt's own dialog, so that the chosen filter is known.
  TQtFilters filters;
  TCompletingFileDialog qt(dialog, filters);
  qt.setOption(QFileDialog::DontUseNativeDialog);
  qt.setWindowTitle(ToQ(dialog.Title));
  // A proposed name with a folder opens in that folder, else in InitialDir.
  const QFileInfo proposed(ToQ(dialog.FileName));
  if (dialog.FileName.find('/') != std::string::npos && proposed.absoluteDir().exists())
    qt.setDirectory(proposed.absolutePath());
  else if (!dialog.InitialDir.empty())
    qt.setDirectory(ToQ(dialog.InitialDir));

  SizeFileDialog(qt);
  if (dialog.Kind == fdFolder) {
    qt.setFileMode(QFileDialog::Directory);
    qt.setOption(QFileDialog::ShowDirsOnly);
    if (!dialog.FileName.empty()) qt.setDirectory(ToQ(dialog.FileName));
    ShowCaptionInside(qt);
  } else {
    if (dialog.Kind == fdSave) qt.setAcceptMode(QFileDialog::AcceptSave);
    // The callers ask their own overwrite question.
    qt.setOption(QFileDialog::DontConfirmOverwrite);
    qt.setOption(QFileDialog::HideNameFilterDetails);
    filters = QtFilters(dialog.Filter);
    if (!filters.Full.isEmpty()) {
      qt.setNameFilters(filters.Full);
      qt.selectNameFilter(filters.Full.value(std::max(0, dialog.FilterIndex - 1), filters.Full.front()));
    }
    if (!dialog.FileName.empty()) qt.selectFile(proposed.fileName());
  }
  CentreOnMainWindow(&qt);
  if (RunModal(qt) != QDialog::Accepted || qt.selectedFiles().isEmpty()) return false;
  dialog.FileName = FromQ(qt.Chosen.isEmpty() ? qt.selectedFiles().front() : qt.Chosen);
  if (!filters.Full.isEmpty()) dialog.FilterIndex = ChosenFilterIndex(filters, qt.selectedNameFilter());
  return true;
}

void TWindowInterface::InfoText(const std::string& text, int tag) {
  if (!Form4) Form4 = new TForm4;
  Form4->Tag = tag;
  Form4->ShowText(text);
}

void CreateCommonDialogs() {
  if (!Form4) Form4 = new TForm4;
  if (!Form7) Form7 = new TForm7;
  if (!Form8) Form8 = new TForm8;
  SetUserInterface(&WindowInterface);
}

void DestroyCommonDialogs() {
  if (&UserInterface() == &WindowInterface) SetUserInterface(nullptr);
  delete Form4;
  delete Form7;
  delete Form8;
  Form4 = nullptr;
  Form7 = nullptr;
  Form8 = nullptr;
}
