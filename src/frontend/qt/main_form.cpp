#include "frontend/qt/main_form.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "frontend/driver.h"
#include "frontend/machine.h"
#include "frontend/qt/panel_settings.h"
#include "peripherals/keyboard.h"
#include "processor/cycle.h"

namespace {

constexpr QRgb LcdLit = qRgb(0x00, 0x00, 0x00);
constexpr QRgb LcdUnlit = qRgb(0xFF, 0xFF, 0xFF);
constexpr QRgb LcdInReset = qRgb(0xC0, 0xC0, 0xC0);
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

HostKeyId HostKeyOf(int key) {
  switch (key) {
    case Qt::Key_Backspace: return HostKeyId::Backspace;
    case Qt::Key_Return:
    case Qt::Key_Enter: return HostKeyId::Enter;
    case Qt::Key_Escape: return HostKeyId::Esc;
    case Qt::Key_PageUp: return HostKeyId::PageUp;
    case Qt::Key_PageDown: return HostKeyId::PageDown;
    case Qt::Key_Left: return HostKeyId::Left;
    case Qt::Key_Right: return HostKeyId::Right;
    case Qt::Key_Up: return HostKeyId::Up;
    case Qt::Key_Down: return HostKeyId::Down;
    case Qt::Key_Insert: return HostKeyId::Insert;
    case Qt::Key_F3: return HostKeyId::F3;
    case Qt::Key_F4: return HostKeyId::F4;
    case Qt::Key_F9: return HostKeyId::F9;
    default: return HostKeyId::Other;
  }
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
  setFocusPolicy(Qt::StrongFocus);
  RunTimer.setTimerType(Qt::PreciseTimer);
  RunTimer.setInterval(RunTimerInterval);
  SecTimer.setInterval(SecTimerInterval);
  RefreshTimer.setInterval(RefreshTimerInterval);
  connect(&RunTimer, &QTimer::timeout, this, [this] { RunTimerHandler(OnRunTimer); });
  connect(&SecTimer, &QTimer::timeout, this, [this] { RunTimerHandler(OnSecTimer); });
  connect(&RefreshTimer, &QTimer::timeout, this, [this] { RunTimerHandler([this] { OnRefreshTimer(); }); });
  FormCreate(programPath, source);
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

void TMainForm::LoadPictures() {
  QImage keys;
  if (QFileInfo::exists(KeysPicture) && keys.load(KeysPicture))
    KeysBitmap = keys.convertToFormat(QImage::Format_RGB32);
  else
    ReportLoadFailure(KeysPicture);
  if (QFileInfo::exists(FacePicture) && WorkBitmap.load(FacePicture)) {
    QPainter(&FaceBitmap).drawImage(0, 0, WorkBitmap);
    update();
  } else {
    ReportLoadFailure(FacePicture);
  }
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
  StartupClose();
  FaceBitmap = QImage();
  LcdBitmap = QImage();
  KeysBitmap = QImage();
  WorkBitmap = QImage();
  emit Closed();
}

// ---- Timers ---------------------------------------------------------------

void TMainForm::StartTimers() {
  RunTimer.start();
  RefreshTimer.start();
  SecTimer.start();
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
  PanelSettings::SetZoom(choice);
  update();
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
                          (cell >> (3 - n)) & 1 ? LcdLit : LcdUnlit);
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

void TMainForm::FormDeactivate() {
  ReleaseKey(-1, -1);
  HostKeyUp();
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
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

// ---- Host keyboard --------------------------------------------------------

void TMainForm::FormKeyDown(const QKeyEvent& event) {
  switch (HostKeyDown(HostKeyOf(event.key()))) {
    case WindowAction::ShowDebugger:
      if (showDebugger_) showDebugger_();
      break;
    case WindowAction::ShowSerialTransfer: ShowKeepingTheFocus(commForm_, this); break;
    case WindowAction::ResetMachine: ResetFromPanel(); break;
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
  FormKeyDown(*event);
  FormKeyPress(event->text());
}

void TMainForm::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) HostKeyUp();
}
