/*
 * Builds the debugger's tool panels, which show breakpoints, watches, the call stack, the
 * instruction trace, symbols and a memory search. Each constructor lays out its widgets and
 * connects them to handlers that call the debugger engine. The engine owns the data: a panel with
 * a list empties it in Refresh and fills it again from the engine, so edits go to the engine first
 * and are drawn afterwards. Most rows carry an id or an address under Qt::UserRole, which later
 * clicks read back, while watches are identified by row position. The links_ callbacks carry
 * messages, jumps to the listing or hex view, and notice of changes out of the panel.
 */
#include "debugger/qt/debug_panels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

#include "debugger/engine.h"
#include "debugger/symbols.h"
#include "debugger/tool_views.h"
#include "frontend/qt/fonts.h"
#include "processor/bus.h"

namespace {

const QColor ChangedText{220, 0, 0};
constexpr int TraceRowsShown = 1000;  // the newest of the ring
constexpr int TraceFontPixels = 13;

// The engine speaks std::string and Qt speaks QString; this direction reads the bytes as UTF-8,
// and Field below is the way back.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Made without a parent, like the trees and lists below. Adding the widget to a panel's layout
// gives it the panel as parent and so its owner, so a caller must place what it gets.
QLineEdit* NamedEdit(const char* name, const QString& hint) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  return edit;
}

QTreeWidget* NamedTree(const char* name, const QStringList& columns) {
  auto* tree = new QTreeWidget;
  tree->setObjectName(name);
  tree->setHeaderLabels(columns);
  tree->setRootIsDecorated(false);
  // Lets the view measure one row and reuse its height for the rest, which holds only while every
  // row is a single line in the same font.
  tree->setUniformRowHeights(true);
  return tree;
}

QListWidget* NamedList(const char* name) {
  auto* list = new QListWidget;
  list->setObjectName(name);
  list->setUniformItemSizes(true);
  return list;
}

// The new row belongs to the column once added, so callers fill it but never delete it.
QHBoxLayout* Row(QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  column->addLayout(row);
  return row;
}

std::string Field(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

QPushButton* PanelButton(const char* name, const QString& caption, const QString& tip,
                         const std::function<void()>& click) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  button->setToolTip(tip);
  // A click leaves the keyboard focus where it was, so a field being typed in keeps it.
  button->setFocusPolicy(Qt::NoFocus);
  // The lambda copies the function, because the reference passed in may be to a temporary that
  // ends with this call. The button is also the context object, so the connection ends with it.
  QObject::connect(button, &QPushButton::clicked, button, [click] { click(); });
  return button;
}

// ---- Breakpoints ---------------------------------------------------------------

BreakpointPanel::BreakpointPanel(const PanelLinks& links) : DebugPanel(links) {
  auto* column = new QVBoxLayout(this);
  list_ = NamedTree("BreakpointList", {"Id", "Kind", "Place", "Condition", "Hits"});
  column->addWidget(list_, 1);
  QHBoxLayout* add = Row(column);
  kind_ = new QComboBox;
  kind_->setObjectName("BreakKindBox");
  // Entries must stand in the order of the BreakField values, since Add casts the chosen index
  // straight to that type.
  for (const char* name : BreakFieldNames) kind_->addItem(name);
  add->addWidget(kind_);
  place_ = NamedEdit("BreakPlaceEdit", "address, label, FIRST-LAST or device");
  add->addWidget(place_, 2);
  condition_ = NamedEdit("BreakConditionEdit", "condition, e.g. $5 == 0x20 && ix > 0x7000");
  add->addWidget(condition_, 3);
  QHBoxLayout* buttons = Row(column);
  buttons->addWidget(PanelButton("AddBreakpointButton", "Add", "Add a breakpoint of the kind at the place", [this] { Add(); }));
  buttons->addWidget(PanelButton("RemoveBreakpointButton", "Remove", "Remove the selected breakpoint", [this] { Remove(); }));
  buttons->addWidget(PanelButton("SetConditionButton", "Set condition",
                                 "Give the selected breakpoint the condition typed (none when empty)",
                                 [this] { SetCondition(); }));
  buttons->addStretch(1);
  connect(place_, &QLineEdit::returnPressed, this, [this] { Add(); });
  // Reports ticks of the check box in column 0. Refresh also triggers this signal while filling
  // rows, hence the flag.
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    if (refreshing_) return;
    SetBreakpointEnabled(item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
    links_.Changed();
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    const Breakpoint* point = FindBreakpoint(item->data(0, Qt::UserRole).toInt());
    // A negative Segment means the breakpoint has no segment of its own, so the listing opens at
    // the bare Pc. Otherwise the segment goes above the low 16 bits: segment 1 with Pc 0x6000
    // gives 0x16000. Kinds other than Execute and Memory have no jump.
    if (point && point->Kind == BreakKind::Execute)
      links_.ShowInListing(point->Segment < 0 ? point->Pc : (point->Segment << 16) | point->Pc);
    else if (point && point->Kind == BreakKind::Memory)
      links_.ShowInHex(point->First);
  });
}

