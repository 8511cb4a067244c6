/*
 * Builds the debugger's main window and connects it to the engine, which holds the state. Each
 * view is a group box with a paint box, a scroll bar and an editor laid over the painted cells.
 * Mouse, scroll bar and keys go through engine calls such as MouseDownView, ScrollView and
 * EnterView, after which PaintView supplies the cells and the scroll position to show. The editor
 * keeps the focus at zero width while nothing is edited, and so receives the view's navigation
 * keys. Run commands go to the engine first and then refresh the views and the tools window.
 */
#include "debugger/qt/debug_form.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

#include <algorithm>
#include <functional>

#include "debugger/engine.h"
#include "debugger/tool_views.h"
#include "debugger/qt/debug_tools_form.h"
#include "frontend/qt/fonts.h"

namespace {

// The client area of a 633 x 437 window with a caption bar and borders,
// as the layout below was drawn.
constexpr QSize DesignSize{625, 410};
constexpr int FormFontPixels = 11;
constexpr int ViewFontPixels = 13;
constexpr int EditorInnerMargin = 2;  // a frameless line edit's own text inset
const QColor ActiveCaption{0, 0, 255};
const QColor EditorBackground{255, 255, 0};
const QColor WhiteCell{255, 255, 255};
const QColor SilverCell{192, 192, 192};
const QColor ErrorText{192, 0, 0};
const QColor ChangedText{220, 0, 0};
const QColor BreakpointCell{255, 150, 150};
const QColor CursorCell{180, 205, 255};

// Where each view's controls stand in the window as designed; only the hex
// editor's group grows, downwards with the window, and every paint box
// stretches with its group while its scroll bar keeps to the right edge.
struct ViewLayout {
  const char* Prefix;  // of the control names: "List" + "GroupBox"
  const char* Caption;
  QRect Group, PaintBox, ScrollBar;
  bool GrowsWithWindow;
};
// Indexed by DebugView, so the rows must stand in the order of that enum. Group is in window
// coordinates, the paint box and scroll bar in coordinates of their group.
const std::array<ViewLayout, DebugViewCount> ViewLayouts{{
    {"List", " Disassembly ", {8, 8, 305, 161}, {8, 16, 265, 137}, {280, 16, 16, 137}, false},
    {"Reg", " Registers ", {320, 8, 137, 161}, {8, 16, 97, 137}, {112, 16, 16, 137}, false},
    {"Main", " Main Register File ", {8, 176, 609, 57}, {8, 16, 569, 33}, {584, 16, 16, 33}, false},
    {"Bin", " Hex Editor ", {8, 240, 609, 161}, {8, 16, 569, 137}, {585, 16, 16, 137}, true},
}};

// The run-control groups and what stands in them. The fields hold a
// 10-digit count; the Run buttons stand in one column beside them.
const QRect StepGroupGeometry{464, 8, 153, 49};
const QRect TraceGroupGeometry{464, 64, 153, 49};
const QRect BpGroupGeometry{464, 120, 153, 49};
const QRect RunEditGeometry{8, 16, 92, 21};
const QRect RunButtonGeometry{104, 16, 41, 25};

NavigationKey NavigationKeyOf(int key) {
  switch (key) {
    case Qt::Key_PageUp: return NavigationKey::PageUp;
    case Qt::Key_PageDown: return NavigationKey::PageDown;
    case Qt::Key_End: return NavigationKey::End;
    case Qt::Key_Home: return NavigationKey::Home;
    case Qt::Key_Up: return NavigationKey::Up;
    case Qt::Key_Down: return NavigationKey::Down;
    default: return NavigationKey::None;
  }
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

EditorText TextOf(const QLineEdit* edit) { return edit->text().toStdU16String(); }

// Removes what is no digit of the radix from the editor, keeping its caret
// and selection on the characters that stay.
void FilterEditor(QLineEdit* edit, int radix) {
  // Without a selection the caret stands in as the start of one of length 0, since
  // selectionStart() is -1 then.
  EditorContents before{TextOf(edit), edit->cursorPosition(),
                        edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition(),
                        edit->hasSelectedText() ? int(edit->selectedText().size()) : 0};
  EditorContents after = FilterDigits(before, radix);
  if (after.Text == before.Text) return;
  // setText does not emit textEdited, so the filter does not call itself.
  edit->setText(QString::fromStdU16String(after.Text));
  if (after.SelectionLength == 0) {
    edit->setCursorPosition(after.Caret);
  } else if (after.Caret == after.SelectionStart) {
    // setSelection leaves the caret at the end it reaches, so a caret at the start needs a
    // negative length: characters 2 to 5 with the caret at 2 are start 5, length -3.
    edit->setSelection(after.SelectionStart + after.SelectionLength, -after.SelectionLength);
  } else {
    edit->setSelection(after.SelectionStart, after.SelectionLength);
  }
}

// Fixes a control's text colours, so that the caption colour of its group
// box does not reach it.
void KeepTextColours(QWidget* control, const QColor& text) {
  QPalette colours = control->palette();
  // A colour set on the control itself takes precedence over the one inherited from its parent,
  // which ActivateGroup changes.
  colours.setColor(QPalette::WindowText, text);
  colours.setColor(QPalette::Text, text);
  control->setPalette(colours);
}

QColor CellBackground(CellColour colour, const QColor& view) {
  switch (colour) {
    case CellColour::White: return WhiteCell;
    case CellColour::Silver: return SilverCell;
    case CellColour::Breakpoint: return BreakpointCell;
    case CellColour::Cursor: return CursorCell;
    default: return view;
  }
}

// Group boxes with the caption on the frame's top line, interrupting it, so
// that controls placed 16 pixels down sit inside the frame.
class CaptionOnFrameStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    // Half the font height puts the frame line through the middle of the caption: at a height of
    // 14 the frame starts at 7.
    if (control == CC_GroupBox && part == SC_GroupBoxFrame) rect.setTop(option->fontMetrics.height() / 2);
    return rect;
  }
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameGroupBox) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    qDrawShadeRect(painter, option->rect, option->palette, true, 1, 0);
  }
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !group) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    QStyleOptionGroupBox part = *group;
    part.subControls = SC_GroupBoxFrame;
    painter->save();
    // The frame is drawn first with the caption's rectangle cut out of the clip, then the caption
    // by itself without that clip, so the line breaks where the text stands.
    painter->setClipRegion(QRegion(option->rect) - subControlRect(control, option, SC_GroupBoxLabel, widget));
    QProxyStyle::drawComplexControl(control, &part, painter, widget);
    painter->restore();
    part.subControls = SC_GroupBoxLabel;
    QProxyStyle::drawComplexControl(control, &part, painter, widget);
  }
};

}  // namespace

