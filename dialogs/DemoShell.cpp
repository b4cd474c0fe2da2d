/*
 * Runs a demo around one window. It creates the application, shows a plain label as the main
 * window that the message dialog measures and centres on, runs setup, and then calls show from
 * inside the event loop. With a grab file, a timer saves the screen and ends the loop. teardown
 * runs after the loop and before the main window is unregistered.
 */
#include "dialogs/DemoShell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "dialogs/WindowBase.h"

int RunDemo(int argc, char** argv, const char* usage, const std::function<void()>& setup,
            const std::function<bool(const std::string& what, bool live)>& show, const std::function<void()>& teardown) {
  auto app = CreateApplication(argv[0], "Quorvane 5");
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  const std::string what = argv[1];
  // The grab file is used only when argv[2] is exactly "--grab" and a file name follows; otherwise
  // the run is live.
  const std::string grab = argc >= 4 && std::string(argv[2]) == "--grab" ? argv[3] : "";

  QLabel main("Quorvane 5 - main window stand-in");
  main.setTextFormat(Qt::PlainText);
  main.setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  // Darker than the dialogs, so their edges show without a window manager.
  main.setStyleSheet("QLabel { background: #56606b; color: white; padding: 12px; }");
  main.setWindowTitle(" Quorvane 5");
  main.setGeometry(60, 40, 820, 600);
  main.show();
  SetMainWindow(&main);
  setup();
  SetHintTiming();

  if (!grab.empty()) {
    QTimer::singleShot(1000, [grab] {
      QScreen* screen = QGuiApplication::primaryScreen();
      const bool saved = screen && screen->grabWindow(0).save(QString::fromStdString(grab));
      if (!saved) std::fprintf(stderr, "could not save %s\n", grab.c_str());
      QCoreApplication::exit(saved ? 0 : 1);
    });
  }
  QTimer::singleShot(0, [&show, what, live = grab.empty()] {
    // A live show that returns false has already closed its window, so the program ends; in a grab
    // run the timer ends it instead.
    if (!show(what, live) && live) QCoreApplication::quit();
  });
  const int result = app->exec();
  teardown();
  SetMainWindow(nullptr);
  return result;
}