// Rebuilds the list and selects the same breakpoint again by id, since row positions may have
// shifted.
void BreakpointPanel::Refresh() {
  // Must be set before rows are filled. A new row is already in the tree when its id is stored,
  // and its box is not yet ticked, so an unguarded handler would switch that breakpoint off.
  refreshing_ = true;
  // Read before the list is cleared, because clearing deletes the current item.
  int selected = SelectedId();
  list_->clear();
  for (const Breakpoint& point : BreakpointList()) {
    auto* item = new QTreeWidgetItem(list_, {QString::number(point.Id), Text(BreakpointKindText(point)),
                                            Text(BreakpointPlaceText(point)),
                                            point.Condition ? Text(point.Condition->Text()) : QString(),
                                            QString::number(point.Hits)});
    item->setData(0, Qt::UserRole, point.Id);
    item->setCheckState(0, point.Enabled ? Qt::Checked : Qt::Unchecked);
    if (point.Id == selected) list_->setCurrentItem(item);
  }
  refreshing_ = false;
}

// Returns 0 when no row is current; Add likewise treats id 0 as no breakpoint.
int BreakpointPanel::SelectedId() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// On failure the id is 0: the engine's error text is shown, and the list and the other views are
// left alone. The typed fields are kept in both cases.
void BreakpointPanel::Add() {
  std::string error;
  int id = AddBreakpointFromFields(BreakField(kind_->currentIndex()), Field(place_), Field(condition_), error);
  links_.Say(id ? QString("Breakpoint %1 added").arg(id) : Text(error));
  if (!id) return;
  Refresh();
  links_.Changed();
}

void BreakpointPanel::Remove() {
  if (!DeleteBreakpoint(SelectedId())) return links_.Say("No breakpoint selected");
  Refresh();
  links_.Changed();
}

void BreakpointPanel::SetCondition() {
  std::string error;
  if (!SetBreakpointCondition(SelectedId(), Field(condition_), error)) return links_.Say(Text(error));
  // Success sends an empty message, so that an error from an earlier attempt need not stay on
  // view.
  links_.Say(QString());
  Refresh();
}

// ---- Watches ---------------------------------------------------------------------

WatchPanel::WatchPanel(const PanelLinks& links) : DebugPanel(links) {
  auto* column = new QVBoxLayout(this);
  list_ = NamedTree("WatchList", {"Watch", "Value"});
  column->addWidget(list_, 1);
  QHBoxLayout* add = Row(column);
  text_ = NamedEdit("WatchEdit", "expression ([0x16000], ix + 2) or memory ADDRESS,COUNT");
  add->addWidget(text_, 1);
  add->addWidget(PanelButton("AddWatchButton", "Add expression", "Watch the value of an expression",
                             [this] { Add(false); }));
  add->addWidget(PanelButton("AddMemoryWatchButton", "Add memory", "Watch up to 16 bytes from an address",
                             [this] { Add(true); }));
  add->addWidget(PanelButton("RemoveWatchButton", "Remove", "Remove the selected watch", [this] {
    // Watches have no id here, so the row number serves as the index. This relies on Refresh
    // adding rows in the order of Watches().
    RemoveWatch(size_t(list_->indexOfTopLevelItem(list_->currentItem())));
    Refresh();
  }));
  connect(text_, &QLineEdit::returnPressed, this, [this] { Add(false); });
}

// The field is cleared only on success, so a mistyped expression can be corrected in place.
void WatchPanel::Add(bool memory) {
  std::string error;
  bool added = memory ? AddMemoryWatch(Field(text_), error) : AddExpressionWatch(Field(text_), error);
  links_.Say(added ? QString() : Text(error));
  if (added) text_->clear();
  Refresh();
}