// A group box that reports presses on its own area (not on its children).
class DebugGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;
  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    QGroupBox::mousePressEvent(event);
    if (OnClick) OnClick();
  }
};

// A paint box: draws through the window and reports mouse presses.
class DebugPaintBox : public QWidget {
 public:
  using QWidget::QWidget;
  // Both callbacks are called without a test, so they must be set before the box is shown or
  // clicked.
  std::function<void(QPainter&)> OnPaint;
  std::function<void(QPoint)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    OnPaint(painter);
  }
  // The base handler is left out: it would ignore the press, and Qt would pass it on to the group
  // box.
  void mousePressEvent(QMouseEvent* event) override { OnMouseDown(event->position().toPoint()); }
};

// A single-line editor that may turn typed letters to upper case, offers
// each key to the window before editing with it, and reports clicks and
// the user's changes.
class DebugFieldEdit : public QLineEdit {
 public:
  explicit DebugFieldEdit(QWidget* parent) : QLineEdit(parent) {
    // textEdited comes from the user's edits, not from setText, so placing a text or changing its
    // case does not run this again.
    connect(this, &QLineEdit::textEdited, this, [this] { TextEdited(); });
  }
  bool UpperCase = false;
  std::function<bool(int key)> OnKeyDown;  // true: the key was taken
  std::function<void()> OnChange;
  std::function<void()> OnClick;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // A taken key never reaches the line edit, which is how Enter, Escape and the scrolling keys
    // act on the view.
    if (OnKeyDown && OnKeyDown(event->key())) return;
    QLineEdit::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    QLineEdit::mousePressEvent(event);
    if (OnClick) OnClick();
  }

 private:
  void TextEdited() {
    if (UpperCase) {
      QString upper = text();
      // Converting character by character keeps the length, so the old caret position stays valid.
      for (QChar& c : upper) c = c.toUpper();
      if (upper != text()) {
        int caret = cursorPosition();
        setText(upper);
        setCursorPosition(caret);
      }
    }
    // Comes after the change of case, so the handler sees the final letters.
    if (OnChange) OnChange();
  }
};

