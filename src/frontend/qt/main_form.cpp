#include "frontend/qt/main_form.h"

#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "frontend/disk_copy.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "frontend/snapshot_file.h"
#include "frontend/qt/app_identity.h"
#include "frontend/qt/fonts.h"
#include "frontend/qt/host_keys.h"
#include "frontend/qt/key_help.h"
#include "frontend/qt/key_map_dialog.h"
#include "frontend/qt/settings_dialog.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/qt/panel_settings.h"
#include "frontend/qt/plain_face.h"
#include "frontend/qt/state_actions.h"
#include "frontend/qt/screenshots.h"
#include "frontend/qt/window_place.h"
#include "peripherals/dos.h"
#include "peripherals/host_file.h"
#include "peripherals/host_report.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd_text.h"
#include "processor/cycle.h"

namespace {

constexpr QRgb LcdLit = LcdShadeColour(LcdShadeLit);
constexpr QRgb LcdUnlit = LcdShadeColour(LcdShadeUnlit);
constexpr QRgb LcdInReset = LcdShadeColour(LcdShadeInReset);
constexpr QRgb SpriteTransparent = qRgb(0xFF, 0xFF, 0xFF);
constexpr QRgb BlankPicture = qRgb(0xFF, 0xFF, 0xFF);
constexpr int LcdWidth = 384;
constexpr int LcdHeight = 64;
constexpr int KeysWidth = 202;
constexpr int KeysHeight = 54;
constexpr int WakeKey = 67;  // releasing it wakes a halted processor

QImage BlankImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(BlankPicture);
  return image;
}

// The sprite with its white pixels made transparent.
QImage WithWhiteTransparent(const QImage& sprite) {
  QImage masked = sprite.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < masked.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
    for (int x = 0; x < masked.width(); ++x)
      if ((line[x] & RGB_MASK) == (SpriteTransparent & RGB_MASK)) line[x] = qRgba(0, 0, 0, 0);
  }
  return masked;
}

TMainForm::DropChoice AskWhatToDoWith(QWidget* parent, const QString& name) {
  QMessageBox box(QMessageBox::Question, "Plenix", "What should be done with " + name + "?", QMessageBox::Cancel,
                  parent);
  QPushButton* type = box.addButton("Type it", QMessageBox::AcceptRole);
  QPushButton* copy = box.addButton("Copy to disk", QMessageBox::AcceptRole);
  box.exec();
  if (box.clickedButton() == type) return TMainForm::DropChoice::Type;
  if (box.clickedButton() == copy) return TMainForm::DropChoice::CopyToDisk;
  return TMainForm::DropChoice::Cancel;
}

// A state file by its name or by its first bytes. Only a regular file is
// looked into: a pipe or device would keep the window waiting.
bool IsStateFile(const QString& path) {
  if (path.endsWith(SnapshotExtension)) return true;
  OpenedFile opened = OpenForReading(path.toStdString());
  if (opened.Result != HostOpen::Opened) return false;
  QFile file;
  const QByteArray magic(SnapshotMagic);
  if (!file.open(opened.Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(opened.Fd);
    return false;
  }
  return file.read(magic.size()) == magic;
}

QString AboutText() {
  return QString(
             "<p><b>%1</b> %2</p>"
             "<p>An emulator of the Plenix pocket computer.</p>"
             "<p>Libraries: Qt %3 (LGPL 3), inih (BSD 3-clause), libpng (libpng licence), "
             "zlib (zlib licence), Nettle (LGPL 3 or GPL 2), giflib (MIT), nlohmann/json (MIT), "
             "CLI11 (BSD 3-clause).</p>"
             "<p>Fonts: the character set's codes 32-126 and 160-255 come from the "
             "\"Misc Fixed\" 5x8 font (public domain); the key legends of the face were "
             "rendered in DejaVu Sans Bold (Bitstream Vera licence); the debug window uses "
             "Liberation Mono (SIL Open Font License 1.1). The other windows use the system's fonts.</p>")
      .arg(ApplicationTitle, DRAVIK_VERSION, qVersion());
}

// The face keeps the focus, so that typing goes on reaching the machine,
// also where the platform activates every window it shows.
void ShowKeepingTheFocus(QWidget* window, QWidget* face) {
  if (!window) return;
  window->show();
  window->raise();
  face->activateWindow();
}

}  // namespace