// Evaluates the watches again and then draws them. Refresh alone only draws the text and change
// marks they already hold, so it can be called without a new evaluation.
void WatchPanel::Update() {
  UpdateWatches();
  Refresh();
}

void WatchPanel::Refresh() {
  list_->clear();
  for (const Watch& watch : Watches()) {
    auto* item = new QTreeWidgetItem(list_, {Text(watch.Text), Text(watch.Shown)});
    if (watch.Changed) item->setForeground(1, ChangedText);
  }
}

// ---- Call stack ------------------------------------------------------------------

CallStackPanel::CallStackPanel(const PanelLinks& links) : DebugPanel(links) {
  auto* column = new QVBoxLayout(this);
  tracking_ = new QCheckBox("Follow calls while the machine runs (slower)");
  tracking_->setObjectName("CallTrackingBox");
  column->addWidget(tracking_);
  list_ = NamedList("CallStackList");
  column->addWidget(list_, 1);
  connect(tracking_, &QCheckBox::toggled, this, [this](bool on) {
    SetCallTracking(on);
    Refresh();
  });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { links_.ShowInListing(item->data(Qt::UserRole).toInt()); });
}

// Shows the frames in reverse, the last one in the vector on the top row. Each row keeps its
// frame's Caller for the jump to the listing.
void CallStackPanel::Refresh() {
  // If this alters the box, toggled fires and calls Refresh once more from within. The inner call
  // finds the box already right, so it goes no deeper, and the outer call then clears and refills
  // the list.
  tracking_->setChecked(CallTracking());
  list_->clear();
  const std::vector<CallFrame>& frames = CallStack();
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    auto* item = new QListWidgetItem(Text(DescribeFrame(*frame)), list_);
    item->setData(Qt::UserRole, frame->Caller);
  }
}

// ---- Trace -------------------------------------------------------------------------

TracePanel::TracePanel(const PanelLinks& links) : DebugPanel(links) {
  auto* column = new QVBoxLayout(this);
  QHBoxLayout* controls = Row(column);
  recording_ = new QCheckBox("Record the last 100,000 instructions");
  recording_->setObjectName("TraceBox");
  controls->addWidget(recording_);
  controls->addStretch(1);
  controls->addWidget(PanelButton("ClearTraceButton", "Clear", "Empty the trace", [this] {
    ClearTrace();
    Refresh();
  }));
  controls->addWidget(PanelButton("SaveTraceButton", "Save...", "Write the whole trace to a text file",
                                  [this] { Save(); }));
  list_ = NamedList("TraceList");
  list_->setFont(FixedFont(TraceFontPixels));
  column->addWidget(list_, 1);
  connect(recording_, &QCheckBox::toggled, this, [this](bool on) {
    // Refresh sets the box from the engine too, and that also fires toggled. The comparison passes
    // on only a real change by the user.
    if (on != Tracing()) SetTracing(on);
    Refresh();
  });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { links_.ShowInListing(item->data(Qt::UserRole).toInt()); });
}

void TracePanel::Refresh() {
  recording_->setChecked(Tracing());
  list_->clear();
  std::vector<TraceEntry> entries = TraceEntries();
  // Index of the oldest entry shown: with 2,500 entries it is 1,500, so rows cover 1,500 to 2,499.
  // The size is compared first because the subtraction is unsigned and would wrap for a short
  // trace.
  size_t first = entries.size() > TraceRowsShown ? entries.size() - TraceRowsShown : 0;
  for (size_t i = first; i < entries.size(); ++i) {
    auto* item = new QListWidgetItem(Text(FormatTraceEntry(entries[i])), list_);
    // An entry holds segment and Pc apart; the row stores the combined physical address, which the
    // double click passes to the listing.
    item->setData(Qt::UserRole, PhysicalAddress(entries[i].Segment, entries[i].Pc));
  }
  // The newest entries are at the bottom, so they are brought into view after each refill.
  list_->scrollToBottom();
}

void TracePanel::Save() {
  QString path = QFileDialog::getSaveFileName(this, "Save the trace", QString(), "Text files (*.txt)");
  // An empty path means the dialog was cancelled, so nothing is written or reported.
  if (path.isEmpty()) return;
  links_.Say(SaveTrace(path.toStdString()) ? "Trace saved to " + path : "File access error.");
}

// ---- Symbols -------------------------------------------------------------------------

