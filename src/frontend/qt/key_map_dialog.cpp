/*
 * Lets the user edit a copy of the key bindings in a table and hands it back only on OK. A row's
 * Change button or a double click starts a capture, which filters the whole application's events
 * until a key is bound or refused, or the mouse is clicked. The key then goes through BindKey, and
 * the table rows it touched are redrawn. Row 0 is no binding row, so 0 stands for "no row" and
 * "not capturing" throughout.
 */
#include "frontend/qt/key_map_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "frontend/qt/host_keys.h"
#include "frontend/qt/panel_settings.h"

namespace {

enum Column { MachineColumn, HostColumn, ColumnCount };

// Table lines list the rows in order: machine keys 1..81, then commands.
int RowOfLine(int line) { return line + 1; }
int LineOfRow(int row) { return row - 1; }

bool IsModifier(const HostKey& key) {
  return key == HostKey::Key(HostKeyId::Shift) || key == HostKey::Key(HostKeyId::Control) ||
         key == HostKey::Key(HostKeyId::Alt);
}

QString RowLabel(int row) {
  QString caption = QString::fromStdString(BindingRowCaption(row));
  return IsCommandRow(row) ? caption : QString("%1 (key %2)").arg(caption).arg(row);
}

}  // namespace

KeyMapDialog::KeyMapDialog(const KeyBindings& bindings, QWidget* parent) : QDialog(parent), bindings_(bindings) {
  setWindowTitle("Key mapping");
  Table = new QTableWidget(BindingRowCount - 1, ColumnCount, this);
  Table->setHorizontalHeaderLabels({"Machine key or command", "Host key"});
  Table->verticalHeader()->hide();
  Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without this a double click would open a text editor in the cell as well as start the capture.
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ChangeButton = new QPushButton("Change…", this);
  ClearButton = new QPushButton("Clear", this);
  DefaultButton = new QPushButton("Default mapping", this);
  Status = new QLabel("Choose a row, then Change and press the new key.", this);
  Status->setWordWrap(true);
  auto* okCancel = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ChangeButton);
  buttons->addWidget(ClearButton);
  buttons->addStretch();
  buttons->addWidget(DefaultButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Table);
  layout->addLayout(buttons);
  layout->addWidget(Status);
  layout->addWidget(okCancel);
  resize(380, 520);

  connect(ChangeButton, &QPushButton::clicked, this, [this] { StartCapture(SelectedRow()); });
  connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int line, int) { StartCapture(RowOfLine(line)); });
  connect(ClearButton, &QPushButton::clicked, this, [this] {
    if (SelectedRow() == 0) return;
    ClearKey(bindings_, SelectedRow());
    ShowRow(SelectedRow());
  });
  connect(DefaultButton, &QPushButton::clicked, this, [this] {
    // Changes only the dialog's copy; Cancel still brings the old mapping back.
    bindings_ = DefaultKeyBindings();
    FillTable();
    Status->setText("Back to the default mapping.");
  });
  connect(okCancel, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(okCancel, &QDialogButtonBox::rejected, this, &QDialog::reject);
  FillTable();
  Table->selectRow(0);
}

// The dialog can be closed while it still waits for a key. Removing a filter that is not installed
// does nothing, so this needs no check.
KeyMapDialog::~KeyMapDialog() { StopCapture(); }

void KeyMapDialog::FillTable() {
  for (int row = 1; row < BindingRowCount; ++row) ShowRow(row);
}

// The first call for a row creates its two items, which the table then owns; later calls change
// only the host key's text, since the label depends on the row alone.
void KeyMapDialog::ShowRow(int row) {
  const int line = LineOfRow(row);
  if (!Table->item(line, MachineColumn)) {
    Table->setItem(line, MachineColumn, new QTableWidgetItem(RowLabel(row)));
    Table->setItem(line, HostColumn, new QTableWidgetItem);
  }
  Table->item(line, HostColumn)->setText(QString::fromStdString(HostKeyName(bindings_.Rows[row])));
}

int KeyMapDialog::SelectedRow() const {
  const int line = Table->currentRow();
  return line >= 0 ? RowOfLine(line) : 0;
}

// Every key goes to the capture, Tab and Esc included, so the filter sits
// on the whole application while it waits.
void KeyMapDialog::StartCapture(int row) {
  // Change with no row selected passes 0 and ends here.
  if (row < 1 || row >= BindingRowCount) return;
  captureRow_ = row;
  // Forgets a modifier left from an earlier capture, so that its release cannot be bound to this
  // row.
  pendingModifier_ = {};
  Table->selectRow(LineOfRow(row));
  Status->setText(QString("Press the host key for %1 (a mouse click keeps the old one).").arg(RowLabel(row)));
  // Starting again during a capture is harmless: Qt keeps one entry per filter object and only
  // moves it to the front.
  qApp->installEventFilter(this);
}

void KeyMapDialog::StopCapture() {
  captureRow_ = 0;
  qApp->removeEventFilter(this);
}

bool KeyMapDialog::eventFilter(QObject* watched, QEvent* event) {
  if (!Capturing()) return QDialog::eventFilter(watched, event);
  // The click ends the capture but is still passed on, so the button under it works at once. On
  // Change, the press ends the old capture and the click that follows starts a new one.
  if (event->type() == QEvent::MouseButtonPress) {
    StopCapture();
    Status->setText("Binding kept.");
    return QDialog::eventFilter(watched, event);
  }
  const bool press = event->type() == QEvent::KeyPress, release = event->type() == QEvent::KeyRelease;
  if (event->type() == QEvent::ShortcutOverride) return true;
  if (!press && !release) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat()) return true;
  // A modifier binds itself only when it goes up with no other key pressed
  // meanwhile: Shift then Z binds the character Z.
  HostKey pressed = BindableHostKey(*key);
  if (IsModifier(pressed)) {
    // A release counts only if the same modifier went down during this capture: one already held
    // when the capture began is not bound by letting it go.
    if (press) pendingModifier_ = pressed;
    else if (pendingModifier_ == pressed) Capture(pressed);
  } else if (press) {
    Capture(pressed);
  }
  // Handled here, the key does not reach the dialog, where Esc would close it and Return press a
  // button.
  return true;
}

void KeyMapDialog::Capture(const HostKey& key) {
  // Copied first, because StopCapture sets captureRow_ back to 0.
  const int row = captureRow_;
  // The capture goes on here, unlike after a refusal by BindKey below, where the user has to start
  // it again.
  if (key.IsNone()) {
    Status->setText("That key cannot be bound: press another.");
    return;
  }
  StopCapture();
  BindOutcome outcome = BindKey(bindings_, row, key);
  if (!outcome.Bound) {
    Status->setText(QString::fromStdString(outcome.Refusal));
    return;
  }
  ShowRow(row);
  QString text = QString("%1 is now bound to %2.").arg(QString::fromStdString(HostKeyName(key)), RowLabel(row));
  // MovedFrom names the row that lost this key to the new binding; its line must be redrawn too,
  // or the table would show the key twice.
  if (outcome.MovedFrom != 0) {
    ShowRow(outcome.MovedFrom);
    text += QString(" %1 has no host key now.").arg(RowLabel(outcome.MovedFrom));
  }
  Status->setText(text);
}

void EditKeyMapping(QWidget* parent) {
  // The dialog copies HostBindings, so the live mapping stays in force until OK, and any other way
  // out returns before it is touched.
  KeyMapDialog dialog(HostBindings, parent);
  if (dialog.exec() != QDialog::Accepted) return;
  HostBindings = dialog.Bindings();
  PanelSettings::SetHostKeyBindings(HostBindings);
}