TMainForm::TMainForm(const std::string& programPath, ImageSource source) {
  setWindowTitle("Plenix");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  SetZoom(PanelSettings::Zoom());
  setWindowFlag(Qt::WindowStaysOnTopHint, PanelSettings::AlwaysOnTop());
  menu_ = new PanelMenu(*this);
  setAcceptDrops(true);
  AskDropChoice = [this](const QString& name) { return AskWhatToDoWith(this, name); };
  AskOverwrite = [this](const QString& name) {
    return QMessageBox::question(this, "Plenix", "The disk directory already holds " + name + ". Replace it?") ==
           QMessageBox::Yes;
  };
  setFocusPolicy(Qt::StrongFocus);
  RunTimer.setTimerType(Qt::PreciseTimer);
  RunTimer.setInterval(RunTimerInterval);
  SecTimer.setInterval(SecTimerInterval);
  RefreshTimer.setInterval(RefreshTimerInterval);
  connect(&RunTimer, &QTimer::timeout, this, [this] { RunTimerHandler([this] { RunEvent(); }); });
  connect(&SecTimer, &QTimer::timeout, this, [this] { RunTimerHandler(OnSecTimer); });
  connect(&RefreshTimer, &QTimer::timeout, this, [this] { RunTimerHandler([this] { OnRefreshTimer(); }); });
  FormCreate(programPath, source);
  states_ = new StateActions(*this);
  states_->AddTo(*menu_, menu_->Action("paste"));
}

TMainForm::~TMainForm() {
  SetDebuggerShowHandler(nullptr);
  FormClose();
}

void TMainForm::SetCompanionWindows(std::function<void()> showDebugger, QWidget* commForm) {
  showDebugger_ = std::move(showDebugger);
  commForm_ = commForm;
  SetDebuggerShowHandler(showDebugger_);
}

// ---- Start and end --------------------------------------------------------

void TMainForm::FormCreate(const std::string& programPath, ImageSource source) {
  // The face covers the whole window: its background is never erased.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  FaceBitmap = BlankImage(FaceWidth, FaceHeight);
  LcdBitmap = BlankImage(LcdWidth, LcdHeight);
  KeysBitmap = BlankImage(KeysWidth, KeysHeight);
  StartupCreate(programPath, source);
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // "Fit to screen" fits the screen the window is on.
  if (windowHandle() && !fitFollowsScreen_) {
    fitFollowsScreen_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
      if (zoomChoice_ == FitZoom) SetZoom(FitZoom);
    });
  }
  if (!shown_) FormShow();
}

void TMainForm::FormShow() {
  shown_ = true;
  LoadPictures();
  LcdBitmap.fill(LcdInReset);
  StartupShow();
  LastLcdControl = uint8_t(~Lcd.LcdControl);
  StartTimers();
  LcdDirty = true;
}

namespace {

bool LoadPicture(QImage& image, const char* name) {
  std::optional<std::vector<uint8_t>> bytes = ReadPicture(name);
  return bytes && image.loadFromData(bytes->data(), int(bytes->size()));
}

}  // namespace

// Key sprites of another size would be cut from the wrong places: they are
// refused like a missing file, and the blank sprites draw nothing. Without
// its picture the face is drawn plain, keys and window buttons outlined.
void TMainForm::LoadPictures() {
  QImage keys;
  if (LoadPicture(keys, KeysPicture) && keys.size() == QSize(KeysWidth, KeysHeight))
    KeysBitmap = keys.convertToFormat(QImage::Format_RGB32);
  else
    ReportLoadFailure(KeysPicture);
  if (LoadPicture(WorkBitmap, FacePicture)) {
    QPainter(&FaceBitmap).drawImage(0, 0, WorkBitmap);
  } else {
    FaceBitmap = PlainFace(FaceWidth, FaceHeight);
    ReportLoadFailure(FacePicture);
  }
  update();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMainForm::RequestClose() {
  if (handlerRunning_)
    closePending_ = true;
  else
    close();
}

void TMainForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  Driver.BreakFlag = true;
  StopTimers();
  SetRecording(false);
  StartupClose();
  FaceBitmap = QImage();
  LcdBitmap = QImage();
  KeysBitmap = QImage();
  WorkBitmap = QImage();
  emit Closed();
}

// ---- Timers ---------------------------------------------------------------

void TMainForm::StartTimers() { SetSpeed(pacer_.Mode()); }