TDebugForm::TDebugForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("DebugForm");
  setWindowTitle("Debug Window");
  setFont(SansFont(FormFontPixels));
  viewFont_ = FixedFont(ViewFontPixels);
  textColour_ = palette().color(QPalette::WindowText);
  faceColour_ = palette().color(QPalette::Button);
  QPalette face = palette();
  face.setColor(QPalette::Window, faceColour_);
  setPalette(face);
  setAutoFillBackground(true);
  // Qt delivers the resize event of a hidden window only when it is shown, so resizeEvent does not
  // run before CreateView has filled views_.
  resize(DesignSize);
  // One style serves all the group boxes. setStyle takes no ownership, so the form owns it as a
  // child.
  groupStyle_ = new CaptionOnFrameStyle;
  groupStyle_->setParent(this);

  for (int v = 0; v < DebugViewCount; ++v) CreateView(DebugView(v));
  CreateRunControls();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  tools_ = new TDebugToolsForm(this);
  CreateShortcuts(this);
  // A shortcut works in the window it belongs to, so the tools window gets its own set; both sets
  // call this form.
  CreateShortcuts(tools_);

  ::DebugCreate();
  // Must come last: it uses the views, the message label and the engine's state.
  CloseEditors();
}

// One command with three outcomes: a hidden window is shown, and showEvent then does the rest; a
// visible one stops a running machine, or else comes to the front.
void TDebugForm::ShowDebugger() {
  if (!isVisible())
    show();
  else if (Debug.Running)
    StopInWindow();
  else
    raise();
  activateWindow();
}

// Does nothing while hidden, as the next showing calls DebugShow anyway.
void TDebugForm::MachineRestored() {
  if (!isVisible()) return;
  CloseEditors();
  DebugShow();
}

// The keys of desktop debuggers, in this window and the tools window only:
// the front panel keeps its own function keys.
void TDebugForm::CreateShortcuts(QWidget* window) {
  struct Key {
    QKeySequence Sequence;
    void (TDebugForm::*Command)();
  };
  const Key keys[] = {
      {Qt::Key_F5, &TDebugForm::ContinueInWindow},  {Qt::Key_F9, &TDebugForm::ToggleBreakpointAtCursor},
      {Qt::Key_F10, &TDebugForm::StepOver},         {Qt::Key_F11, &TDebugForm::StepInto},
      {Qt::SHIFT | Qt::Key_F11, &TDebugForm::StepOut}, {Qt::CTRL | Qt::Key_F10, &TDebugForm::RunToCursor},
  };
  for (const Key& key : keys) {
    auto* shortcut = new QShortcut(key.Sequence, window);
    connect(shortcut, &QShortcut::activated, this, key.Command);
  }
  auto* tools = new QShortcut(Qt::Key_F12, window);
  connect(tools, &QShortcut::activated, this, [this] { tools_->ShowAgain(); });
}

// ---- Construction ----------------------------------------------------------

DebugGroupBox* TDebugForm::CreateGroup(const QString& name, const char* caption, QRect geometry) {
  // Parented to the form directly, which ActivateGroup relies on to find the groups.
  auto* group = new DebugGroupBox(caption, this);
  group->setObjectName(name);
  group->setStyle(groupStyle_);
  group->setGeometry(geometry);
  return group;
}

