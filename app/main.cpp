// Program entry. Until the main window exists this shows a placeholder.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane 5");
  QLabel window("Quorvane 5");
  window.setWindowTitle("Quorvane 5");
  window.setTextFormat(Qt::PlainText);
  window.resize(400, 200);
  window.show();
  return app.exec();
}
