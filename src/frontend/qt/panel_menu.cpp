/*
 * Builds the window's context menu and ties its entries to commands of the main form. Entries are
 * made by AddEntry, which gives each action an object name, and Action finds it again by that
 * name. The menu keeps no choices of its own: the form holds them, and ShowChoices copies them
 * into the ticks whenever the menu is about to open. The entries and both action groups must exist
 * before ShowChoices first runs.
 */
#include "frontend/qt/panel_menu.h"

#include <QActionGroup>

#include "frontend/qt/host_keys.h"
#include "frontend/qt/main_form.h"
#include "frontend/qt/panel_settings.h"

// The form is the menu's Qt parent and destroys it. The lambdas refer to the form itself, so they
// stay valid after the constructor returns.
PanelMenu::PanelMenu(TMainForm& form) : QMenu(&form), form_(form) {
  AddEntry(*this, "reset", "Reset", Qt::Key_F9, [&form] { form.ResetMachine(); }, true);
  AddEntry(*this, "debugger", "Debugger", Qt::Key_F3, [&form] { form.ShowDebugger(); }, true);
  AddEntry(*this, "transfer", "Serial transfer", Qt::Key_F4, [&form] { form.ShowSerialTransfer(); }, true);
  addSeparator();
  AddSpeedMenu();
  AddZoomMenu();
  addSeparator();
  AddScreenshotMenu();
  AddEntry(*this, "paste", "Paste", QKeySequence("Ctrl+V"), [&form] { form.PasteClipboard(); });
  AddEntry(*this, "stopPaste", "Stop typing", QKeySequence("Ctrl+Shift+V"), [&form] { form.StopTyping(); });
  AddEntry(*this, "copyText", "Copy screen text", QKeySequence("Ctrl+Shift+C"), [&form] { form.CopyScreenText(); });
  addSeparator();
  AddEntry(*this, "keyMapping", "Key mapping…", {}, [&form] { form.EditKeyMapping(); });
  AddEntry(*this, "keyHelp", "Key help", Qt::Key_F1, [&form] { form.ToggleKeyHelp(); }, true);
  AddEntry(*this, "settings", "Settings…", {}, [&form] { form.EditSettings(); });
  QAction* onTop = AddEntry(*this, "alwaysOnTop", "Always on top", QKeySequence("Ctrl+T"),
                            [&form] { form.SetAlwaysOnTop(!form.AlwaysOnTop()); });
  // Qt flips the tick on every trigger, but the handler inverts the form's state instead of
  // reading the tick; ShowChoices brings the two back together.
  onTop->setCheckable(true);
  AddEntry(*this, "about", "About Dravik", {}, [&form] { form.ShowAbout(); });
  AddEntry(*this, "quit", "Quit", QKeySequence("Ctrl+Q"), [&form] { form.close(); });
  // Shortcuts and other callers change the form's choices while the menu is closed, so the ticks
  // are read afresh at each opening.
  connect(this, &QMenu::aboutToShow, this, &PanelMenu::ShowChoices);
  ShowChoices();
}