void TDebugForm::CreateView(DebugView view) {
  const ViewLayout& layout = ViewLayouts[int(view)];
  QString prefix = layout.Prefix;
  DebugGroupBox* group = CreateGroup(prefix + "GroupBox", layout.Caption, layout.Group);
  group->OnClick = [this, view] { ViewGroupBoxClick(view); };

  auto* paintBox = new DebugPaintBox(group);
  paintBox->setObjectName(prefix + "PaintBox");
  paintBox->setGeometry(layout.PaintBox);
  paintBox->setFont(viewFont_);
  paintBox->OnPaint = [this, view](QPainter& painter) { ViewPaintBoxPaint(view, painter); };
  paintBox->OnMouseDown = [this, view](QPoint position) { ViewPaintBoxMouseDown(view, position); };

  auto* scrollBar = new QScrollBar(Qt::Vertical, group);
  scrollBar->setObjectName(prefix + "ScrollBar");
  scrollBar->setGeometry(layout.ScrollBar);
  // Without focus of its own the scroll bar leaves the keyboard with the view's editor.
  scrollBar->setFocusPolicy(Qt::NoFocus);
  KeepTextColours(scrollBar, textColour_);
  scrollBar->setSingleStep(1);
  scrollBar->setPageStep(1);
  // actionTriggered reports only the user's actions, so setValue in ApplyScrollSettings does not
  // lead back here.
  connect(scrollBar, &QScrollBar::actionTriggered, this, [this, view] { ViewBoxScroll(view); });

  // Created after the paint box, so it lies above it.
  auto* edit = new DebugFieldEdit(group);
  edit->setObjectName(prefix + "Edit");
  edit->setFrame(false);
  edit->setFont(viewFont_);
  edit->setFocusPolicy(Qt::ClickFocus);
  // The text starts at the editor's left edge, on the cells it covers.
  edit->setTextMargins(-EditorInnerMargin, 0, -EditorInnerMargin, 0);
  KeepTextColours(edit, textColour_);
  QPalette colours = edit->palette();
  colours.setColor(QPalette::Base, EditorBackground);
  edit->setPalette(colours);
  edit->setMaxLength(4);
  edit->UpperCase = view == DebugView::Registers || view == DebugView::Main;
  edit->OnKeyDown = [this, view](int key) { return ViewEditKeyDown(view, key); };
  edit->OnChange = [this, view] { ViewEditChange(view); };

  views_[int(view)] = {group, paintBox, scrollBar, edit};
  if (view == DebugView::List) CreateAssemblerMessage(group);
}

// Says why a typed line was not assembled, on the row beside its editor.
void TDebugForm::CreateAssemblerMessage(DebugGroupBox* group) {
  assemblerMessage_ = new QLabel(group);
  assemblerMessage_->setObjectName("ListErrorLabel");
  QPalette colours = assemblerMessage_->palette();
  colours.setColor(QPalette::WindowText, ErrorText);
  colours.setColor(QPalette::Window, EditorBackground.lighter(170));
  assemblerMessage_->setPalette(colours);
  assemblerMessage_->setAutoFillBackground(true);
  assemblerMessage_->hide();
}

void TDebugForm::ShowAssemblerMessage(int caretIndex) {
  const ViewControls& list = views_[int(DebugView::List)];
  QSize cell = CellSize();
  // Below the editor's row, or above it on the last row.
  int row = list.Edit->y() - list.PaintBox->y() + cell.height();
  // With 15-pixel cells and a 137-pixel paint box, an editor at 120 would put the message at 135
  // to 150, past the edge, so it goes to 105, the row above the editor.
  if (row + cell.height() > list.PaintBox->height()) row -= 2 * cell.height();
  assemblerMessage_->setText(QString("Not assembled: error at character %1").arg(caretIndex + 1));
  assemblerMessage_->setGeometry(list.PaintBox->x(), list.PaintBox->y() + row, list.PaintBox->width(),
                                 cell.height());
  assemblerMessage_->show();
  assemblerMessage_->raise();
}

