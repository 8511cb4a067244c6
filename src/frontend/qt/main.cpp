// The emulator's program entry: the main window, the debugger window and
// the serial transfer window, created in this order; only the main window
// is shown, and closing it ends the program.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <iostream>
#include <optional>
#include <string>

#include "debugger/connect_debugger.h"
#include "debugger/qt/debug_form.h"
#include "frontend/launch_options.h"
#include "frontend/machine_dir.h"
#include "frontend/shared_files.h"
#include "frontend/snapshot_file.h"
#include "frontend/qt/app_identity.h"
#include "frontend/qt/close_signals.h"
#include "frontend/qt/comm_form.h"
#include "frontend/qt/main_form.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/qt/panel_settings.h"
#include "frontend/qt/rewind.h"
#include "frontend/qt/settings_dialog.h"
#include "frontend/qt/state_actions.h"
#include "frontend/qt/window_place.h"
#include "peripherals/host_report.h"
#include "frontend/qt/report_boxes.h"

namespace {

// The program path the machine starts with; --machine enters its
// directory, made first when missing (madeDir then names it).
std::optional<std::string> StartingProgramPath(const LaunchOptions& options, const char* argv0,
                                               std::string& madeDir) {
  if (options.MachineDir.empty()) return argv0;
  MachineDirMaking making = MakeMissingMachineDir(options.MachineDir, SharedFileDirs(RunningExecutable()));
  if (!making.Ready) {
    std::cerr << "dravik: " << making.Error << '\n';
    return std::nullopt;
  }
  if (making.Made) madeDir = options.MachineDir;
  MachineDirEntry entry = EnterMachineDir(options.MachineDir, argv0);
  if (!entry.Entered) {
    std::cerr << "dravik: " << entry.Error << '\n';
    return std::nullopt;
  }
  return entry.ProgramPath;
}

// Choices on the command line go before the window is shown, as if made
// from its menu.
void ApplyLaunchChoices(TMainForm& form, const LaunchOptions& options) {
  static_assert(LaunchFitZoom == FitZoom && LaunchMaxZoom == MaxZoom);
  if (options.Zoom) form.SetZoom(*options.Zoom);
  form.SetSpeed(options.Pace.value_or(PanelSettings::StartSpeed()));
}

// A snapshot named on the command line replaces the machine just started;
// one that cannot be loaded is reported and the machine runs on as started.
void LoadLaunchState(const LaunchOptions& options) {
  if (options.StateFile.empty()) return;
  StateFileResult loaded = LoadStateFileToRun(options.StateFile);
  if (!loaded.Ok) Report(ReportKind::Warning, loaded.Error);
}

// Said once, on the terminal and on the screen, without holding up the start.
void TellMadeMachineDir(QWidget& form, const std::string& dir) {
  if (dir.empty()) return;
  const std::string text = MadeMachineDirMessage(dir);
  std::cout << "dravik: " << text << std::endl;
  QString sentence = QString::fromStdString(text);
  sentence[0] = sentence[0].toUpper();
  auto* box = new QMessageBox(QMessageBox::Information, ApplicationTitle, sentence, QMessageBox::Ok, &form);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// Back where it was at the last close, else centred on its screen.
void PlaceMainWindow(TMainForm& form) {
  if (!RestoreWindowPlace(form)) form.move(form.screen()->availableGeometry().center() - form.rect().center());
}

}  // namespace

int main(int argc, char** argv) {
  ConnectDebugger();
  LaunchParse launch = ParseLaunchOptions(argc, argv, std::cout, std::cerr);
  if (!launch.Options) return launch.ExitCode;
  std::string madeDir;
  std::optional<std::string> programPath =
      StartingProgramPath(*launch.Options, argc > 0 ? argv[0] : "", madeDir);
  if (!programPath) return 1;

  QApplication app(argc, argv);
  SetApplicationIdentity();
  ShowReportsAsMessageBoxes();
  HostBindings = PanelSettings::HostKeyBindings();

  TMainForm mainForm(*programPath);
  TDebugForm debugForm;
  TCommForm commForm(&mainForm);
  mainForm.SetCompanionWindows([&debugForm] { debugForm.ShowDebugger(); }, &commForm);
  // A loaded state starts a history of its own.
  mainForm.States().AfterLoad = [&debugForm] {
    StartKeptHistory();
    debugForm.MachineRestored();
  };
  RewindAction rewind(mainForm);
  rewind.AfterRewind = [&debugForm] { debugForm.MachineRestored(); };
  mainForm.Menu().insertAction(mainForm.Menu().Action("paste"), rewind.Action());

  CloseOnSignals closeOnSignals(&mainForm);
  // The end of the session closes the windows; should the application be
  // asked to quit otherwise, the images are still saved.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainForm, &TMainForm::FormClose);
  QObject::connect(&mainForm, &TMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QObject::connect(&mainForm, &TMainForm::Closed, [&mainForm] { KeepWindowPlace(mainForm); });

  ApplyLaunchChoices(mainForm, *launch.Options);
  PlaceMainWindow(mainForm);
  mainForm.show();
  TellMadeMachineDir(mainForm, madeDir);
  LoadLaunchState(*launch.Options);
  StartKeptHistory();
  return app.exec();
}
