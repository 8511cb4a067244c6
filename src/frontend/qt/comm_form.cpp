/*
 * Builds the transfer window by hand at fixed positions and keeps it in step with the shared Comm
 * state. Settings flow from the controls straight into Comm, while progress comes back through the
 * Comm.Changed callback, which reaches the one window through CommForm and redraws it in
 * ShowTransfer. The Send and Receive buttons first ask for a file and start nothing when the
 * dialog is cancelled.
 */
#include "frontend/qt/comm_form.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <algorithm>

#include "frontend/qt/fonts.h"

namespace {

// The client area of a 203 x 378 window with a caption bar and borders.
constexpr QSize ClientSize{195, 351};
constexpr int StatusBarHeight = 19;
constexpr int CheckBoxWidth = 145;
constexpr int CheckBoxHeight = 17;

TCommForm* CommForm = nullptr;  // the one instance, which follows the transfer

constexpr int BesideGap = 8;  // between the main window and this one

}  // namespace

QPoint CommWindowPlace(const QRect& mainFrame, const QSize& frame, const QRect& screen) {
  // QRect's bottom() is the last row inside, hence the + 1. On a screen of rows 0 to 1079 a
  // 378-high frame can start at 702 at the lowest, so a main window at 900 gives 702. The max
  // keeps the clamp's bounds in order when the frame is taller than the screen.
  int lowest = std::max(screen.top(), screen.bottom() + 1 - frame.height());
  int top = std::clamp(mainFrame.top(), screen.top(), lowest);
  // The right side is tried first: a main frame at 100, 300 wide, has right() 399, which puts this
  // window at 408.
  for (int left : {mainFrame.right() + 1 + BesideGap, mainFrame.left() - BesideGap - frame.width()}) {
    QRect beside(QPoint(left, top), frame);
    if (screen.contains(beside)) return beside.topLeft();
  }
  QRect centred(QPoint(), frame);
  centred.moveCenter(mainFrame.center());
  return centred.topLeft();
}

TCommForm::TCommForm(const QWidget* mainForm) : mainForm_(mainForm) {
  // Set before the controls are built, because the callback installed during creation finds the
  // window through it.
  CommForm = this;
  CommFormCreate();
}

TCommForm::~TCommForm() {
  // Comm lives on after the window, so the callback must not stay behind.
  Comm.Changed = nullptr;
  CommForm = nullptr;
}

QPushButton* TCommForm::CreateButton(const char* name, const char* caption, QRect geometry,
                                     void (TCommForm::*click)()) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  button->setGeometry(geometry);
  // The button takes the focus when clicked but is left out of the Tab order.
  button->setFocusPolicy(Qt::ClickFocus);
  connect(button, &QPushButton::clicked, this, click);
  return button;
}

// Caption on the left of the box, as the window has always shown them.
QCheckBox* TCommForm::CreateCheckBox(const char* name, const char* caption, QPoint at,
                                     bool CommState::*setting) {
  auto* box = new QCheckBox(caption, this);
  box->setObjectName(name);
  box->setGeometry(QRect(at, QSize(CheckBoxWidth, CheckBoxHeight)));
  box->setLayoutDirection(Qt::RightToLeft);
  box->setFocusPolicy(Qt::ClickFocus);
  // Set before the connection is made, so showing the current setting does not write it back. The
  // lambda keeps only the pointer to the member, and the connection ends with this window.
  box->setChecked(Comm.*setting);
  connect(box, &QCheckBox::toggled, this, [setting](bool checked) { Comm.*setting = checked; });
  return box;
}

