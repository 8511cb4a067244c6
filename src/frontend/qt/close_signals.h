// Turns SIGINT, SIGTERM and SIGHUP into a close of the main window on the
// GUI thread, so that a terminal's interrupt or a logout still saves the
// machine's RAM and registers.
#pragma once
#include <QObject>

class QSocketNotifier;
class TMainForm;

class CloseOnSignals : public QObject {
 public:
  explicit CloseOnSignals(TMainForm* window);
  ~CloseOnSignals() override;

 private:
  void SignalArrived();

  TMainForm* window_;
  QSocketNotifier* notifier_ = nullptr;
};