SymbolPanel::SymbolPanel(const PanelLinks& links) : DebugPanel(links) {
  auto* column = new QVBoxLayout(this);
  list_ = NamedTree("SymbolList", {"Address", "Name"});
  column->addWidget(list_, 1);
  QHBoxLayout* controls = Row(column);
  controls->addStretch(1);
  controls->addWidget(PanelButton("LoadSymbolsButton", "Load...", "Read a symbol file (ADDRESS NAME lines)", [this] {
    QString path = QFileDialog::getOpenFileName(this, "Load symbols", QString(), "Symbol files (*.sym);;All files (*)");
    if (!path.isEmpty()) Load(path);
  }));
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { links_.ShowInListing(item->data(0, Qt::UserRole).toInt()); });
}

// An empty optional means success, and the message then counts the whole symbol table. The list
// and the other views are refreshed after an error too, so they match whatever the table holds.
void SymbolPanel::Load(const QString& path) {
  std::optional<std::string> error = LoadSymbolFile(path.toStdString());
  links_.Say(error ? Text(*error) : QString("%1 symbols").arg(Symbols.ByAddress.size()));
  Refresh();
  links_.Changed();
}

void SymbolPanel::Refresh() {
  list_->clear();
  for (const auto& [address, name] : Symbols.ByAddress) {
    // Addresses are padded to five upper-case hex digits, so 0x7000 reads 07000. The number itself
    // is kept under Qt::UserRole, so a double click need not parse the text.
    auto* item = new QTreeWidgetItem(list_, {QString("%1").arg(address, 5, 16, QChar('0')).toUpper(), Text(name)});
    item->setData(0, Qt::UserRole, address);
  }
}

// ---- Search ----------------------------------------------------------------------------

SearchPanel::SearchPanel(const PanelLinks& links) : DebugPanel(links) {
  auto* column = new QVBoxLayout(this);
  QHBoxLayout* fields = Row(column);
  pattern_ = NamedEdit("SearchEdit", "bytes (12 A0 03) or \"text\"");
  fields->addWidget(pattern_, 2);
  fields->addWidget(new QLabel("from"));
  from_ = NamedEdit("SearchFromEdit", "00000");
  fields->addWidget(from_, 1);
  region_ = new QComboBox;
  region_->setObjectName("SearchRegionBox");
  // Takes index 0, which moves region r to index r + 1; Find subtracts 1 again, so this entry is
  // passed as -1.
  region_->addItem("all regions");
  for (int r = 0; r < RegionCount; ++r)
    region_->addItem(QString("%1-%2").arg(RegionStart(r), 5, 16, QChar('0')).arg(RegionEnd(r) - 1, 5, 16, QChar('0')).toUpper());
  fields->addWidget(region_);
  QHBoxLayout* buttons = Row(column);
  buttons->addWidget(PanelButton("FindButton", "Find", "The first place from the address", [this] { Find(false); }));
  buttons->addWidget(PanelButton("FindNextButton", "Find next", "The next place after the last found", [this] { Find(true); }));
  result_ = new QLabel;
  result_->setObjectName("SearchResultLabel");
  buttons->addWidget(result_, 1);
  column->addStretch(1);
  connect(pattern_, &QLineEdit::returnPressed, this, [this] { Find(false); });
}

// Searches from the field's address, or for the next match from one past the last hit: after a hit
// at 0x7010 it starts at 0x7011, so overlapping matches are not skipped. Without an earlier hit,
// Find next acts like Find. An empty address field means 0.
void SearchPanel::Find(bool next) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = SearchPattern(Field(pattern_), error);
  std::optional<int64_t> from = next && found_ >= 0 ? std::optional<int64_t>(found_ + 1)
                                : from_->text().trimmed().isEmpty() ? std::optional<int64_t>(0)
                                                                    : EvaluateAddressText(Field(from_), error);
  // A pattern or address that cannot be read ends here with found_ untouched, so Find next can
  // still go on from the earlier hit.
  if (!bytes || !from) return result_->setText(Text(error));
  std::optional<int32_t> found = SearchMemory(*bytes, int32_t(*from), region_->currentIndex() - 1);
  // A search without a match resets this to -1, so the next Find next starts again from the
  // address field.
  found_ = found ? *found : -1;
  if (!found) return result_->setText("Not found");
  result_->setText("Found at " + Text(AddressWithLabel(*found)));
  links_.ShowInHex(*found);
}
