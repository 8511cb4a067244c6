/*
 * Builds the tools window from run buttons, a go-to row, tabbed panels and a status line, and
 * keeps it beside the debug window. Button clicks call the debug window directly, while panels
 * reach its views and the status line through the callbacks made in CreatePanels. FollowDebugger
 * shows the window and then refreshes it, unless closedByUser_ is set. Refresh copies the ROM
 * patch flag and the stopwatch into the controls and refreshes the panels in panelList_; Stopped
 * updates only the watches and the status text, so it does not replace a Refresh.
 */
#include "debugger/qt/debug_tools_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "debugger/debug.h"
#include "debugger/engine.h"
#include "debugger/qt/debug_form.h"
#include "debugger/qt/debug_panels.h"
#include "debugger/tool_views.h"

namespace {

constexpr int WindowGap = 8;  // between the debug window and this one

void AddButton(QBoxLayout* row, const char* name, const QString& caption, const QString& tip,
               const std::function<void()>& click) {
  row->addWidget(PanelButton(name, caption, tip, click));
}

}  // namespace

// The order of the calls matters: CreatePanels adds tabs to panels_, so that widget comes first,
// and SetStatus writes to status_, which stays null until CreateStatusBar has run. A panel's
// constructor therefore must not report through Say.
TDebugToolsForm::TDebugToolsForm(TDebugForm* debugger) : QWidget(debugger, Qt::Window), debugger_(debugger) {
  setObjectName("DebugToolsForm");
  setWindowTitle("Debugger Tools");
  // Without this, showing the window could take the keyboard from the debug window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CreateRunBar());
  layout->addWidget(CreateGoToBar());
  panels_ = new QTabWidget;
  panels_->setObjectName("ToolPanels");
  CreatePanels();
  layout->addWidget(panels_, 1);
  layout->addWidget(CreateStatusBar());
  resize(520, 420);
  // The machine directory is the current one; its symbol files come first.
  QStringList unread;
  // With no messages the joined text is empty and the status line stays blank.
  for (const std::string& message : LoadMachineSymbols(".")) unread << QString::fromStdString(message);
  SetStatus(unread.join("; "));
}

QWidget* TDebugToolsForm::CreateRunBar() {
  auto* bar = new QWidget;
  auto* rows = new QVBoxLayout(bar);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  rows->addLayout(row);
  TDebugForm* d = debugger_;
  AddButton(row, "ContinueButton", "Continue", "Run with this window open (F5)", [d] { d->ContinueInWindow(); });
  AddButton(row, "BreakButton", "Break", "Stop the run here", [d] { d->BreakInWindow(); });
  AddButton(row, "StepIntoButton", "Step into", "One instruction (F11)", [d] { d->StepInto(); });
  AddButton(row, "StepOverButton", "Step over", "Over a call (F10)", [d] { d->StepOver(); });
  AddButton(row, "StepOutButton", "Step out", "Until the routine returns (Shift+F11)", [d] { d->StepOut(); });
  AddButton(row, "RunToCursorButton", "Run to cursor", "Until the row last clicked in the listing (Ctrl+F10)",
            [d] { d->RunToCursor(); });
  row->addStretch(1);
  // Back through the history, on a row of their own.
  auto* back = new QHBoxLayout;
  rows->addLayout(back);
  AddButton(back, "StepBackButton", "Step back", "Back one step through the history", [d] { d->StepBack(); });
  AddButton(back, "StepBackOverButton", "Step back over", "Back one instruction, over a call",
            [d] { d->StepBackOver(); });
  AddButton(back, "ReverseContinueButton", "Reverse continue", "Back to the latest earlier breakpoint hit",
            [d] { d->ReverseContinue(); });
  back->addStretch(1);
  return bar;
}

QWidget* TDebugToolsForm::CreateGoToBar() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel("Go to:"));
  goToEdit_ = new QLineEdit;
  goToEdit_->setObjectName("GoToEdit");
  goToEdit_->setPlaceholderText("address, label, PC, IX, IY, IZ, SS, US");
  row->addWidget(goToEdit_, 1);
  connect(goToEdit_, &QLineEdit::returnPressed, this, [this] { GoTo(true); });
  AddButton(row, "GoToListButton", "In listing", "Show the address in the disassembly", [this] { GoTo(true); });
  AddButton(row, "GoToHexButton", "In hex editor", "Show the address in the hex editor, in any region",
            [this] { GoTo(false); });
  romPatches_ = new QCheckBox("Patch ROM");
  romPatches_->setObjectName("RomPatchBox");
  romPatches_->setToolTip("Let the hex editor write into ROM (the image files stay as they are)");
  // toggled also fires when Refresh() sets a box that differs from the flag; the handler then
  // writes the same value back. Setting an unchanged box emits nothing, so a refresh that leads
  // back here ends instead of looping.
  connect(romPatches_, &QCheckBox::toggled, this, [this](bool on) {
    Debug.RomPatches = on;
    debugger_->Refresh();
  });
  row->addWidget(romPatches_);
  return bar;
}