void TCommForm::CommFormCreate() {
  setObjectName("CommForm");
  setWindowTitle("Comm. Window");
  // Typing goes on reaching the machine through the main window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(SansFont(13));
  // The controls have fixed coordinates and no layout, so the size must not change.
  setFixedSize(ClientSize);

  SendProgressBar = new QProgressBar(this);
  SendProgressBar->setObjectName("SendProgressBar");
  SendProgressBar->setGeometry(24, 24, 145, 17);
  SendProgressBar->setTextVisible(false);
  SendProgressBar->hide();

  SendButton = CreateButton("SendButton", "Send", QRect(40, 56, 113, 25), &TCommForm::SendButtonClick);

  auto* delayLabel = new QLabel("Char delay:", this);
  delayLabel->setObjectName("DelayLabel");
  delayLabel->move(24, 100);
  DelaySpinEdit = new QSpinBox(this);
  DelaySpinEdit->setObjectName("DelaySpinEdit");
  DelaySpinEdit->setGeometry(112, 96, 57, 26);
  // The range comes before the value: a spin box starts with 0 to 99 and would cut a larger delay
  // down to that.
  DelaySpinEdit->setRange(0, MaxCharDelay);
  DelaySpinEdit->setValue(Comm.CharDelay);
  connect(DelaySpinEdit, &QSpinBox::valueChanged, this, [](int value) { Comm.CharDelay = value; });

  CreateCheckBox("FlowCheckBox", "Xon/Xoff", {24, 128}, &CommState::XonXoff);
  CreateCheckBox("AppendEofCheckBox", "Append EOF", {24, 152}, &CommState::AppendEof);
  RecvButton = CreateButton("RecvButton", "Receive", QRect(40, 192, 113, 25), &TCommForm::RecvButtonClick);
  StopButton = CreateButton("StopButton", "Stop", QRect(40, 256, 113, 25), &TCommForm::StopButtonClick);
  CreateCheckBox("StopEofCheckBox", "Stop upon EOF", {24, 296}, &CommState::StopUponEof);

  auto* statusBar = new QStatusBar(this);
  statusBar->setObjectName("CommStatusBar");
  statusBar->setSizeGripEnabled(false);
  // A plain QWidget reserves no room for a status bar, so it is put at the bottom by hand: 351 -
  // 19 places its top at 332.
  statusBar->setGeometry(0, ClientSize.height() - StatusBarHeight, ClientSize.width(), StatusBarHeight);
  StatusText = new QLabel(statusBar);
  StatusText->setObjectName("CommStatusText");
  statusBar->addWidget(StatusText, 1);

  // The first file dialog starts in the current directory.
  lastDirectory_ = QDir::currentPath();

  // Last, because ShowTransfer uses controls created above. The direct call then shows the current
  // state without waiting for a change.
  Comm.Changed = &TCommForm::TransferChanged;
  ShowTransfer();
}

void TCommForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Placed on the first show only, so a window the user has moved stays there when it is opened
  // again.
  if (placed_ || !mainForm_) return;
  placed_ = true;
  QScreen* screen = mainForm_->screen();
  QRect available = screen ? screen->availableGeometry() : QRect(mainForm_->frameGeometry());
  move(CommWindowPlace(mainForm_->frameGeometry(), frameGeometry().size(), available));
}

void TCommForm::TransferChanged() {
  // A static function, since Comm.Changed carries no object; it does nothing once the window is
  // gone.
  if (CommForm) CommForm->ShowTransfer();
}

void TCommForm::ShowTransfer() {
  const CommProgress& p = Comm.Progress;
  // The range must be set first, because a progress bar ignores a value outside its current range.
  SendProgressBar->setRange(p.Minimum, p.Maximum);
  SendProgressBar->setValue(p.Position);
  SendProgressBar->setVisible(p.Visible);
  // Sending and receiving can start only when idle, and Stop works only when not, so the buttons
  // offer one transfer at a time.
  bool idle = CurrentCommMode() == CommMode::Idle;
  SendButton->setEnabled(idle);
  RecvButton->setEnabled(idle);
  StopButton->setEnabled(!idle);
  StatusText->setText(QString::fromStdString(Comm.StatusText));
}

// A new dialog each time, so that it opens with an empty name field and
// nothing selected (a reused one offers the last name again, and typing adds
// to it), in the directory of the file last chosen.
std::optional<std::string> TCommForm::ChooseFile(QFileDialog::AcceptMode mode) {
  QFileDialog dialog(this);
  dialog.setObjectName(mode == QFileDialog::AcceptOpen ? "OpenDialog1" : "SaveDialog1");
  dialog.setAcceptMode(mode);
  // Saving keeps the dialog's default mode, which accepts a name that does not exist yet.
  if (mode == QFileDialog::AcceptOpen) dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(lastDirectory_);
  // A cancelled dialog leaves lastDirectory_ as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().constFirst();
  lastDirectory_ = QFileInfo(chosen).absolutePath();
  // encodeName gives the file name in the bytes the file system uses.
  return QFile::encodeName(chosen).toStdString();
}

void TCommForm::SendButtonClick() {
  if (std::optional<std::string> path = ChooseFile(QFileDialog::AcceptOpen)) CommStartSend(*path);
}

void TCommForm::RecvButtonClick() {
  if (std::optional<std::string> path = ChooseFile(QFileDialog::AcceptSave)) CommStartReceive(*path);
}

void TCommForm::StopButtonClick() { CommStop(); }
