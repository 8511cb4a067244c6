/*
 * Saves and loads whole machine states from the face's shortcuts and menu. Slots, dialogs and
 * LoadFile each settle on a path and a name for the notice, then go through SaveTo or LoadFrom,
 * which do the file work and tell the outcome. Success ends in a label over the face that a timer
 * hides again; failure ends in a Warning report and false. A cancelled dialog or a declined ROM
 * question returns false without a report.
 */
#include "frontend/qt/state_actions.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <system_error>

#include "frontend/snapshot_file.h"
#include "frontend/startup.h"
#include "peripherals/host_report.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* StatesFolder = "states";
constexpr const char* StateFilter = "Machine states (*.dstate)";
constexpr QPoint NoticeAt{8, 8};  // from the face's bottom left corner

QString SlotName(int slot) { return QString("slot %1").arg(slot); }

QString FileName(const fs::path& file) { return QString::fromStdString(file.filename().string()); }

// QFile::encodeName gives the bytes the file system uses for the name, which fs::path takes over
// unchanged on POSIX systems.
fs::path ChosenPath(const QString& chosen) { return fs::path(QFile::encodeName(chosen).toStdString()); }

QString RomList(const std::vector<std::string>& roms) {
  QStringList names;
  for (const std::string& rom : roms) names << QString::fromStdString(rom);
  return names.join(", ");
}

}  // namespace

StateActions::StateActions(QWidget& face) : QObject(&face), face_(face) {
  saveAs_ = AddAction("saveStateAs", "Save state as…", QKeySequence("Ctrl+S"), [this] { SaveStateAs(); });
  load_ = AddAction("loadState", "Load state…", QKeySequence("Ctrl+O"), [this] { LoadState(); });
  // Slots count from 1 and the arrays from 0, so slot 9 sits at index 8. The lambdas capture slot
  // by value, since the loop variable is gone when a shortcut is pressed.
  for (int slot = 1; slot <= StateSlotCount; ++slot) {
    saveSlots_[slot - 1] = AddAction(QString("saveSlot%1").arg(slot), QString("Save to slot %1").arg(slot),
                                     QKeySequence(QString("Shift+F%1").arg(slot)), [this, slot] { SaveSlot(slot); });
    loadSlots_[slot - 1] = AddAction(QString("loadSlot%1").arg(slot), QString("Load slot %1").arg(slot),
                                     QKeySequence(QString("Ctrl+Shift+F%1").arg(slot)), [this, slot] { LoadSlot(slot); });
  }
  notice_ = new QLabel(&face);
  notice_->setObjectName("StateNotice");
  notice_->setStyleSheet("background: rgba(0, 0, 0, 190); color: white; padding: 3px 8px; border-radius: 4px;");
  // Mouse events pass through the label to the face beneath, so a notice lying over keys does not
  // block them while it is shown.
  notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice_->hide();
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);
  // Only a starting point for the dialogs: the folder need not exist yet, which ChooseInDialog
  // allows for.
  lastDirectory_ = QString::fromStdString((Startup.ProgramDir / StatesFolder).string());
}

QAction* StateActions::AddAction(const QString& name, const QString& text, const QKeySequence& keys,
                                 std::function<void()> run) {
  auto* action = new QAction(text, &face_);
  action->setObjectName(name);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, std::move(run));
  // A shortcut works only once its action has been added to a widget; being a child of the face is
  // not enough.
  face_.addAction(action);
  return action;
}

void StateActions::AddTo(QMenu& menu, QAction* before) {
  // The submenu is owned by the menu and goes with it, while the actions are children of the face,
  // so the shortcuts outlive the menu.
  auto* states = new QMenu("Machine state", &menu);
  states->setObjectName("stateMenu");
  states->addAction(saveAs_);
  states->addAction(load_);
  states->addSeparator();
  QMenu* save = states->addMenu("Save to slot");
  QMenu* load = states->addMenu("Load slot");
  for (int slot = 1; slot <= StateSlotCount; ++slot) {
    save->addAction(SaveSlotAction(slot));
    load->addAction(LoadSlotAction(slot));
  }
  menu.insertMenu(before, states);
}

fs::path StateActions::SlotFile(int slot) {
  return Startup.ProgramDir / StatesFolder / ("slot" + std::to_string(slot) + SnapshotExtension);
}

bool StateActions::SaveSlot(int slot) {
  std::error_code ec;
  // The first save creates the folder. With an error_code the call does not throw on a file system
  // error, and a folder that is already there is no error.
  fs::create_directories(SlotFile(slot).parent_path(), ec);
  if (ec) {
    Report(ReportKind::Warning, "Cannot save the snapshot " + SlotFile(slot).string() + ": " + ec.message());
    return false;
  }
  return SaveTo(SlotFile(slot), SlotName(slot), "Slot " + std::to_string(slot));
}

