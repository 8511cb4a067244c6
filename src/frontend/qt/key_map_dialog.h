// The key mapping dialog: every machine key and command with the host key
// bound to it. Change a binding by choosing a row and pressing the new key;
// clear it, or go back to the default mapping.
#pragma once
#include <QDialog>

#include "peripherals/key_map.h"

class QLabel;
class QPushButton;
class QTableWidget;

class KeyMapDialog : public QDialog {
  Q_OBJECT

 public:
  explicit KeyMapDialog(const KeyBindings& bindings, QWidget* parent = nullptr);
  ~KeyMapDialog() override;

  const KeyBindings& Bindings() const { return bindings_; }
  // Waits for the key to bind to a row (1..BindingRowCount - 1).
  void StartCapture(int row);
  bool Capturing() const { return captureRow_ != 0; }
  int SelectedRow() const;

  QTableWidget* Table = nullptr;
  QPushButton* ChangeButton = nullptr;
  QPushButton* ClearButton = nullptr;
  QPushButton* DefaultButton = nullptr;
  QLabel* Status = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillTable();
  void ShowRow(int row);
  void Capture(const HostKey& key);
  void StopCapture();

  KeyBindings bindings_;
  int captureRow_ = 0;
  HostKey pendingModifier_;  // a modifier down while waiting for the key
};

// Opens the dialog over parent; OK puts the new mapping into HostBindings
// and keeps it in the settings.
void EditKeyMapping(QWidget* parent);