// While the run timer runs, its events refresh the LCD too (every fifth at
// 1 x), so the window wakes 100 times a second instead of 120; the refresh
// timer takes over while the run timer is stopped.
void TMainForm::RunRefreshTimerWhileStill() {
  if (pacer_.Running()) RefreshTimer.stop();
  else RefreshTimer.start();
}

void TMainForm::RefreshIfDue() {
  // Half a run tick early, so that the timer's jitter never skips a turn.
  constexpr int64_t RefreshDue = (RefreshTimerInterval - RunTimerInterval / 2) * 1000;
  int64_t now = Pacer::SteadyMicroseconds();
  if (now - lastRefresh_ < RefreshDue) return;
  lastRefresh_ = now;
  OnRefreshTimer();
}

// ---- Speed ----------------------------------------------------------------

void TMainForm::SetSpeed(Speed mode) {
  pacer_.SetSpeed(mode);
  if (shown_ && !closed_) {
    RunTimer.setInterval(pacer_.TimerInterval());
    if (pacer_.Running()) RunTimer.start();
    else RunTimer.stop();
    RunRefreshTimerWhileStill();
    if (pacer_.HostSeconds()) SecTimer.start();
    else SecTimer.stop();
  }
  ShowSpeedCaption();
}

void TMainForm::TogglePause() {
  if (pacer_.Mode() == Speed::Paused) {
    SetSpeed(speedBeforePause_);
  } else {
    speedBeforePause_ = pacer_.Mode();
    SetSpeed(Speed::Paused);
  }
}

void TMainForm::RunEvent() {
  pacer_.RunEvent([this] { typer_.Tick(); });
  RefreshIfDue();
  // Fastest runs whenever the host is idle, except while the debugger holds the machine.
  if (RunTimer.interval() != pacer_.TimerInterval()) RunTimer.setInterval(pacer_.TimerInterval());
}

void TMainForm::ShowSpeedCaption() {
  std::string caption = SpeedCaption(pacer_.Mode(), pacer_.AchievedFactor());
  if (typer_.Typing())
    caption += (caption.empty() ? "" : "  ") + std::string("Typing, ") + std::to_string(typer_.KeysLeft()) + " keys left";
  if (caption == speedCaption_) return;
  speedCaption_ = caption;
  UpdateFace(SpeedOverlay);
}

// The caption is drawn over the face, in its pixels, so it scales with it.
void TMainForm::DrawSpeedOverlay(QPainter& painter) const {
  if (speedCaption_.empty()) return;
  painter.fillRect(SpeedOverlay, QColor(0, 0, 0, 170));
  painter.setPen(Qt::white);
  painter.setFont(SansFont(12));
  painter.drawText(SpeedOverlay.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(speedCaption_));
}

void TMainForm::StopTimers() {
  RunTimer.stop();
  RefreshTimer.stop();
  SecTimer.stop();
}

// A message box inside a handler runs a nested event loop; no handler may
// start while one is still running, and a close asked for meanwhile waits.
void TMainForm::RunTimerHandler(const std::function<void()>& handler) {
  if (handlerRunning_) return;
  handlerRunning_ = true;
  handler();
  handlerRunning_ = false;
  if (closePending_) close();
}

// ---- Zoom -----------------------------------------------------------------

int TMainForm::FitFactor(QSize available) {
  return std::max(1, std::min(available.width() / FaceWidth, available.height() / FaceHeight));
}

void TMainForm::SetZoom(int choice) {
  zoomChoice_ = choice;
  if (choice == FitZoom) {
    QScreen* s = screen();
    zoom_ = s ? FitFactor(s->availableGeometry().size()) : 1;
  } else {
    zoom_ = std::clamp(choice, 1, MaxZoom);
  }
  setFixedSize(FaceWidth * zoom_, FaceHeight * zoom_);
  if (isVisible()) PullInsideScreen();
  PanelSettings::SetZoom(choice);
  update();
}

// A larger face grows to the right and down, off the screen near its edges:
// it is pulled back inside the screen's free area, as at start.
void TMainForm::PullInsideScreen() {
  QScreen* s = screen();
  if (!s) return;
  move(PlaceOnScreens({s->name(), pos()}, frameGeometry().size(), {{s->name(), s->availableGeometry()}}));
}

// Mouse positions are taken back to the face's own pixels.
QPoint TMainForm::FacePoint(QPointF windowPoint) const {
  return {int(std::floor(windowPoint.x() / zoom_)), int(std::floor(windowPoint.y() / zoom_))};
}