QLineEdit* TDebugForm::CreateRunEdit(DebugGroupBox* group, const char* name, int radix,
                                     void (TDebugForm::*click)()) {
  auto* edit = new DebugFieldEdit(group);
  edit->setObjectName(name);
  edit->setGeometry(RunEditGeometry);
  edit->setFont(viewFont_);
  edit->setFocusPolicy(Qt::ClickFocus);
  KeepTextColours(edit, textColour_);
  edit->UpperCase = true;
  // The editor owns this function, so the captured pointer cannot outlive it. Upper-casing has
  // already run when the filter sees the text.
  edit->OnChange = [edit, radix] { FilterEditor(edit, radix); };
  // A click in the field does the same as a click on its group: it moves the focus and closes any
  // open view editor.
  edit->OnClick = [this, click] { (this->*click)(); };
  return edit;
}

QPushButton* TDebugForm::CreateRunButton(DebugGroupBox* group, const char* name,
                                         void (TDebugForm::*click)()) {
  auto* button = new QPushButton("Run", group);
  button->setObjectName(name);
  button->setGeometry(RunButtonGeometry);
  button->setFocusPolicy(Qt::NoFocus);
  KeepTextColours(button, textColour_);
  connect(button, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
  return button;
}

void TDebugForm::CreateRunControls() {
  stepGroupBox_ = CreateGroup("StepGroupBox", " Single step ", StepGroupGeometry);
  stepGroupBox_->OnClick = [this] { StepGroupBoxClick(); };
  CreateRunButton(stepGroupBox_, "StepButton", &TDebugForm::StepButtonClick);

  traceGroupBox_ = CreateGroup("TraceGroupBox", " Number of steps (decimal) ", TraceGroupGeometry);
  traceGroupBox_->OnClick = [this] { TraceGroupBoxClick(); };
  // The radix decides what FilterEditor lets stay: decimal digits for the count, hexadecimal ones
  // for the address.
  traceEdit_ = CreateRunEdit(traceGroupBox_, "TraceEdit", 10, &TDebugForm::TraceGroupBoxClick);
  CreateRunButton(traceGroupBox_, "TraceButton", &TDebugForm::TraceButtonClick);

  bpGroupBox_ = CreateGroup("BpGroupBox", " Breakpoint address (hex) ", BpGroupGeometry);
  bpGroupBox_->OnClick = [this] { BpGroupBoxClick(); };
  bpEdit_ = CreateRunEdit(bpGroupBox_, "BpEdit", 16, &TDebugForm::BpGroupBoxClick);
  CreateRunButton(bpGroupBox_, "BpButton", &TDebugForm::BpButtonClick);
}

void TDebugForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (int v = 0; v < DebugViewCount; ++v) {
    const ViewLayout& layout = ViewLayouts[v];
    QRect group = layout.Group;
    // At a window height of 510 the group grows by 100 to 261 and its paint box from 137 to 237.
    // The geometry starts from the layout each time, so repeated resizing adds no error.
    if (layout.GrowsWithWindow)
      group.setHeight(std::max(0, group.height() + height() - DesignSize.height()));
    int dw = group.width() - layout.Group.width(), dh = group.height() - layout.Group.height();
    const ViewControls& controls = views_[v];
    controls.Group->setGeometry(group);
    controls.PaintBox->setGeometry(layout.PaintBox.adjusted(0, 0, dw, dh));
    controls.ScrollBar->setGeometry(layout.ScrollBar.translated(dw, 0).adjusted(0, 0, 0, dh));
  }
}

// ---- Shared helpers --------------------------------------------------------

void TDebugForm::ActivateGroup(const DebugGroupBox* group) {
  QList<QGroupBox*> groups = findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
  for (QGroupBox* each : groups) {
    QPalette caption = each->palette();
    caption.setColor(QPalette::WindowText, each == group ? ActiveCaption : textColour_);
    each->setPalette(caption);
  }
}

