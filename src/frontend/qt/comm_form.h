// The serial transfer window ("Comm. Window"): picks the files and shows
// the transfer that frontend/comm.h runs. Controls carry their names as
// object names ("SendButton", "CommStatusBar").
#pragma once
#include <QFileDialog>
#include <QWidget>
#include <optional>
#include <string>

#include "frontend/comm.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Where the window's frame goes when it first opens: beside the main
// window's frame, right of it or else left of it, top edges level as far as
// the screen allows; centred on it where neither side has room.
QPoint CommWindowPlace(const QRect& mainFrame, const QSize& frame, const QRect& screen);

class TCommForm : public QWidget {
 public:
  // The window opens beside mainForm (CommWindowPlace) and never takes the
  // focus from it on show.
  explicit TCommForm(const QWidget* mainForm);
  ~TCommForm() override;

  void SendButtonClick();
  void RecvButtonClick();
  void StopButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CommFormCreate();
  QPushButton* CreateButton(const char* name, const char* caption, QRect geometry, void (TCommForm::*click)());
  QCheckBox* CreateCheckBox(const char* name, const char* caption, QPoint at, bool CommState::*setting);
  void ShowTransfer();
  std::optional<std::string> ChooseFile(QFileDialog::AcceptMode mode);
  static void TransferChanged();

  const QWidget* mainForm_;
  QString lastDirectory_;  // where the file last chosen in either dialog lies
  bool placed_ = false;
  QProgressBar* SendProgressBar = nullptr;
  QPushButton* SendButton = nullptr;
  QPushButton* RecvButton = nullptr;
  QPushButton* StopButton = nullptr;
  QSpinBox* DelaySpinEdit = nullptr;
  QLabel* StatusText = nullptr;
};