bool StateActions::LoadSlot(int slot) {
  // Tested ahead of LoadFrom so that an empty slot is named as such instead of giving a general
  // file error.
  if (!fs::exists(SlotFile(slot))) {
    Report(ReportKind::Warning, "Slot " + std::to_string(slot) + " holds no state: " + SlotFile(slot).string());
    return false;
  }
  return LoadFrom(SlotFile(slot), SlotName(slot));
}

bool StateActions::SaveStateAs() {
  QString chosen = ChooseFile ? ChooseFile(true, lastDirectory_) : ChooseInDialog(true, lastDirectory_);
  if (chosen.isEmpty()) return false;
  // The folder is remembered as soon as a file is chosen, even if the save then fails; a cancelled
  // dialog leaves the old one.
  lastDirectory_ = QFileInfo(chosen).absolutePath();
  // Only a name without any suffix gets the extension: "boss" becomes "boss.dstate", while
  // "boss.v2" already has the suffix "v2" and stays as typed.
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += SnapshotExtension;
  return SaveTo(ChosenPath(chosen), FileName(ChosenPath(chosen)), "");
}

bool StateActions::LoadState() {
  QString chosen = ChooseFile ? ChooseFile(false, lastDirectory_) : ChooseInDialog(false, lastDirectory_);
  if (chosen.isEmpty()) return false;
  lastDirectory_ = QFileInfo(chosen).absolutePath();
  return LoadFrom(ChosenPath(chosen), FileName(ChosenPath(chosen)));
}

bool StateActions::LoadFile(const fs::path& file) { return LoadFrom(file, FileName(file)); }

bool StateActions::SaveTo(const fs::path& file, const QString& where, const std::string& label) {
  StateFileResult result = SaveStateFile(file, label);
  if (!result.Ok) {
    Report(ReportKind::Warning, result.Error);
    return false;
  }
  ShowNotice("State saved to " + where);
  return true;
}

// Nothing is restored before every check has passed, so a refused or bad
// file leaves the machine as it was.
bool StateActions::LoadFrom(const fs::path& file, const QString& where) {
  // The first try refuses a state of other ROMs and lists them. Only that failure leads to the
  // question, and a yes loads again with the check forced; other failures, and one in the second
  // try, go to the report below.
  StateFileResult result = LoadStateFileToRun(file, RomCheck::Refuse);
  if (!result.Ok && !result.DifferingRoms.empty()) {
    QString question = QString("The state in %1 was taken with other ROM images: %2.\nLoad it all the same?")
                           .arg(FileName(file), RomList(result.DifferingRoms));
    // An installed AskLoadDespiteRoms takes the place of the box. In the box No is the default
    // button, so a hasty Return does not load.
    bool force = AskLoadDespiteRoms
                     ? AskLoadDespiteRoms(question)
                     : QMessageBox::question(&face_, "Load state", question, QMessageBox::Yes | QMessageBox::No,
                                             QMessageBox::No) == QMessageBox::Yes;
    if (!force) return false;
    result = LoadStateFileToRun(file, RomCheck::Force);
  }
  if (!result.Ok) {
    Report(ReportKind::Warning, result.Error);
    return false;
  }
  // A state taken while the debugger held the machine runs on (loaded to
  // run), unless the debugger holds it now (AfterLoad).
  if (AfterLoad) AfterLoad();
  face_.update();
  ShowNotice("State loaded from " + where);
  return true;
}

void StateActions::ShowNotice(const QString& text) {
  notice_->setText(text);
  // The label must have its new size before it is placed, as its height enters into y: on a face
  // 400 high, a label of 22 goes to 400 - 8 - 22 = 370.
  notice_->adjustSize();
  notice_->move(NoticeAt.x(), face_.height() - NoticeAt.y() - notice_->height());
  notice_->show();
  notice_->raise();
  // Starting a running timer restarts it, so a notice that replaces another gets its full time and
  // is not hidden by the earlier timeout.
  noticeTimer_->start(StateNoticeMillis);
}

QString StateActions::Notice() const { return notice_->text(); }

// isVisible also needs the face itself to be on screen, so this is false while the window is
// hidden, even before the timer runs out.
bool StateActions::NoticeShown() const { return notice_->isVisible(); }

QString StateActions::ChooseInDialog(bool save, const QString& directory) {
  QString start = QFileInfo::exists(directory) ? directory : QString::fromStdString(Startup.ProgramDir.string());
  return save ? QFileDialog::getSaveFileName(&face_, "Save state as", start, StateFilter)
              : QFileDialog::getOpenFileName(&face_, "Load state", start, StateFilter);
}