// The shared way into any group: focus first, then captions, then closing the editor of whichever
// view had one open. Closing does not take the focus away, because the editor only shrinks.
void TDebugForm::FocusGroup(QWidget* focus, const DebugGroupBox* group) {
  focus->setFocus();
  ActivateGroup(group);
  CloseEditors();
}

void TDebugForm::CloseEditors() {
  // The engine is told first, because RepaintViews draws from its state.
  CloseEditorsState();
  assemblerMessage_->hide();
  for (const ViewControls& controls : views_) {
    controls.Edit->setText(QString());
    // Zero width instead of hide(): a hidden widget loses the keyboard focus, and then neither
    // navigation keys nor Enter would reach ViewEditKeyDown.
    controls.Edit->setGeometry(0, 0, 0, controls.Edit->height());
  }
  RepaintViews();
}

void TDebugForm::PlaceEditor(DebugView view, const EditorField& field) {
  const ViewControls& controls = views_[int(view)];
  QSize cell = CellSize();
  QPoint origin = controls.PaintBox->pos();
  DebugFieldEdit* edit = controls.Edit;
  // Field positions count cells in the paint box; adding its origin gives coordinates in the group
  // box, which is the editor's parent.
  edit->setGeometry(origin.x() + field.Column * cell.width(), origin.y() + field.Row * cell.height(),
                    field.Width * cell.width(), cell.height());
  QString value = QString::fromStdU16String(field.Text);
  // The limit comes before setText, which cuts a longer text off. It is at least the length of the
  // value: a 6-character text in a 4-cell field sets it to 6.
  edit->setMaxLength(std::max(field.Width, int(value.size())));
  edit->setText(value);
  // The first typed character then replaces the whole value.
  edit->selectAll();
  edit->UpperCase = field.UpperCase;
}

QSize TDebugForm::CellSize() const {
  // The width of '0' stands for every character, which relies on viewFont_ having one width for
  // all of them.
  QFontMetrics metrics(viewFont_);
  return {metrics.horizontalAdvance('0'), metrics.height()};
}

int TDebugForm::Rows(DebugView view) const {
  // Whole rows only: 137 pixels hold 9 rows of 15, and the 2 left over count for nothing.
  return views_[int(view)].PaintBox->height() / CellSize().height();
}

int TDebugForm::Columns(DebugView view) const {
  return views_[int(view)].PaintBox->width() / CellSize().width();
}

void TDebugForm::ApplyScrollSettings(DebugView view, const ScrollSettings& bar) {
  QScrollBar* scrollBar = views_[int(view)].ScrollBar;
  scrollBar->setRange(bar.Min, std::max(bar.Min, bar.Max));
  // The range comes first, because setValue clamps to it.
  scrollBar->setValue(bar.Position);
  if (bar.LargeChange) scrollBar->setPageStep(*bar.LargeChange);
}

// The scroll bars follow the state at once, so that keys pressed before
// the next paint scroll from the right position.
void TDebugForm::RepaintViews() {
  for (int v = 0; v < DebugViewCount; ++v) {
    DebugView view = DebugView(v);
    // Only the scroll settings of the picture are used here; the cells are computed again when Qt
    // runs the paint that update() schedules.
    ApplyScrollSettings(view, PaintView(view, Rows(view)).Bar);
    views_[v].PaintBox->update();
  }
}

// ---- View handlers ---------------------------------------------------------

void TDebugForm::ViewGroupBoxClick(DebugView view) {
  FocusGroup(views_[int(view)].Edit, views_[int(view)].Group);
}

// Uses sliderPosition(), because actionTriggered comes before value() takes on the new position.
void TDebugForm::ViewBoxScroll(DebugView view) {
  // The view moves first, so that the bar keeps the position it moves to.
  ScrollView(view, views_[int(view)].ScrollBar->sliderPosition());
  ViewGroupBoxClick(view);
}

void TDebugForm::ViewPaintBoxMouseDown(DebugView view, QPoint position) {
  // Closes an open editor first; a field found under the click then opens its own.
  ViewGroupBoxClick(view);
  QSize cell = CellSize();
  std::optional<EditorField> field = MouseDownView(view, position.x() / cell.width(),
                                                   position.y() / cell.height(), Rows(view), Columns(view));
  if (field) PlaceEditor(view, *field);
  RepaintViews();
}

