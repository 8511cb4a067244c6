// Machine states from the main window: quick slots 1-9 in the machine
// directory (states/slotN.dstate) and files chosen in dialogs. A success is
// told by a short notice over the face, never by a box; a failure by a
// warning, with the machine left as it was. States taken with other ROM
// images load only when the user says so.
#pragma once
#include <QObject>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QWidget;

inline constexpr int StateSlotCount = 9;
inline constexpr int StateNoticeMillis = 2500;  // how long a notice stays

class StateActions : public QObject {
 public:
  // The actions work as shortcuts of the face (Ctrl+S, Ctrl+O, Shift+F1..F9
  // and Ctrl+Shift+F1..F9) and are there for its menu, by object name:
  // "saveStateAs", "loadState", "saveSlot1".."saveSlot9", "loadSlot1".."loadSlot9".
  explicit StateActions(QWidget& face);

  // A "Machine state" submenu with every action, put before the entry given
  // (at the end without one).
  void AddTo(QMenu& menu, QAction* before = nullptr);

  QAction* SaveAsAction() const { return saveAs_; }
  QAction* LoadAction() const { return load_; }
  QAction* SaveSlotAction(int slot) const { return saveSlots_[slot - 1]; }
  QAction* LoadSlotAction(int slot) const { return loadSlots_[slot - 1]; }

  // states/slotN.dstate in the machine directory.
  static std::filesystem::path SlotFile(int slot);

  // Each returns whether the machine was saved or replaced.
  bool SaveSlot(int slot);
  bool LoadSlot(int slot);
  bool SaveStateAs();  // a file dialog each
  bool LoadState();
  bool LoadFile(const std::filesystem::path& file);  // a file dropped on the face, say

  // The last notice, and whether it is still shown.
  QString Notice() const;
  bool NoticeShown() const;

  // What has to follow a loaded machine besides the face (the debug
  // window). The machine runs on unless it holds it.
  std::function<void()> AfterLoad;
  // The question before loading a state of other ROM images, and the file
  // dialogs (save: the name to write); boxes and dialogs unless replaced.
  std::function<bool(const QString& question)> AskLoadDespiteRoms;
  std::function<QString(bool save, const QString& directory)> ChooseFile;

 private:
  QAction* AddAction(const QString& name, const QString& text, const QKeySequence& keys, std::function<void()> run);
  bool SaveTo(const std::filesystem::path& file, const QString& where, const std::string& label);
  bool LoadFrom(const std::filesystem::path& file, const QString& where);
  void ShowNotice(const QString& text);
  QString ChooseInDialog(bool save, const QString& directory);

  QWidget& face_;
  QAction* saveAs_ = nullptr;
  QAction* load_ = nullptr;
  std::array<QAction*, StateSlotCount> saveSlots_{};
  std::array<QAction*, StateSlotCount> loadSlots_{};
  QLabel* notice_ = nullptr;
  QTimer* noticeTimer_ = nullptr;
  QString lastDirectory_;  // of the file last chosen in a dialog
};
