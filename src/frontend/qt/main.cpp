// The emulator's program entry: the main window, the debugger window and
// the serial transfer window, created in this order; only the main window
// is shown, and closing it ends the program.
#include <QApplication>
#include <QScreen>

#include "debugger/qt/debug_form.h"
#include "frontend/qt/app_identity.h"
#include "frontend/qt/close_signals.h"
#include "frontend/qt/comm_form.h"
#include "frontend/qt/main_form.h"
#include "frontend/qt/report_boxes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetApplicationIdentity();
  ShowReportsAsMessageBoxes();

  TMainForm mainForm(argc > 0 ? argv[0] : "");
  TDebugForm debugForm;
  TCommForm commForm(&mainForm);
  mainForm.SetCompanionWindows([&debugForm] { debugForm.ShowDebugger(); }, &commForm);

  CloseOnSignals closeOnSignals(&mainForm);
  // The end of the session closes the windows; should the application be
  // asked to quit otherwise, the images are still saved.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainForm, &TMainForm::FormClose);
  QObject::connect(&mainForm, &TMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

  mainForm.move(mainForm.screen()->availableGeometry().center() - mainForm.rect().center());
  mainForm.show();
  return app.exec();
}