void TDebugForm::ViewPaintBoxPaint(DebugView view, QPainter& painter) {
  ViewPicture picture = PaintView(view, Rows(view));
  ApplyScrollSettings(view, picture.Bar);
  QWidget* paintBox = views_[int(view)].PaintBox;
  painter.fillRect(paintBox->rect(), faceColour_);
  painter.setFont(viewFont_);
  painter.setPen(textColour_);
  QFontMetrics metrics(viewFont_);
  QSize cell = CellSize();
  for (const TextCell& text : picture.Cells) {
    QString shown = QString::fromStdString(text.Text);
    QRect box(text.Column * cell.width(), text.Row * cell.height(), metrics.horizontalAdvance(shown),
              cell.height());
    painter.fillRect(box, CellBackground(text.Background, faceColour_));
    painter.setPen(text.Changed ? ChangedText : textColour_);
    // drawText takes the baseline, which lies the font's ascent below the top of the cell.
    painter.drawText(box.left(), box.top() + metrics.ascent(), shown);
  }
}

bool TDebugForm::ViewEditKeyDown(DebugView view, int key) {
  const ViewControls& controls = views_[int(view)];
  const QScrollBar* bar = controls.ScrollBar;
  ScrollBarState state{bar->minimum(), bar->maximum(), bar->value(), bar->pageStep(), bar->singleStep()};
  int position = ScrollKey(NavigationKeyOf(key), state);
  // Navigation keys scroll only while no field is open. With one open they fall through to the
  // line edit, where Home and End move the caret.
  if (position >= 0 && Debug.EditMode == EditNone) {
    ScrollView(view, position);
    RepaintViews();
    return true;
  }
  if (IsEnter(key)) {
    EnterResult result = EnterView(view, TextOf(controls.Edit));
    if (result.Close) {
      CloseEditors();
    } else if (result.CaretIndex) {
      // A refused text stays open for correction, with the caret at the place of the error.
      controls.Edit->setCursorPosition(*result.CaretIndex);
      ShowAssemblerMessage(*result.CaretIndex);
    }
    return true;
  }
  if (key == Qt::Key_Escape) {
    CloseEditors();
    return true;
  }
  return false;
}

void TDebugForm::ViewEditChange(DebugView view) {
  // A radix of 0 means that the field takes any text, and nothing is filtered.
  if (int radix = EditorRadix(view)) FilterEditor(views_[int(view)].Edit, radix);
}

// ---- Run control -----------------------------------------------------------

void TDebugForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window system's own show (a restore from minimised) is no showing.
  if (!event->spontaneous()) DebugShow();
}

void TDebugForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hiding by the window system, such as minimising, leaves the engine and the tools window as
  // they are.
  if (!event->spontaneous()) DebugHide();
}

// The leading :: picks the engine's function of the same name; without it the method would call
// itself without end.
void TDebugForm::DebugShow() {
  ::DebugShow();
  const ViewControls& list = views_[int(DebugView::List)];
  list.Edit->setFocus();
  ActivateGroup(list.Group);
  RepaintViews();
  tools_->FollowDebugger();
  tools_->Stopped();
}

void TDebugForm::DebugHide() {
  CloseEditors();
  ::DebugHide();
  tools_->hide();
}

void TDebugForm::StopInWindow() {
  StopRun();
  ActivateGroup(views_[int(DebugView::List)].Group);
  Refresh();
  tools_->Stopped();
}

void TDebugForm::Refresh() {
  // Also repaints the views, so no separate RepaintViews is needed.
  CloseEditors();
  tools_->Refresh();
}

void TDebugForm::ContinueInWindow() {
  if (Debug.Running) return;
  // A continued run leaves the window open, unlike one started through StartRun.
  ContinueRun();
  CloseEditors();
  tools_->SetStatus("Running");
}