// The action belongs to the menu it is added to; adding it to the form as well only makes its
// shortcut work there and passes on no ownership.
QAction* PanelMenu::AddEntry(QMenu& menu, const QString& name, const QString& text, const QKeySequence& keys,
                             std::function<void()> run, bool shownOnly) {
  QAction* action = menu.addAction(text);
  action->setObjectName(name);
  action->setShortcut(keys);
  // The window itself takes the shortcuts of the other entries; those of
  // the host-key entries work only while the menu is open.
  if (shownOnly)
    action->setShortcutContext(Qt::WidgetShortcut);
  else
    form_.addAction(action);
  // The signal's checked flag is dropped, so a command has to ask the form for the current state.
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

void PanelMenu::AddZoomMenu() {
  QMenu* zoom = addMenu("Zoom");
  // A QActionGroup is exclusive by default: ticking one factor unticks the others.
  zoomGroup_ = new QActionGroup(zoom);
  for (int factor = 1; factor <= MaxZoom; ++factor) {
    QAction* a = AddEntry(*zoom, QString("zoom%1").arg(factor), QString("%1 ×").arg(factor),
                          QKeySequence(QString("Ctrl+%1").arg(factor)), [this, factor] { form_.SetZoom(factor); });
    a->setCheckable(true);
    // ShowChoices compares this number with the form's zoom choice.
    a->setData(factor);
    zoomGroup_->addAction(a);
  }
  QAction* fit = AddEntry(*zoom, "zoomFit", "Fit to screen", QKeySequence("Ctrl+0"), [this] { form_.SetZoom(FitZoom); });
  fit->setCheckable(true);
  // FitZoom is 0, which no whole factor uses. When the fit gives a factor of 2, this entry is
  // ticked and "2 ×" is not, because the choice is compared and not the resulting factor.
  fit->setData(FitZoom);
  zoomGroup_->addAction(fit);
}

void PanelMenu::AddScreenshotMenu() {
  using Shot = TMainForm::Shot;
  QMenu* shots = addMenu("Screenshot");
  AddEntry(*shots, "copyLcd", "Copy LCD", QKeySequence("Ctrl+C"), [this] { form_.CopyScreenshot(Shot::Lcd); });
  AddEntry(*shots, "copyNativeLcd", "Copy LCD at 192 × 32", {}, [this] { form_.CopyScreenshot(Shot::NativeLcd); });
  AddEntry(*shots, "copyFace", "Copy face", QKeySequence("Ctrl+Alt+C"), [this] { form_.CopyScreenshot(Shot::Face); });
  AddEntry(*shots, "saveLcd", "Save LCD as PNG", QKeySequence("Ctrl+P"), [this] { form_.SaveScreenshot(Shot::Lcd); });
  AddEntry(*shots, "saveFace", "Save face as PNG", QKeySequence("Ctrl+Shift+P"), [this] { form_.SaveScreenshot(Shot::Face); });
  // Added to the main menu, so it stands below the Screenshot submenu and not inside it.
  QAction* record = AddEntry(*this, "recordLcd", "Record LCD", QKeySequence("Ctrl+R"),
                             [this] { form_.SetRecording(!form_.IsRecording()); });
  record->setCheckable(true);
}

void PanelMenu::AddSpeedMenu() {
  struct SpeedItem {
    Speed Mode;
    const char* Text;
    const char* Keys;
  };
  static constexpr SpeedItem Items[] = {
      {Speed::Paused, "Pause", "Pause"},         {Speed::Normal, "1 × (the machine's own pace)", "Alt+1"},
      {Speed::Double, "2 ×", "Alt+2"},          {Speed::Quadruple, "4 ×", "Alt+4"},
      {Speed::Tenfold, "10 ×", "Alt+0"},        {Speed::Fastest, "As fast as possible", "Alt+F"},
  };
  QMenu* speed = addMenu("Speed");
  speedGroup_ = new QActionGroup(speed);
  for (const SpeedItem& item : Items) {
    // Pause goes back to the speed before it when chosen again.
    auto run = item.Mode == Speed::Paused ? std::function<void()>([this] { form_.TogglePause(); })
                                          : [this, mode = item.Mode] { form_.SetSpeed(mode); };
    QAction* a = AddEntry(*speed, QString("speed_") + SpeedOf(item.Mode).Name, QString::fromUtf8(item.Text),
                          QKeySequence(item.Keys), run);
    a->setCheckable(true);
    // Kept as an int so that ShowChoices can compare it with the current speed cast the same way.
    a->setData(int(item.Mode));
    speedGroup_->addAction(a);
  }
}

// The search goes down into the submenus too, so object names must be unique across the whole
// menu.
QAction* PanelMenu::Action(const QString& name) const { return findChild<QAction*>(name); }

void PanelMenu::ShowChoices() {
  // The host-key entries show the keys the key mapping gives them.
  const std::pair<const char*, WindowAction> commandEntries[] = {
      {"reset", WindowAction::ResetMachine}, {"debugger", WindowAction::ShowDebugger},
      {"transfer", WindowAction::ShowSerialTransfer}, {"keyHelp", WindowAction::ToggleKeyHelp}};
  // These names must match those given in the constructor, as the result is used without a null
  // check. The mapped keys replace the ones set there.
  for (auto [name, command] : commandEntries) Action(name)->setShortcut(CommandShortcut(HostBindings, command));
  // setChecked does not emit triggered, so updating the ticks runs no command.
  for (QAction* a : zoomGroup_->actions()) a->setChecked(a->data().toInt() == form_.ZoomChoice());
  for (QAction* a : speedGroup_->actions()) a->setChecked(a->data().toInt() == int(form_.CurrentSpeed()));
  Action("alwaysOnTop")->setChecked(form_.AlwaysOnTop());
  Action("recordLcd")->setChecked(form_.IsRecording());
}