void TMainForm::UpdateFace(const QRect& faceRect) {
  update(QRect(faceRect.topLeft() * zoom_, faceRect.size() * zoom_));
}

// ---- LCD ------------------------------------------------------------------

void TMainForm::OnRefreshTimer() {
  LcdRender();
  DrawLcd();
  ShowSpeedCaption();
  if (recorder_.Recording()) recorder_.Sample(CurrentLcdPicture(), Driver.TickCount);
  if (LcdDirty) UpdateFace(QRect(LcdOrigin, LcdBitmap.size()));
  LcdDirty = false;
}

void TMainForm::FillLcdSquare(int x, int y, QRgb colour) {
  for (int dy = 0; dy < 2; ++dy) {
    QRgb* line = reinterpret_cast<QRgb*>(LcdBitmap.scanLine(y + dy));
    line[x] = line[x + 1] = colour;
  }
}

void TMainForm::DrawLcd() {
  if (Lcd.LcdControl != LastLcdControl) {
    LcdDirty = true;
    LastLcdControl = Lcd.LcdControl;
    if (LastLcdControl & LcdRun) {
      LcdShadow.fill(0);
      LcdBitmap.fill(LcdUnlit);
    } else {
      LcdBitmap.fill(LcdInReset);
    }
  }
  if (!(LastLcdControl & LcdRun)) return;  // held in reset: plain silver
  for (int chip = 0; chip < 2; ++chip)
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < LcdHalfRowCells; ++column)
        for (int half = 0; half < 2; ++half) {
          int i = chip * LcdChipCells + row * LcdRowCells + column * 2 + half;
          uint8_t cell = Lcd.LcdFrame[i];
          if (cell == LcdShadow[i]) continue;
          LcdDirty = true;
          LcdShadow[i] = cell;
          for (int n = 0; n < 4; ++n)
            FillLcdSquare(chip * 192 + column * 2, row * 16 + half * 8 + n * 2,
                          LcdCellPixelLit(cell, n) ? LcdLit : LcdUnlit);
        }
}

void TMainForm::paintEvent(QPaintEvent* event) {
  if (FaceBitmap.isNull()) return;  // closed: the pictures are gone
  QPainter(&FaceBitmap).drawImage(LcdOrigin, LcdBitmap);
  // Whole factors with no smoothing: every face pixel becomes a sharp
  // square of device pixels, whatever the device pixel ratio.
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.scale(zoom_, zoom_);
  QRect face = painter.transform().inverted().mapRect(event->rect()).adjusted(-1, -1, 1, 1) & FaceBitmap.rect();
  painter.drawImage(face, FaceBitmap, face);
  if (keyHelp_) PaintKeyHelp(painter, HostBindings);
  DrawSpeedOverlay(painter);
  LcdDirty = false;
}

// ---- Keys on the face -----------------------------------------------------

void TMainForm::DrawSprite(const KeyPlace& place, bool pressed) {
  const KeyGroup& g = FaceLayout[place.Group];
  WorkBitmap = KeysBitmap.copy(g.SpriteX + (pressed ? 0 : g.Width), g.SpriteY, g.Width, g.Height);
  QPainter(&FaceBitmap).drawImage(place.X, place.Y, WithWhiteTransparent(WorkBitmap));
  UpdateFace(QRect(place.X, place.Y, g.Width, g.Height));
}

// Pressing moves the key's inner area one pixel right and down and lays the
// pressed sprite over it; releasing moves it back.
void TMainForm::KeyPicture(int code, bool pressed) {
  if (FaceBitmap.isNull()) return;  // closed: the pictures are gone
  KeyPlace place = FaceKeyPlace(code);
  const KeyGroup& g = FaceLayout[place.Group];
  int from = pressed ? 4 : 5;
  int to = pressed ? 5 : 4;
  WorkBitmap = FaceBitmap.copy(place.X + from, place.Y + from, g.Width - 8, g.Height - 8);
  QPainter(&FaceBitmap).drawImage(place.X + to, place.Y + to, WorkBitmap);
  DrawSprite(place, pressed);
}

// The face shows the mouse key as the user holds it; the matrix may still
// hold a released key until the machine has seen it.
void TMainForm::ReleaseKey(int x, int y) {
  int key = PendingSourceKey(KeySource::Mouse);
  if (key == NoKey) return;
  KeyPlace place = FaceKeyPlace(key);
  if (OnKey(place, x, y)) return;
  if (!HasSprite(FaceLayout[place.Group])) return;  // key 1 stays down
  KeyPicture(key, false);
  MouseKeyUp();
}

