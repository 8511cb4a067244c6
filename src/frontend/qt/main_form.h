// The main window: the machine's face with its keys and LCD, the timers
// that run the emulation, and the start and end of the program.
#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "frontend/face_layout.h"
#include "frontend/lcd_recording.h"
#include "frontend/pacing.h"
#include "frontend/paste.h"
#include "frontend/startup.h"
#include "peripherals/lcd.h"

class PanelMenu;
class StateActions;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Creating the window loads the machine's images (FormCreate).
  explicit TMainForm(const std::string& programPath, ImageSource source = ImageSource::Files);
  ~TMainForm() override;

  // What F3 and the run's stops do (show the debugger window), and the
  // window that F4 shows.
  void SetCompanionWindows(std::function<void()> showDebugger, QWidget* commForm);

  // Closes the window as soon as no timer handler is running: for requests
  // that arrive from outside (signals, the end of the session).
  void RequestClose();
  // The shutdown steps; run once, however the window is closed.
  void FormClose();
  bool IsClosed() const { return closed_; }

  // Zoom: a whole factor 1..MaxZoom or FitZoom (panel_settings.h); the
  // face, its keys and the LCD scale as one picture. Kept between runs.
  void SetZoom(int choice);
  int ZoomChoice() const { return zoomChoice_; }
  int ZoomFactor() const { return zoom_; }
  // The largest whole factor at which the face fits the given area.
  static int FitFactor(QSize available);

  // The commands of the function keys and the menu.
  void ShowDebugger();
  void ShowSerialTransfer();
  void ResetMachine();
  // The host keys drawn over the face (F1), and the key mapping dialog.
  void ToggleKeyHelp();
  bool KeyHelpShown() const { return keyHelp_; }
  void EditKeyMapping();
  void EditSettings();
  void CopyScreenText();  // the LCD's four rows as text, to the clipboard
  void SetAlwaysOnTop(bool on);  // kept between runs
  bool AlwaysOnTop() const;
  void ShowAbout();
  PanelMenu& Menu() const { return *menu_; }
  // Saving and loading machine states (quick slots and files).
  StateActions& States() const { return *states_; }

  // Speed: the run timer's ticks per event and what paces the seconds.
  void SetSpeed(Speed mode);
  Speed CurrentSpeed() const { return pacer_.Mode(); }
  // Pauses, or goes back to the speed before the pause.
  void TogglePause();
  // One event of RunTimer.
  void RunEvent();
  // Screenshots: to the clipboard, or as PNG files in the machine directory
  // (named after the date and time; the file's path is returned, empty when
  // saving failed, which is reported).
  enum class Shot { Lcd, NativeLcd, Face };
  QImage Screenshot(Shot shot) const;
  void CopyScreenshot(Shot shot);
  std::filesystem::path SaveScreenshot(Shot shot);
  // Records the LCD into an animated GIF in the machine directory until
  // stopped; a frame each time the LCD changes, with its machine time.
  void SetRecording(bool on);
  bool IsRecording() const { return recorder_.Recording(); }
  const std::filesystem::path& RecordingFile() const { return recordingFile_; }

  // Where the caption of the speed and of a paste lies on the face.
  static constexpr QRect SpeedOverlay{46, 5, 180, 16};

  // Paste: the text is typed through the host-key path at the pace kept in
  // the settings; keyless characters are skipped and reported.
  void PasteClipboard();
  void TypeText(const QString& text);
  void StopTyping();
  bool IsTyping() const { return typer_.Typing(); }
  const PasteTyper& Typer() const { return typer_; }

  // A file dropped on the window: a machine state is loaded; any other file
  // is typed or copied into the disk directory, as the user chooses.
  enum class DropChoice { Type, CopyToDisk, Cancel };
  void DropFile(const QString& path);
  // The questions a drop asks; message boxes unless replaced.
  std::function<DropChoice(const QString& name)> AskDropChoice;
  std::function<bool(const QString& name)> AskOverwrite;
  static constexpr qint64 LargestTypedFile = 1 << 20;

  void ReleaseKey(int x, int y);
  void DrawLcd();
  void OnRefreshTimer();

  // Pictures and LCD drawing state, open to inspection.
  QImage FaceBitmap;  // the face as shown, pressed keys included
  QImage LcdBitmap;   // the LCD at twice its size
  QImage KeysBitmap;  // pressed and released key sprites
  QImage WorkBitmap;  // scratch picture
  std::array<uint8_t, LcdCells> LcdShadow{};  // the frame cells as last drawn
  uint8_t LastLcdControl = 0;                 // LcdControl as last drawn
  bool LcdDirty = false;  // LcdBitmap changed since it last reached the screen

  QTimer RunTimer;
  QTimer SecTimer;
  QTimer RefreshTimer;

  static constexpr int FaceWidth = 709;
  static constexpr int FaceHeight = 280;
  static constexpr QPoint LcdOrigin{54, 36};

 signals:
  // FormClose has run: the program ends.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;


 private:
  void FormCreate(const std::string& programPath, ImageSource source);
  void FormShow();
  void FormMouseDown(int x, int y, QPoint globalPos);
  void FormMouseMove(int x, int y, QPoint globalPos);
  void FormMouseUp(int x, int y);
  void FormKeyDown(const QKeyEvent& event);
  void FormKeyPress(const QString& text);
  void FormDeactivate();
  void ReleaseHostKey();

  void PullInsideScreen();
  void LoadPictures();
  void StartTimers();
  void StopTimers();
  void RunRefreshTimerWhileStill();
  void RefreshIfDue();
  void RunTimerHandler(const std::function<void()>& handler);
  void BeginDrag(QPoint globalPos);
  void OpenMenu(QPoint globalPos);

  QPoint FacePoint(QPointF windowPoint) const;
  void UpdateFace(const QRect& faceRect);

  void KeyPicture(int code, bool pressed);
  void DrawSprite(const KeyPlace& place, bool pressed);
  void FillLcdSquare(int x, int y, QRgb colour);
  void DrawSpeedOverlay(QPainter& painter) const;
  void ShowSpeedCaption();
  void TypeFile(const QString& path);
  void CopyFileToDisk(const QString& path);

  std::function<void()> showDebugger_;
  QWidget* commForm_ = nullptr;
  bool shown_ = false;
  bool keyHelp_ = false;
  bool closed_ = false;
  bool handlerRunning_ = false;
  bool closePending_ = false;
  bool dragging_ = false;  // moving the window by hand where the platform cannot
  QPoint dragOffset_;
  PanelMenu* menu_ = nullptr;
  StateActions* states_ = nullptr;
  Pacer pacer_;
  int64_t lastRefresh_ = 0;  // host microseconds of the last LCD refresh by a run event
  Speed speedBeforePause_ = Speed::Normal;
  std::string speedCaption_;  // as last drawn
  LcdRecorder recorder_;
  PasteTyper typer_;
  std::filesystem::path recordingFile_;
  int zoomChoice_ = 1;
  bool fitFollowsScreen_ = false;
  int zoom_ = 1;
};
