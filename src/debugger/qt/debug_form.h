// The debugger window: four views with in-place editors and the three
// run controls. It measures character cells, forwards events to the
// debugger logic (debugger/debug.h) and draws and places what that decides.
// Controls carry their names as object names ("ListPaintBox", "BpEdit").
#pragma once
#include <QFont>
#include <QWidget>
#include <array>

#include <functional>

#include "debugger/debug.h"
#include "debugger/reverse.h"

class DebugFieldEdit;
class DebugGroupBox;
class DebugPaintBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QScrollBar;
class QStyle;
class TDebugToolsForm;

class TDebugForm : public QWidget {
 public:
  explicit TDebugForm(QWidget* parent = nullptr);

  // Shows the stopped machine, or brings the window to the front when it
  // is shown already (F3, the driver's stop). A run continued with the
  // window open stops here.
  void ShowDebugger();
  // The machine was replaced (a state loaded): while shown, the window keeps
  // it stopped and every view shows the new machine.
  void MachineRestored();

  // The commands of the tools window and of the debugger's keys.
  void ContinueInWindow();
  void BreakInWindow();
  void StepInto();
  void StepOver();
  void StepOut();
  void RunToCursor();
  // Back through the history: one step, one instruction at this depth, to
  // the latest earlier breakpoint hit.
  void StepBack();
  void StepBackOver();
  void ReverseContinue();
  void ToggleBreakpointAtCursor();
  void ShowInListing(int32_t address);
  void ShowInHex(int32_t address);
  // Repaints the views and the tools after a change of the machine.
  void Refresh();
  // Repaints the views only: their marks changed.
  void RepaintViews();
  TDebugToolsForm* Tools() const { return tools_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct ViewControls {
    DebugGroupBox* Group;
    DebugPaintBox* PaintBox;
    QScrollBar* ScrollBar;
    DebugFieldEdit* Edit;
  };

  void CreateView(DebugView view);
  void CreateRunControls();
  void CreateShortcuts(QWidget* window);
  // The machine stopped while the window is open: list and show it.
  void StopInWindow();
  // Arms a goal of the engine and runs with the window open.
  void RunToGoal(void (*arm)());
  // Brings back an earlier machine and shows it stopped there.
  void GoBack(const std::function<ReverseResult()>& back, const QString& done);
  void CreateAssemblerMessage(DebugGroupBox* group);
  void ShowAssemblerMessage(int caretIndex);
  DebugGroupBox* CreateGroup(const QString& name, const char* caption, QRect geometry);
  QLineEdit* CreateRunEdit(DebugGroupBox* group, const char* name, int radix, void (TDebugForm::*click)());
  QPushButton* CreateRunButton(DebugGroupBox* group, const char* name, void (TDebugForm::*click)());

  // Shared helpers of the views.
  void ActivateGroup(const DebugGroupBox* group);
  void CloseEditors();
  // Keyboard to the control, the group's caption blue, every field closed.
  void FocusGroup(QWidget* focus, const DebugGroupBox* group);
  void PlaceEditor(DebugView view, const EditorField& field);
  QSize CellSize() const;
  int Rows(DebugView view) const;
  int Columns(DebugView view) const;
  void ApplyScrollSettings(DebugView view, const ScrollSettings& bar);

  // The handlers every view has.
  void ViewGroupBoxClick(DebugView view);
  void ViewBoxScroll(DebugView view);
  void ViewPaintBoxMouseDown(DebugView view, QPoint position);
  void ViewPaintBoxPaint(DebugView view, QPainter& painter);
  bool ViewEditKeyDown(DebugView view, int key);
  void ViewEditChange(DebugView view);

  // Run control.
  void DebugShow();
  void DebugHide();
  void StepGroupBoxClick();
  void StepButtonClick();
  void TraceGroupBoxClick();
  void TraceButtonClick();
  void BpGroupBoxClick();
  void BpButtonClick();
  // Sets a run limit from the field and hides the window when it starts.
  void StartRun(bool (*start)(const EditorText&), QLineEdit* edit, const DebugGroupBox* group);

  QStyle* groupStyle_ = nullptr;
  QFont viewFont_;
  QColor textColour_, faceColour_;
  std::array<ViewControls, DebugViewCount> views_{};
  DebugGroupBox* stepGroupBox_ = nullptr;
  DebugGroupBox* traceGroupBox_ = nullptr;
  DebugGroupBox* bpGroupBox_ = nullptr;
  QLineEdit* traceEdit_ = nullptr;
  QLineEdit* bpEdit_ = nullptr;
  QLabel* assemblerMessage_ = nullptr;
  TDebugToolsForm* tools_ = nullptr;
};