void TDebugForm::BreakInWindow() {
  if (!Debug.Running) return;
  StopInWindow();
  tools_->SetStatus("Stopped");
}

void TDebugForm::StepInto() {
  if (Debug.Running) return;
  // Calls the method, not the engine's function, so the focus moves to the step group as with a
  // click on Run.
  StepButtonClick();
  tools_->Refresh();
  tools_->Stopped();
}

// The goal is armed only on a stopped machine, so a key pressed during a run sets no goal.
void TDebugForm::RunToGoal(void (*arm)()) {
  if (Debug.Running) return;
  arm();
  ContinueInWindow();
}

void TDebugForm::StepOver() { RunToGoal(ArmStepOver); }

void TDebugForm::StepOut() {
  if (Debug.Running) return;
  // RunToGoal takes functions without a result, but arming can fail here, and then the machine
  // must not run.
  if (!ArmStepOut()) return tools_->SetStatus("No call to step out of");
  ContinueInWindow();
}

void TDebugForm::RunToCursor() {
  // A negative cursor address means that no row was chosen.
  if (Debug.CursorAddress < 0) return tools_->SetStatus("Click a row of the listing first");
  // The address is passed in two parts: 0x21234 becomes 0x1234 and 2. The lambda captures nothing,
  // as it must to convert to the plain function pointer.
  RunToGoal([] { ArmRunUntil(uint16_t(Debug.CursorAddress), Debug.CursorAddress >> 16); });
}

// The status line then says where the machine went back to, so that it
// no longer shows the reason of the stop that came later.
void TDebugForm::GoBack(const std::function<ReverseResult()>& back, const QString& done) {
  if (Debug.Running) return;
  ReverseResult result = back();
  if (!result.Ok) return tools_->SetStatus(QString::fromStdString(result.Error));
  MachineRestored();
  Refresh();
  // An id of 0 stands for no breakpoint; done is shown then, which ReverseContinue leaves empty.
  tools_->SetStatus(result.BreakpointId ? QString("Back: breakpoint %1").arg(result.BreakpointId) : done);
}

void TDebugForm::StepBack() { GoBack([] { return ::ReverseStep(); }, "Back: 1 step"); }

void TDebugForm::StepBackOver() { GoBack(::ReverseNext, "Back: over"); }

void TDebugForm::ReverseContinue() { GoBack(::ReverseContinue, QString()); }

void TDebugForm::ToggleBreakpointAtCursor() {
  if (Debug.CursorAddress < 0) return tools_->SetStatus("Click a row of the listing first");
  ToggleBreakpointAt(Debug.CursorAddress);
  Refresh();
}

void TDebugForm::ShowInListing(int32_t address) {
  SetListAddress(address);
  // The cursor goes along with the listing, so that RunToCursor and ToggleBreakpointAtCursor then
  // act on the shown address.
  Debug.CursorAddress = address;
  Refresh();
}

void TDebugForm::ShowInHex(int32_t address) {
  ShowHexAt(address);
  Refresh();
}

void TDebugForm::StepGroupBoxClick() { FocusGroup(stepGroupBox_, stepGroupBox_); }

void TDebugForm::StepButtonClick() {
  ::StepButtonClick();
  StepGroupBoxClick();
}

void TDebugForm::TraceGroupBoxClick() { FocusGroup(traceEdit_, traceGroupBox_); }

void TDebugForm::TraceButtonClick() { StartRun(::TraceButtonClick, traceEdit_, traceGroupBox_); }

void TDebugForm::BpGroupBoxClick() { FocusGroup(bpEdit_, bpGroupBox_); }

void TDebugForm::BpButtonClick() { StartRun(::BpButtonClick, bpEdit_, bpGroupBox_); }

void TDebugForm::StartRun(bool (*start)(const EditorText&), QLineEdit* edit, const DebugGroupBox* group) {
  bool run = start(TextOf(edit));
  FocusGroup(edit, group);
  // hide() leads through hideEvent to DebugHide, which also hides the tools window. When start
  // returns false the window stays, with the focus in the field.
  if (run) hide();
}
