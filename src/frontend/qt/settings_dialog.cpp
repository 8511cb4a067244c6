/*
 * Builds the settings dialog and carries its values to the window and the kept settings.
 * EditSettings fills the dialog from CurrentChoices and, only after OK, hands what Choices reads
 * from the widgets to ApplyChoices, so Cancel changes nothing. The combo boxes carry the real
 * values as item data; their texts are only for show.
 */
#include "frontend/qt/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>

#include "frontend/history.h"
#include "frontend/qt/main_form.h"

namespace {

QString SpeedCaption(const SpeedEntry& entry) {
  switch (entry.Mode) {
    case Speed::Paused: return "Paused";
    case Speed::Fastest: return "As fast as possible";
    default: return QString("%1 ×").arg(entry.Name);
  }
}

QSpinBox* TicksBox(QWidget* parent, int ticks) {
  auto* box = new QSpinBox(parent);
  // The range has to come before the value: a QSpinBox clamps to the range in force, 0 to 99 by
  // default, so a 120 set first would be cut to 99.
  box->setRange(1, MaxPasteTicks);
  box->setSuffix(" ticks");
  box->setValue(ticks);
  return box;
}

// History on or off, with its memory bound and snapshot interval.
QGroupBox* HistoryGroup(SettingsDialog& dialog, const HistoryChoice& choice) {
  auto* group = new QGroupBox("History (rewind, step back)", &dialog);
  // Unchecking the group greys out both fields but keeps their values, so Choices still returns
  // the bounds when the history is off.
  group->setCheckable(true);
  group->setChecked(choice.On);
  dialog.HistoryMemoryBox = new QSpinBox(group);
  dialog.HistoryMemoryBox->setRange(int(MinHistoryMiB), int(MaxHistoryMiB));
  dialog.HistoryMemoryBox->setSuffix(" MiB");
  dialog.HistoryMemoryBox->setValue(choice.MemoryMiB);
  dialog.HistoryIntervalBox = new QDoubleSpinBox(group);
  // QDoubleSpinBox rounds to the decimals set, so the interval is read back in steps of 0.01 s
  // although the arrows move it by 0.1.
  dialog.HistoryIntervalBox->setDecimals(2);
  dialog.HistoryIntervalBox->setRange(MinHistoryInterval, MaxHistoryInterval);
  dialog.HistoryIntervalBox->setSingleStep(0.1);
  dialog.HistoryIntervalBox->setSuffix(" s");
  dialog.HistoryIntervalBox->setValue(choice.IntervalSeconds);
  auto* rows = new QFormLayout(group);
  rows->addRow("Memory:", dialog.HistoryMemoryBox);
  rows->addRow("Snapshot every:", dialog.HistoryIntervalBox);
  return group;
}

// Shows the entry whose data is value.
void Choose(QComboBox* box, int value) { box->setCurrentIndex(std::max(0, box->findData(value))); }

}  // namespace

SettingsDialog::SettingsDialog(const PanelChoices& choices, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Settings");
  SpeedBox = new QComboBox(this);
  for (const SpeedEntry& entry : Speeds) SpeedBox->addItem(SpeedCaption(entry), int(entry.Mode));
  ZoomBox = new QComboBox(this);
  for (int factor = 1; factor <= MaxZoom; ++factor) ZoomBox->addItem(QString("%1 ×").arg(factor), factor);
  ZoomBox->addItem("Fit to screen", FitZoom);
  OnTopBox = new QCheckBox("Always on top", this);
  HoldBox = TicksBox(this, choices.Paste.HoldTicks);
  ReleaseBox = TicksBox(this, choices.Paste.ReleaseTicks);
  HistoryBox = HistoryGroup(*this, choices.History);
  auto* okCancel = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* form = new QFormLayout(this);
  form->addRow("Speed:", SpeedBox);
  form->addRow("Zoom:", ZoomBox);
  form->addRow("Paste, key down:", HoldBox);
  form->addRow("Paste, key up:", ReleaseBox);
  form->addRow(OnTopBox);
  form->addRow(HistoryBox);
  form->addRow(okCancel);
  connect(okCancel, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(okCancel, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The items must exist by now, as Choose finds them by their data. A value without an item gives
  // -1, which Choose raises to 0, so the first entry is shown instead of a blank box.
  Choose(SpeedBox, int(choices.Pace));
  Choose(ZoomBox, choices.Zoom);
  OnTopBox->setChecked(choices.AlwaysOnTop);
}

PanelChoices SettingsDialog::Choices() const {
  // The values are matched to PanelChoices and its nested structs by position, so a reordered
  // field there needs the same change here.
  return {Speed(SpeedBox->currentData().toInt()), ZoomBox->currentData().toInt(), OnTopBox->isChecked(),
          {HoldBox->value(), ReleaseBox->value()},
          {HistoryBox->isChecked(), HistoryMemoryBox->value(), HistoryIntervalBox->value()}};
}

PanelChoices CurrentChoices(const TMainForm& form) {
  return {form.CurrentSpeed(), form.ZoomChoice(), form.AlwaysOnTop(), PanelSettings::PasteTicks(),
          PanelSettings::History()};
}

void StartKeptHistory() {
  const HistoryChoice kept = PanelSettings::History();
  if (kept.On) StartHistory(HistoryOptionsOf(kept.MemoryMiB, kept.IntervalSeconds));
  else StopHistory();
}

void ApplyChoices(TMainForm& form, const PanelChoices& choices) {
  form.SetSpeed(choices.Pace);
  PanelSettings::SetStartSpeed(choices.Pace);
  if (choices.Zoom != form.ZoomChoice()) form.SetZoom(choices.Zoom);
  if (choices.AlwaysOnTop != form.AlwaysOnTop()) form.SetAlwaysOnTop(choices.AlwaysOnTop);
  PanelSettings::SetPasteTicks(choices.Paste);
  // StartKeptHistory drops the history held, so it runs only on a real change and OK on the same
  // choice keeps the past. SetHistory must come first, because StartKeptHistory reads the bounds
  // back from the kept settings.
  if (choices.History != PanelSettings::History()) {
    PanelSettings::SetHistory(choices.History);
    StartKeptHistory();
  }
}

void EditSettings(TMainForm& form) {
  SettingsDialog dialog(CurrentChoices(form), &form);
  if (dialog.exec() == QDialog::Accepted) ApplyChoices(form, dialog.Choices());
}
