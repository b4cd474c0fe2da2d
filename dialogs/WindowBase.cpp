#include "dialogs/WindowBase.h"

#include "dialogs/QtPlugins.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowPlacement.h"

#include "engine/SecretWipe.h"
#include "keys/KeyGenerator.h"
#include "keys/KeySetup.h"
#include "platform/Display.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QValidator>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>

namespace {

QPointer<QWidget> TheMainWindow;
TModalScript* ActiveScript = nullptr;
int CurrentHintPause = DefaultHintPause;
int CurrentHintHidePause = DefaultHintHidePause;

class THintStyle final : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return CurrentHintPause;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

QString ToQName(const std::string& name) { return ToQ(VisibleText(name)); }

QString ToQText(const std::string& text) {
  QString q = ToQ(text);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  q.replace(QChar('\r'), QChar('\n'));
  return q;
}

std::string FromQText(const QString& text) {
  QString q = text;
  q.replace(QChar::ParagraphSeparator, QChar('\n'));
  q.replace(QChar::LineSeparator, QChar('\n'));
  q.replace(QChar('\n'), QStringLiteral("\r\n"));
  return FromQ(q);
}

namespace {

// Probed once, before the application object exists, and kept: the platform
// Qt starts on and the windowed-or-headless decision must agree.
TDisplayChoice& TheDisplay() {
  static TDisplayChoice choice = ChooseDisplay();
  return choice;
}

}  // namespace

bool HaveDisplay() { return TheDisplay().Windowed; }

std::unique_ptr<QApplication> CreateApplication(char* programName, const std::string& title) {
  // Qt keeps these for the application's life.
  static char noName[] = "";
  static char* qtArgv[2] = {};
  static int qtArgc = 1;
  qtArgv[0] = programName ? programName : noName;
  qtArgc = 1;
  TDisplayChoice& display = TheDisplay();
  std::unique_ptr<QApplication> app;
  {
    const TEnvironmentFor platform("QT_QPA_PLATFORM", display.Platform.c_str());
    app = CreateApplicationWithOwnPlugins(qtArgc, qtArgv);
  }
  // A checked display whose platform still could not start left Qt on the
  // offscreen platform: the run is headless after all.
  if (!StartedAsChosen(display, FromQ(QGuiApplication::platformName()))) display.Windowed = false;
  QApplication::setApplicationName(ToQ(title));
  FollowLayoutWithTabKey();
  return app;
}

namespace {

// Sees every Tab before the control that has the focus does, and lays the
// chain out again just before Qt follows it.
class TTabKeyFilter final : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      OrderTabsByLayout(static_cast<QWidget*>(receiver)->window());
    return false;
  }
};

}  // namespace

void FollowLayoutWithTabKey() {
  static QPointer<QObject> filter;
  if (filter) return;
  filter = new TTabKeyFilter(qApp);
  qApp->installEventFilter(filter);
}

std::vector<QWidget*> InLayoutTabOrder(QWidget* window, const std::vector<QWidget*>& controls) {
  // Every widget between a control and its window is a group of its own.
  std::map<const QWidget*, int> groups;
  std::vector<TTabStop> stops;
  for (QWidget* w : controls) {
    TTabStop stop;
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    stop.Place = {at.x(), at.y(), w->width(), w->height()};
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
      stop.Groups.insert(stop.Groups.begin(), groups.emplace(p, int(groups.size())).first->second);
    stops.push_back(std::move(stop));
  }
  std::vector<QWidget*> ordered;
  for (size_t i : TabOrder(stops)) ordered.push_back(controls[i]);
  return ordered;
}

void OrderTabsByLayout(QWidget* window) {
  // The controls Qt would stop at: a control with a focus proxy passes the
  // focus on, so only the proxy counts.
  std::vector<QWidget*> stops;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled() || w->focusProxy()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) stops.push_back(w);
  }
  const std::vector<QWidget*> order = InLayoutTabOrder(window, stops);
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void SetHintTiming(int pause, int hidePause) {
  CurrentHintPause = pause;
  CurrentHintHidePause = hidePause;
  if (!dynamic_cast<THintStyle*>(QApplication::style())) QApplication::setStyle(new THintStyle);
  for (QWidget* w : QApplication::allWidgets())
    if (!w->toolTip().isEmpty()) w->setToolTipDuration(hidePause);
}

int HintPause() { return CurrentHintPause; }
int HintHidePause() { return CurrentHintHidePause; }

