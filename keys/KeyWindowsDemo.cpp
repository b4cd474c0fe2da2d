// Shows one key window over a stand-in main window, to look at it or to take
// a screenshot:
//   keys-demo WHAT [--grab FILE]
// WHAT: entry, open, verify, private, generator, generated, standalone, zoom.
// With --grab the screen is saved to FILE once the window is up, and the
// program ends.
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "keys/Decr.h"
#include "keys/KeySetup.h"
#include "keys/SelDirUnit_Key.h"
#include "keys/Zoom.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

// Fills a window a moment after it is up, the way a user would.
void Later(std::function<void()> step) { QTimer::singleShot(300, std::move(step)); }

// Mouse moves along a curve, enough for a whole key.
void MoveMouse(int moves) {
  uint32_t now = 100000;
  Form3->Generator = TKeyGenerator([&now] { return now += 97; });
  for (int i = 1; i <= moves && Generating; ++i) Form3->Panel1MouseMove((i * 37) % 256, (i * i * 11) % 256);
}

bool Show(const std::string& what) {
  if (what == "entry" || what == "open" || what == "verify" || what == "private") {
    const int32_t tag = what == "open" ? KeyTagOpenArchive : what == "verify" ? KeyTagVerify : KeyTagEncryptArchive;
    if (what == "verify") {
      Form6->Tag = KeyTagEncryptArchive;
      Form6->FormShow();
    }
    Later([what] {
      if (what == "private") {
        Form6->Edit1->setText(".");
        Form6->BitBtn1Click();
      }
      Form6->Edit1->setText("correct horse battery");
    });
    RequestKey(tag);
  } else if (what == "generator" || what == "generated") {
    Later([what] {
      Form3->CheckBox1->click();
      Form3->BitBtn6Click();
      MoveMouse(what == "generated" ? 100000 : 57);
    });
    RunKeyGenerator(false);
  } else if (what == "standalone") {
    Later([] {
      Form3->CheckBox1->click();
      Form3->BitBtn6Click();
      MoveMouse(100000);
    });
    RunKeyGenerator(true);
  } else if (what == "zoom") {
    (void)CurrentKeyText.Assign("7kQm2XbR9vTz4HcN8pWd3JsF6gYa5EuK2nLh9rBt4MxC7");
    ShowZoomKey();
  } else {
    std::fprintf(stderr, "unknown window: %s\n", what.c_str());
    QCoreApplication::exit(2);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto app = CreateApplication(argc, argv, "Quorvane 5");
  if (argc < 2) {
    std::fprintf(stderr, "usage: keys-demo WHAT [--grab FILE]\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::string grab = argc >= 4 && std::string(argv[2]) == "--grab" ? argv[3] : "";

  QLabel main("Quorvane 5 - main window stand-in");
  main.setTextFormat(Qt::PlainText);
  main.setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  main.setStyleSheet("QLabel { background: #56606b; color: white; padding: 12px; }");
  main.setWindowTitle(" Quorvane 5");
  main.setGeometry(40, 30, 860, 640);
  main.show();
  SetMainWindow(&main);
  CreateCommonDialogs();
  CreateKeyWindows();
  SetHintTiming();

  if (!grab.empty()) {
    QTimer::singleShot(1500, [grab] {
      QScreen* screen = QGuiApplication::primaryScreen();
      const bool saved = screen && screen->grabWindow(0).save(QString::fromStdString(grab));
      if (!saved) std::fprintf(stderr, "could not save %s\n", grab.c_str());
      QCoreApplication::exit(saved ? 0 : 1);
    });
  }
  QTimer::singleShot(0, [what, live = grab.empty()] {
    if (Show(what) && live) QCoreApplication::quit();
  });
  const int result = app->exec();
  DestroyKeyWindows();
  DestroyCommonDialogs();
  return result;
}