void TMainForm::FormMouseDown(int x, int y, QPoint globalPos) {
  ReleaseKey(-1, -1);
  int key = FaceHitTest(x, y);
  MouseKeyDown(key);
  if (key == NoKey) {
    BeginDrag(globalPos);
    return;
  }
  if (HasSprite(FaceLayout[FaceKeyPlace(key).Group])) KeyPicture(key, true);
}

void TMainForm::BeginDrag(QPoint globalPos) {
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = globalPos - pos();
}

void TMainForm::FormMouseMove(int x, int y, QPoint globalPos) {
  if (dragging_) move(globalPos - dragOffset_);
  ReleaseKey(x, y);
}

void TMainForm::FormMouseUp(int x, int y) {
  Q_UNUSED(x);
  Q_UNUSED(y);
  dragging_ = false;
  int code = PendingSourceKey(KeySource::Mouse);
  ReleaseKey(-1, -1);
  if (code == WakeKey) WakeByKey();
  if (code == MinimiseKey) showMinimized();
  if (code == CloseKey) close();
}

// A paste holds the host key itself: the keyboard going up (the paste's own
// shortcut, say) and the focus going away leave its key to it.
void TMainForm::ReleaseHostKey() {
  if (!typer_.Typing()) HostKeyUp();
}

void TMainForm::FormDeactivate() {
  ReleaseKey(-1, -1);
  ReleaseHostKey();
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) OpenMenu(event->globalPosition().toPoint());
  if (event->button() != Qt::LeftButton) return;
  QPoint p = FacePoint(event->position());
  FormMouseDown(p.x(), p.y(), event->globalPosition().toPoint());
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = FacePoint(event->position());
  FormMouseMove(p.x(), p.y(), event->globalPosition().toPoint());
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPoint p = FacePoint(event->position());
  FormMouseUp(p.x(), p.y());
}

void TMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
}

// ---- Menu and its commands -------------------------------------------------

// The right button and the host's context-menu key open the menu; no
// machine key is pressed for either.
void TMainForm::OpenMenu(QPoint globalPos) { menu_->popup(globalPos); }

void TMainForm::ShowDebugger() {
  if (showDebugger_) showDebugger_();
}

void TMainForm::ShowSerialTransfer() { ShowKeepingTheFocus(commForm_, this); }

void TMainForm::ResetMachine() { ResetFromPanel(); }

void TMainForm::ToggleKeyHelp() {
  keyHelp_ = !keyHelp_;
  update();
}

void TMainForm::EditKeyMapping() {
  ::EditKeyMapping(this);
  if (keyHelp_) update();
}

void TMainForm::EditSettings() { ::EditSettings(*this); }

void TMainForm::CopyScreenText() {
  QStringList rows;
  for (const std::string& row : ReadLcdText()) rows << QString::fromStdString(row);
  QGuiApplication::clipboard()->setText(rows.join('\n'));
}

bool TMainForm::AlwaysOnTop() const { return windowFlags() & Qt::WindowStaysOnTopHint; }

// Changing the flag hides the window; it comes back where it was.
void TMainForm::SetAlwaysOnTop(bool on) {
  bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (visible) show();
  PanelSettings::SetAlwaysOnTop(on);
}

void TMainForm::ShowAbout() {
  auto* box = new QMessageBox(QMessageBox::Information, "About Dravik", AboutText(), QMessageBox::Ok, this);
  box->setObjectName("about");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::RichText);
  box->show();
}

// ---- Screenshots and recordings --------------------------------------------

QImage TMainForm::Screenshot(Shot shot) const {
  switch (shot) {
    case Shot::Lcd: return LcdShot(LcdBitmap, zoom_);
    case Shot::NativeLcd: return NativeLcdShot();
    case Shot::Face: break;
  }
  return FaceShot(FaceBitmap, LcdBitmap, LcdOrigin, zoom_);
}

void TMainForm::CopyScreenshot(Shot shot) { QGuiApplication::clipboard()->setImage(Screenshot(shot)); }