// The last stop's reason, and the stopwatch of the emulated machine.
QWidget* TDebugToolsForm::CreateStatusBar() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  status_ = new QLabel;
  status_->setObjectName("StatusLabel");
  row->addWidget(status_, 1);
  stopwatch_ = new QLabel;
  stopwatch_->setObjectName("StopwatchLabel");
  row->addWidget(stopwatch_);
  AddButton(row, "ZeroStopwatchButton", "Zero", "Start the stopwatch again from 0", [this] {
    ZeroStopwatch();
    Refresh();
  });
  return bar;
}

void TDebugToolsForm::CreatePanels() {
  TDebugForm* d = debugger_;
  PanelLinks links{[d](int32_t address) { d->ShowInListing(address); },
                   [d](int32_t address) { d->ShowInHex(address); },
                   [this](const QString& text) { SetStatus(text); }, [d] { d->RepaintViews(); }};
  watches_ = new WatchPanel(links);
  symbols_ = new SymbolPanel(links);
  // The order here is the order of the tabs. addTab gives each panel its parent, so the tab widget
  // deletes them and panelList_ only points to them. watches_ and symbols_ are kept apart because
  // Stopped and Symbols need their own types.
  const std::pair<DebugPanel*, const char*> panels[] = {
      {new BreakpointPanel(links), "Breakpoints"}, {watches_, "Watch"}, {new CallStackPanel(links), "Call stack"},
      {new TracePanel(links), "Trace"},            {symbols_, "Symbols"}, {new SearchPanel(links), "Search"},
  };
  for (auto [panel, caption] : panels) {
    // Only blanks are removed, so "Call stack" gives the object name "CallstackPanel", with a
    // small s.
    panel->setObjectName(QString(caption).remove(' ') + "Panel");
    panels_->addTab(panel, caption);
    panelList_.push_back(panel);
  }
}

void TDebugToolsForm::GoTo(bool inListing) {
  std::string error;
  std::optional<int32_t> address = GoToTarget(goToEdit_->text().toStdString(), error);
  if (!address) return SetStatus(QString::fromStdString(error));
  // A good target clears the error an earlier one left.
  SetStatus(QString());
  if (inListing)
    debugger_->ShowInListing(*address);
  else
    debugger_->ShowInHex(*address);
}

// Beside the debug window where the screen has room: right of it, below
// it, left of it; otherwise as far right as the screen lets it stand.
QPoint TDebugToolsForm::PlaceBeside() const {
  QRect frame = debugger_->frameGeometry();
  QScreen* screen = debugger_->screen();
  if (!screen) return frame.topRight() + QPoint(WindowGap, 0);
  QRect room = screen->availableGeometry();
  QSize outer = frameGeometry().size();
  const QPoint places[] = {frame.topRight() + QPoint(WindowGap, 0), frame.bottomLeft() + QPoint(0, WindowGap),
                           frame.topLeft() - QPoint(outer.width() + WindowGap, 0)};
  // The first place where the whole window, frame included, fits on the screen wins.
  for (QPoint place : places)
    if (room.contains(QRect(place, outer))) return place;
  // QRect::right() is the last column inside, hence the + 1: with room from 0 to 1919 and a window
  // 540 wide, x is 1919 + 1 - 540 = 1380. The top follows the debug window's, moved up as far as
  // the bottom edge demands. The outer max keeps the left and top edges in view when the window is
  // larger than the room.
  return {std::max(room.left(), room.right() + 1 - outer.width()),
          std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - outer.height()))};
}

void TDebugToolsForm::FollowDebugger() {
  if (closedByUser_) return;
  // Read before show(), which would make it true. A window already on screen keeps the place the
  // user gave it; a hidden one is placed anew.
  bool placed = isVisible();
  show();
  if (!placed) move(PlaceBeside());  // with the size the shown window has
  Refresh();
}

void TDebugToolsForm::ShowAgain() {
  // Cleared first, or FollowDebugger would return without showing anything.
  closedByUser_ = false;
  FollowDebugger();
}

// The debug window only hides this one; a close is the user's.
void TDebugToolsForm::closeEvent(QCloseEvent* event) {
  closedByUser_ = true;
  QWidget::closeEvent(event);
}

void TDebugToolsForm::Refresh() {
  romPatches_->setChecked(Debug.RomPatches);
  stopwatch_->setText(QString("Stopwatch: %1 cycles, %2 instructions")
                          .arg(StopwatchCycles())
                          .arg(StopwatchInstructions()));
  for (DebugPanel* panel : panelList_) panel->Refresh();
}

void TDebugToolsForm::Stopped() {
  watches_->Update();
  bool known = LastStop().Cause != StopCause::None;
  SetStatus(known ? QString::fromStdString("Stopped: " + DescribeStop()) : QString("Stopped"));
}

void TDebugToolsForm::SetStatus(const QString& text) { status_->setText(text); }
