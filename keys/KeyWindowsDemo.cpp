// Shows one key window over a stand-in main window, to look at it or to take
// a screenshot:
//   keys-demo WHAT [--grab FILE]
// WHAT: entry, open, verify, private, generator (half way through a key),
// standalone (a finished key on the "Save key" tab), zoom.
// With --grab the screen is saved to FILE once the window is up, and the
// program ends.
#include "dialogs/DemoShell.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "keys/Decr.h"
#include "keys/KeySetup.h"
#include "keys/SelDirUnit_Key.h"
#include "keys/Zoom.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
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

void Show(const std::string& what) {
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
  } else if (what == "generator") {
    Later([] {
      Form3->CheckBox1->click();
      Form3->BitBtn6Click();
      MoveMouse(57);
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
  }
}

}  // namespace

int main(int argc, char** argv) {
  return RunDemo(
      argc, argv, "keys-demo WHAT [--grab FILE]",
      [] {
        CreateCommonDialogs();
        CreateKeyWindows();
      },
      [](const std::string& what, bool) {
        Show(what);
        return false;  // every key window is modal
      },
      [] {
        DestroyKeyWindows();
        DestroyCommonDialogs();
      });
}