std::filesystem::path TMainForm::SaveScreenshot(Shot shot) {
  std::filesystem::path file = TimestampedFile(Startup.ProgramDir, QDateTime::currentDateTime(), "png");
  QByteArray png;
  QBuffer buffer(&png);
  // Encoded first, then saved whole as the machine's files are.
  if (buffer.open(QIODevice::WriteOnly) && Screenshot(shot).save(&buffer, "PNG") &&
      ReplaceFile(file, png.toStdString()))
    return file;
  ReportSaveFailure(file.string());
  return {};
}

void TMainForm::SetRecording(bool on) {
  if (on == recorder_.Recording()) return;
  if (on) {
    recordingFile_ = TimestampedFile(Startup.ProgramDir, QDateTime::currentDateTime(), "gif");
    if (!recorder_.Start(recordingFile_, 2, CurrentLcdPicture(), Driver.TickCount))
      Report(ReportKind::Error, "Failed to record the LCD into " + recordingFile_.string() + ": " + recorder_.Error());
  } else if (!recorder_.Stop(Driver.TickCount)) {
    Report(ReportKind::Error, "Failed to record the LCD into " + recordingFile_.string() + ": " + recorder_.Error());
  }
}

// ---- Paste and dropped files -----------------------------------------------

void TMainForm::PasteClipboard() { TypeText(QGuiApplication::clipboard()->text()); }

void TMainForm::TypeText(const QString& text) {
  int skipped = typer_.Start(text.toStdString(), PanelSettings::PasteTicks());
  ShowSpeedCaption();
  if (skipped > 0)
    Report(ReportKind::Warning, std::to_string(skipped) + (skipped == 1 ? " character has" : " characters have") +
                                    " no key on the machine and " + (skipped == 1 ? "was" : "were") + " skipped.");
}

void TMainForm::StopTyping() {
  typer_.Cancel();
  ShowSpeedCaption();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // The questions wait until the drop has ended.
  QString path = event->mimeData()->urls().first().toLocalFile();
  QTimer::singleShot(0, this, [this, path] { DropFile(path); });
}

// A machine state is loaded at once; other files are typed or copied.
void TMainForm::DropFile(const QString& path) {
  if (IsStateFile(path)) {
    states_->LoadFile(path.toStdString());
    return;
  }
  switch (AskDropChoice(QFileInfo(path).fileName())) {
    case DropChoice::Type: TypeFile(path); break;
    case DropChoice::CopyToDisk: CopyFileToDisk(path); break;
    case DropChoice::Cancel: break;
  }
}

void TMainForm::TypeFile(const QString& path) {
  const std::string name = path.toStdString();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(name, ec);  // fails on anything but a regular file
  if (!ec && size > uintmax_t(LargestTypedFile)) {
    Report(ReportKind::Error, "The file " + name + " is too large to type (more than 1 MiB).");
    return;
  }
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(name, uint64_t(LargestTypedFile), error);
  if (!bytes) {
    Report(ReportKind::Error, "Failed to read the file " + name + ": " + error);
    return;
  }
  TypeText(QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
}

void TMainForm::CopyFileToDisk(const QString& path) {
  const std::filesystem::path source = path.toStdString();
  DiskCopy copy = CopyIntoDisk(source, Dos.DiskPath, false);
  if (copy.Result == DiskCopyResult::Exists && AskOverwrite(QString::fromStdString(copy.Target.filename().string())))
    copy = CopyIntoDisk(source, Dos.DiskPath, true);
  if (copy.Result == DiskCopyResult::BadName || copy.Result == DiskCopyResult::Failed)
    Report(ReportKind::Error, "Failed to copy the file " + path.toStdString() + " into the disk directory: " + copy.Error);
}

// ---- Host keyboard --------------------------------------------------------

void TMainForm::FormKeyDown(const QKeyEvent& event) {
  switch (HostKeyDown(HostKeyOf(event.key()))) {
    case WindowAction::ShowDebugger: ShowDebugger(); break;
    case WindowAction::ShowSerialTransfer: ShowSerialTransfer(); break;
    case WindowAction::ResetMachine: ResetMachine(); break;
    case WindowAction::ToggleKeyHelp: ToggleKeyHelp(); break;
    case WindowAction::None: break;
  }
}

void TMainForm::FormKeyPress(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x80) HostKeyPress(char(c.unicode()));
}

// Auto-repeat arrives as further presses; its releases are dropped, so a
// held key stays down.
void TMainForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Menu) {
    OpenMenu(mapToGlobal(rect().center()));
    return;
  }
  FormKeyDown(*event);
  FormKeyPress(event->text());
}

void TMainForm::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) ReleaseHostKey();
}
