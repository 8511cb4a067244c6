// The serial transfer window ("Comm. Window"): picks the files and shows
// the transfer that frontend/comm.h runs. Controls carry their names as
// object names ("SendButton", "CommStatusBar").
#pragma once
#include <QFileDialog>
#include <QWidget>

#include "frontend/comm.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

class TCommForm : public QWidget {
 public:
  // The window opens centred on mainForm.
  explicit TCommForm(const QWidget* mainForm);
  ~TCommForm() override;

  void SendButtonClick();
  void RecvButtonClick();
  void StopButtonClick();

  QFileDialog OpenDialog1;
  QFileDialog SaveDialog1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CommFormCreate();
  QPushButton* CreateButton(const char* name, const char* caption, QRect geometry, void (TCommForm::*click)());
  QCheckBox* CreateCheckBox(const char* name, const char* caption, QPoint at, bool CommState::*setting);
  void ShowTransfer();
  static void TransferChanged();

  const QWidget* mainForm_;
  bool placed_ = false;
  QProgressBar* SendProgressBar = nullptr;
  QPushButton* SendButton = nullptr;
  QPushButton* RecvButton = nullptr;
  QPushButton* StopButton = nullptr;
  QSpinBox* DelaySpinEdit = nullptr;
  QLabel* StatusText = nullptr;
};