QString PlainToolTip(const QString& text) {
  // A tooltip that looks like markup would be rendered as such: such a text
  // goes as markup that shows it, spaces kept, lines wrapped where too wide.
  if (!Qt::mightBeRichText(text)) return text;
  return "<p style='white-space:pre-wrap'>" + text.toHtmlEscaped() + "</p>";
}

void SetHint(QWidget* control, const std::string& hint) {
  control->setToolTip(PlainToolTip(ToQ(hint)));
  control->setToolTipDuration(CurrentHintHidePause);
  control->setProperty("quorvaneHint", ToQ(hint));
}

std::string Hint(const QWidget* control) {
  const QVariant hint = control->property("quorvaneHint");
  return hint.isValid() ? FromQ(hint.toString()) : FromQ(control->toolTip());
}

void SetMainWindow(QWidget* window) { TheMainWindow = window; }

QWidget* MainWindow() { return TheMainWindow.data(); }

namespace {

// The main window's frame; without one the primary screen's work area.
QRect MainFrame() {
  if (TheMainWindow) return TheMainWindow->frameGeometry();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

QRect DialogWorkArea() {
  QScreen* screen = QGuiApplication::screenAt(MainFrame().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void CentreOnMainWindow(QWidget* window) {
  const QRect main = MainFrame();
  QSize size = window->frameGeometry().size();
  // Until a window has been shown its frame is unknown: the main window's,
  // from the same window manager, stands in, so that the first show is placed
  // by the size the window has on the screen, as the later ones are.
  if (TheMainWindow && TheMainWindow != window && !window->isVisible() && size == window->size())
    size += TheMainWindow->frameGeometry().size() - TheMainWindow->size();
  int left = main.left() + (main.width() - size.width()) / 2;
  int top = main.top() + (main.height() - size.height()) / 2;
  // A dialog wider than the main window still starts on the screen.
  if (const QRect area = DialogWorkArea(); !area.isEmpty()) {
    left = std::max(area.left(), std::min(left, area.right() + 1 - size.width()));
    top = std::max(area.top(), std::min(top, area.bottom() + 1 - size.height()));
  }
  window->move(left, top);
}

void SetDialogBorder(QWidget* window) {
  window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

int TitleWidth(const QWidget& window) {
  QFont font = window.font();
  font.setBold(true);
  // Some window managers draw an icon and three buttons beside the caption
  // whatever the window asks for.
  return QFontMetrics(font).horizontalAdvance(window.windowTitle().trimmed()) + 140;
}

void FitDialogToLayout(QWidget* dialog) {
  if (QLayout* layout = dialog->layout()) layout->activate();
  const QSize needed = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
  dialog->setFixedSize(std::max(needed.width(), TitleWidth(*dialog)), needed.height());
}

void PlaceMainWindow(QWidget* window, QSize least, TMainWindowRule rule) {
  window->setMinimumSize(least);
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  // The rule sizes the whole window; the frame is known once the window
  // manager has put one around it.
  const QSize frame = window->frameGeometry().size() - window->size();
  const TWindowRect area = {work.x(), work.y(), work.width(), work.height()};
  const int leastWidth = least.width() + frame.width(), leastHeight = least.height() + frame.height();
  const TWindowRect place = rule == TMainWindowRule::Stub
                                ? StubMainWindowPlacement(area, leastWidth, leastHeight)
                                : MainWindowPlacement(area, screen->geometry().width(), leastWidth, leastHeight);
  window->resize(place.Width - frame.width(), place.Height - frame.height());
  window->move(place.Left, place.Top);
}

void StayAboveMainWindow(QWidget* window) {
  if (!TheMainWindow || TheMainWindow == window || !window->isWindow()) return;
  window->winId();
  TheMainWindow->winId();
  if (window->windowHandle() && TheMainWindow->windowHandle())
    window->windowHandle()->setTransientParent(TheMainWindow->windowHandle());
}

int FocusedRow(const QAbstractItemView* view) {
  const QModelIndex current = view->currentIndex();
  return current.isValid() ? current.row() : -1;
}

std::vector<int> SelectedRows(const QAbstractItemView* view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void SelectRows(QAbstractItemView* view, const std::vector<int>& rows) {
  const QAbstractItemModel* model = view->model();
  const int count = model->rowCount();
  QItemSelection selection;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    const int first = rows[i], last = std::min(rows[j], count - 1);
    if (first >= 0 && first <= last) selection.select(model->index(first, 0), model->index(last, 0));
    i = j + 1;
  }
  if (!selection.isEmpty())
    view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SelectOnlyRow(QAbstractItemView* view, int row) {
  if (row < 0 || row >= view->model()->rowCount()) return;
  const QModelIndex at = view->model()->index(row, 0);
  view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(at);
}

void SetPlainText(QLabel* label, const std::string& text) {
  label->setTextFormat(Qt::PlainText);
  label->setText(ToQText(text));
}

void SetCaption(QAbstractButton* button, const std::string& caption) {
  button->setText(ToQ(caption).replace(QChar('&'), QStringLiteral("&&")));
}

bool AskCloseQuery(QCloseEvent* event, const std::function<void(bool& CanClose)>& formCloseQuery) {
  bool canClose = true;
  formCloseQuery(canClose);
  event->setAccepted(canClose);
  return canClose;
}

struct TModalScript::TQueue {
  std::deque<TDriver> Drivers;
};

TModalScript::TModalScript() : Queue(std::make_unique<TQueue>()), Previous(ActiveScript) { ActiveScript = this; }

TModalScript::~TModalScript() { ActiveScript = Previous; }

void TModalScript::Then(TDriver driver) { Queue->Drivers.push_back(std::move(driver)); }

size_t TModalScript::Pending() const { return Queue->Drivers.size(); }

int RunModal(QDialog& dialog) {
  StayAboveMainWindow(&dialog);
  TModalScript* script = ActiveScript;
  if (!script) return dialog.exec();

  ++script->Shown;
  TModalScript::TDriver driver;
  if (!script->Queue->Drivers.empty()) {
    driver = std::move(script->Queue->Drivers.front());
    script->Queue->Drivers.pop_front();
  }
  QPointer<QDialog> target(&dialog);
  QTimer::singleShot(0, &dialog, [script, target, driver = std::move(driver)] {
    if (!target) return;
    if (!driver) {
      ++script->Unscripted;
    } else {
      driver(*target);
      if (!target || !target->isVisible()) return;
      ++script->LeftOpen;
    }
    target->done(QDialog::Rejected);
  });
  return dialog.exec();
}

size_t Utf8Length(QStringView Text) {
  size_t bytes = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (QChar::isHighSurrogate(c) && i + 1 < Text.size() && QChar::isLowSurrogate(Text[i + 1].unicode())) {
      bytes += 4;
      ++i;
    } else bytes += 3;  // a lone surrogate becomes U+FFFD
  }
  return bytes;
}

namespace {

class TKeyLengthValidator final : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return Utf8Length(input) > MaxKeyTextLength ? Invalid : Acceptable;
  }
};

}  // namespace

void MakeKeyEdit(QLineEdit* edit) {
  edit->setMaxLength(int(MaxKeyTextLength));
  edit->setEchoMode(QLineEdit::Password);
  // Styles draw their own bullet or circle; a key is shown as "*".
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

void LimitKeyLength(QLineEdit* edit) {
  edit->setValidator(new TKeyLengthValidator(edit));
}

void WipeQString(QString& s) {
  // Writing to a text that is shared (with a widget, say) would first copy it
  // and overwrite only the copy: only a text held here alone is overwritten.
  if (!s.isEmpty() && s.isDetached()) WipeBytes(s.data(), static_cast<size_t>(s.size()) * sizeof(QChar));
  s.clear();
}

namespace {
// Runs use with the edit's text as UTF-8 bytes, wiped afterwards.
template <class Use>
auto WithKeyBytes(const QLineEdit* edit, Use use) {
  QByteArray bytes = edit->text().toUtf8();
  struct TWipe {
    QByteArray& Bytes;
    ~TWipe() { Bytes.fill(0); }
  } wipe{bytes};
  return use(std::string_view(bytes.constData(), size_t(bytes.size())));
}
}  // namespace

void TakeKeyEditText(const QLineEdit* edit) {
  WithKeyBytes(edit, [](std::string_view key) {
    if (!CurrentKeyText.Assign(key)) CurrentKeyText.Wipe();
  });
}

std::string EnteredKeyStatus(int32_t keyNumber, const QLineEdit* edit) {
  return WithKeyBytes(edit, [&](std::string_view key) { return KeyStatusBits(keyNumber, key, "Entered"); });
}
