// The debugger's tools window, beside the debug window: the run commands
// of desktop debuggers, "go to" for the listing and the hex editor, and
// panels of breakpoints, watches, the call stack, the trace, symbols and a
// memory search. It works through the debug window, which owns it.
// Controls carry object names ("ContinueButton", "GoToEdit").
#pragma once
#include <QWidget>
#include <vector>

class BreakpointPanel;
class CallStackPanel;
class DebugPanel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class SymbolPanel;
class TDebugForm;
class WatchPanel;

class TDebugToolsForm : public QWidget {
 public:
  explicit TDebugToolsForm(TDebugForm* debugger);

  // Shows the window beside the debug window, without taking the keyboard;
  // not after the user closed it, unless asked again (F12).
  void FollowDebugger();
  void ShowAgain();
  // Reads everything shown anew from the stopped machine.
  void Refresh();
  // The machine stopped: the watches are read anew and the stop's reason said.
  void Stopped();
  SymbolPanel* Symbols() const { return symbols_; }
  // A line of what happened last: a stop's reason, a command's error.
  void SetStatus(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* CreateRunBar();
  QWidget* CreateGoToBar();
  QWidget* CreateStatusBar();
  void CreatePanels();
  QPoint PlaceBeside() const;
  void GoTo(bool inListing);

  TDebugForm* debugger_;
  bool closedByUser_ = false;
  QLineEdit* goToEdit_ = nullptr;
  QCheckBox* romPatches_ = nullptr;
  QTabWidget* panels_ = nullptr;
  std::vector<DebugPanel*> panelList_;
  WatchPanel* watches_ = nullptr;
  SymbolPanel* symbols_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* stopwatch_ = nullptr;
};
