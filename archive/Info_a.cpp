/*
 * Builds and shows the archive information window. The constructor places fixed-position labels, a
 * read-only path field, two read-only memos and a Close button. FormShow fills them from the texts
 * DescribeArchive derives from one TArchiveInfo, and Execute runs the window modally. The red
 * warning label appears only for an archive about to be deleted. Escape, the Close button and the
 * window's own reject all end the window through BitBtn1Click.
 */
#include "archive/Info_a.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "archive/ArchiveWindowParts.h"
#include "dialogs/KeyMatcher.h"
#include "dialogs/WindowBase.h"

TForm12* Form12 = nullptr;

namespace {

// Memos are read-only here. A scroll bar that is always on keeps the text area's width the same
// whether or not the text overflows the box.
QPlainTextEdit* NewMemo(QWidget* parent, const char* name, QRect place) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setGeometry(place);
  return memo;
}

}  // namespace

TForm12::TForm12(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setWindowTitle(" Information about the open archive");

  // Created hidden; FormShow alone decides whether it shows.
  StaticText14 = NewArchiveLabel(this, "StaticText14", "CAUTION - THIS ARCHIVE IS ABOUT TO BE DELETED!", QRect(16, 6, 560, 20));
  QFont bold = StaticText14->font();
  bold.setBold(true);
  StaticText14->setFont(bold);
  StaticText14->setStyleSheet("color: #c00000;");
  StaticText14->hide();
  StaticText1 = NewArchiveLabel(this, "StaticText1", "File of the open archive:", QRect(16, 28, 300, 20));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setReadOnly(true);
  Edit1->setGeometry(16, 50, 560, 26);

  // Value labels start at x 300, just right of the 280-wide captions that begin at 16 (ending at
  // 296). Their width of 276 ends them at 576, where the 560-wide fields starting at 16 also end.
  const int valueLeft = 300;
  StaticText12 = NewArchiveLabel(this, "StaticText12", "Archive type:", QRect(16, 86, 280, 20));
  StaticText13 = NewArchiveLabel(this, "StaticText13", "", QRect(valueLeft, 86, 276, 20));
  StaticText4 = NewArchiveLabel(this, "StaticText4", "Number of files forming the archive:", QRect(16, 108, 280, 20));
  StaticText5 = NewArchiveLabel(this, "StaticText5", "", QRect(valueLeft, 108, 276, 20));
  StaticText10 = NewArchiveLabel(this, "StaticText10", "Remaining files of the archive:", QRect(16, 132, 560, 20));
  Memo1 = NewMemo(this, "Memo1", QRect(16, 154, 560, 64));
  StaticText2 = NewArchiveLabel(this, "StaticText2", "Maximum size of archive file:", QRect(16, 226, 280, 20));
  StaticText3 = NewArchiveLabel(this, "StaticText3", "", QRect(valueLeft, 226, 276, 20));
  StaticText8 = NewArchiveLabel(this, "StaticText8", "Total size:", QRect(16, 248, 280, 20));
  StaticText9 = NewArchiveLabel(this, "StaticText9", "", QRect(valueLeft, 248, 276, 20));
  StaticText6 = NewArchiveLabel(this, "StaticText6", "Compression:", QRect(16, 270, 280, 20));
  StaticText7 = NewArchiveLabel(this, "StaticText7", "", QRect(valueLeft, 270, 276, 20));
  StaticText15 = NewArchiveLabel(this, "StaticText15", "Original locations saved:", QRect(16, 292, 280, 20));
  StaticText16 = NewArchiveLabel(this, "StaticText16", "", QRect(valueLeft, 292, 276, 20));
  StaticText11 = NewArchiveLabel(this, "StaticText11", "Comment:", QRect(16, 318, 280, 20));
  Memo2 = NewMemo(this, "Memo2", QRect(16, 340, 560, 90));

  BitBtn1 = new QPushButton(this);
  BitBtn1->setObjectName("BitBtn1");
  SetCaption(BitBtn1, " Close  [Esc]");
  BitBtn1->setGeometry(426, 440, 150, 32);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm12::BitBtn1Click);

  // Escape with any modifiers, on any of these widgets, closes the window. Setting Key to 0 marks
  // the stroke as used, so nothing else handles it.
  InstallKeyHandler({Edit1, Memo1, Memo2, BitBtn1}, [this](TKeyStroke& key) {
    if (KeyIs(key, Qt::Key_Escape, ssAny)) {
      key.Key = 0;
      BitBtn1Click();
    }
  });
}

// The warning is hidden again once the modal run returns, so a later showing for another command
// does not inherit it.
void TForm12::Execute(const TArchiveInfo& info) {
  FormShow(info);
  RunModal(*this);
  StaticText14->hide();
}

void TForm12::FormShow(const TArchiveInfo& info) {
  // Width is 2 * 16 + 560 = 592, for equal margins. Height is the button's bottom (440 + 32 = 472)
  // plus 7, giving 479. The size is fixed before centring, because centring needs the final size.
  setFixedSize(2 * Edit1->x() + Edit1->width(), BitBtn1->y() + BitBtn1->height() + 7);
  CentreOnMainWindow(this);
  const TArchiveInfoView view = DescribeArchive(info);
  StaticText14->setVisible(info.AboutToBeDeleted);
  Edit1->setText(ToQName(info.Path));
  // A long path then shows its beginning rather than its end.
  Edit1->setCursorPosition(0);
  Memo1->clear();
  Memo2->setPlainText(ToQText(info.Comment));
  setWindowTitle(ToQ(view.Caption));
  SetPlainText(StaticText1, view.FileLabel);
  SetPlainText(StaticText13, view.Type);
  SetPlainText(StaticText10, view.RemainingLabel);
  // The remaining-files caption, its list and the maximum volume size are enabled or disabled
  // together.
  for (QWidget* w : std::initializer_list<QWidget*>{StaticText10, Memo1, StaticText2, StaticText3})
    w->setEnabled(view.RemainingEnabled);
  QString lines;
  // Names are joined by newlines with none at the end: {"a.z01", "a.z02"} gives "a.z01\na.z02".
  for (const std::string& file : view.RemainingFiles) lines += (lines.isEmpty() ? "" : "\n") + ToQ(file);
  Memo1->setPlainText(lines);
  SetPlainText(StaticText5, view.VolumeCount);
  SetPlainText(StaticText3, view.MaxVolumeSize);
  SetPlainText(StaticText9, view.TotalSize);
  SetPlainText(StaticText7, view.Compression);
  SetPlainText(StaticText16, view.FullPaths);
  BitBtn1->setFocus();
}

void TForm12::BitBtn1Click() { done(QDialog::Accepted); }

// Closing the window by its frame or by Escape also goes through BitBtn1Click, so the window
// always ends as Accepted.
void TForm12::reject() { BitBtn1Click(); }
