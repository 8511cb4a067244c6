// The emulator's program entry.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Corvane Dravik Emulator");
  QLabel placeholder("The front panel is not there yet.");
  placeholder.show();
  return app.exec();
}
