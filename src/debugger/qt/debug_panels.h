// The panels of the debugger's tools window. Each reads what it shows from
// the debugger engine when refreshed (at every stop) and sends the user's
// commands to it; places to show go to the debug window's listing or hex
// editor through the callbacks given.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;

// Where a panel shows an address, and how it reports a message.
struct PanelLinks {
  std::function<void(int32_t)> ShowInListing;
  std::function<void(int32_t)> ShowInHex;
  std::function<void(const QString&)> Say;
  std::function<void()> Changed;  // the listing's marks changed: repaint it
};

class QPushButton;

// A button of the tools that takes no keyboard focus.
QPushButton* PanelButton(const char* name, const QString& caption, const QString& tip,
                         const std::function<void()>& click);

class DebugPanel : public QWidget {
 public:
  explicit DebugPanel(const PanelLinks& links) : links_(links) {}
  virtual void Refresh() = 0;

 protected:
  PanelLinks links_;
};

// Breakpoints and watchpoints: add, remove, enable, condition, hit count.
class BreakpointPanel : public DebugPanel {
 public:
  explicit BreakpointPanel(const PanelLinks& links);
  void Refresh() override;

 private:
  void Add();
  void Remove();
  void SetCondition();
  int SelectedId() const;

  QTreeWidget* list_;
  QComboBox* kind_;
  QLineEdit* place_;
  QLineEdit* condition_;
  bool refreshing_ = false;
};

// Expressions and runs of bytes, read anew at every stop.
class WatchPanel : public DebugPanel {
 public:
  explicit WatchPanel(const PanelLinks& links);
  void Refresh() override;
  // Reads the watches anew; once per stop.
  void Update();

 private:
  void Add(bool memory);

  QTreeWidget* list_;
  QLineEdit* text_;
};

// The calls, traps and interrupts the run is in, innermost at the top.
class CallStackPanel : public DebugPanel {
 public:
  explicit CallStackPanel(const PanelLinks& links);
  void Refresh() override;

 private:
  QListWidget* list_;
  QCheckBox* tracking_;
};

// The last instructions run, recorded while switched on.
class TracePanel : public DebugPanel {
 public:
  explicit TracePanel(const PanelLinks& links);
  void Refresh() override;

 private:
  void Save();

  QListWidget* list_;
  QCheckBox* recording_;
};

// The known labels; loads symbol files.
class SymbolPanel : public DebugPanel {
 public:
  explicit SymbolPanel(const PanelLinks& links);
  void Refresh() override;
  void Load(const QString& path);

 private:
  QTreeWidget* list_;
};

// A byte string or text in memory, from an address, in one region or all.
class SearchPanel : public DebugPanel {
 public:
  explicit SearchPanel(const PanelLinks& links);
  void Refresh() override {}

 private:
  void Find(bool next);

  QLineEdit* pattern_;
  QLineEdit* from_;
  QComboBox* region_;
  QLabel* result_;
  int32_t found_ = -1;
};
