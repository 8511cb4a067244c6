/*
 * Feeds text and files to the main form through the clipboard, TypeText, DropFile and drag events,
 * then checks the keys typed, the files on disk, the loaded state and the messages in Reports.
 * ShowTyping prepares the form and answers its questions from the fixture's fields, so a test sets
 * choice_ and replace_ before the drop they apply to. Typing moves on as the test calls RunEvent,
 * directly or through TypeOut, which makes the key sequence exact.
 */
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/qt/panel_settings.h"
#include "frontend/qt/state_actions.h"
#include "frontend/snapshot_file.h"
#include "peripherals/dos.h"
#include "peripherals/keyboard.h"
#include "peripherals/key_map.h"
#include "processor/cpu_state.h"

namespace gui_test {
namespace {

// Fixture that replaces the form's two questions with recorded, preset answers and offers helpers
// for typing and for files.
class PasteDropTest : public MachineDirTest {
 protected:
  TMainForm& ShowTyping() {
    // The pace holds a key for two ticks and leaves one tick free before the next.
    PanelSettings::SetPasteTicks({2, 1});
    TMainForm& form = ShowForm();
    Cpu.Halted = true;
    // The callbacks capture the fixture and read its fields when called, so a test can change an
    // answer between two drops.
    form.AskDropChoice = [this](const QString& name) {
      asked_.push_back(name);
      return choice_;
    };
    form.AskOverwrite = [this](const QString& name) {
      // The prefix tells this question from the drop question, as both go into the same list.
      asked_.push_back("replace " + name);
      return replace_;
    };
    return form;
  }

  // Runs the window's run-timer events until the paste is done; the host
  // key after each.
  std::vector<int> TypeOut(TMainForm& form) {
    std::vector<int> seen;
    // The bound keeps a paste that never finishes from hanging the test.
    for (int i = 0; i < 1000 && form.IsTyping(); ++i) {
      form.RunEvent();
      seen.push_back(PendingSourceKey(KeySource::Host));
    }
    return seen;
  }

  // Goes through the default key bindings, so the tests need no machine key codes of their own.
  static int KeyOf(char c) { return MachineKeyBoundTo(DefaultKeyBindings(), HostKey::Character(c)); }

  // Binary mode keeps "\r\n" as written on every platform. The temporary stream closes at the end
  // of the statement, so the file is complete on return.
  void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The defaults refuse, so a test has to opt in to typing, copying or replacing.
  TMainForm::DropChoice choice_ = TMainForm::DropChoice::Cancel;
  bool replace_ = false;
  std::vector<QString> asked_;
};

TEST_F(PasteDropTest, PasteTypesTheClipboardAtTheKeptPace) {
  TMainForm& form = ShowTyping();
  QGuiApplication::clipboard()->setText("AB");
  form.Menu().Action("paste")->trigger();
  EXPECT_EQ(form.Menu().Action("paste")->shortcut(), QKeySequence("Ctrl+V"));
  ASSERT_TRUE(form.IsTyping());
  EXPECT_EQ(PendingSourceKey(KeySource::Host), KeyOf('A'));
  int a = KeyOf('A'), b = KeyOf('B');
  // A is already down before the first event, so one held tick of its two remains: a, then 0 for
  // the gap. B starts inside the loop and shows both ticks: b, b, 0.
  EXPECT_EQ(TypeOut(form), (std::vector<int>{a, 0, b, b, 0}));
  EXPECT_TRUE(Reports.empty());
}

TEST_F(PasteDropTest, CtrlVOnTheFacePastesAndTypesNoKeyOfItsOwn) {
  TMainForm& form = ShowTyping();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QGuiApplication::clipboard()->setText("Q");
  QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(form.IsTyping());
  EXPECT_EQ(PendingSourceKey(KeySource::Host), KeyOf('Q'));  // the paste's key, not V
  // With Shift added the same key stops the paste that is still running.
  QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(form.IsTyping());
}

TEST_F(PasteDropTest, LosingTheFocusLeavesThePastesKeyDown) {
  TMainForm& form = ShowTyping();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.TypeText("Q");
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(PendingSourceKey(KeySource::Host), KeyOf('Q'));
  // Q still has one held tick and its release to come, so the focus change neither dropped nor
  // restarted it.
  EXPECT_EQ(TypeOut(form), (std::vector<int>{KeyOf('Q'), 0}));
}

TEST_F(PasteDropTest, KeylessCharactersAreSkippedAndCountedInAMessage) {
  TMainForm& form = ShowTyping();
  // The two UTF-8 bytes of the accented letter become one QString character, so it and the tilde
  // make two skipped characters.
  form.TypeText(QString::fromUtf8("A~\u00e9\nB"));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "2 characters have no key on the machine and were skipped.");
  EXPECT_EQ(form.Typer().KeysLeft(), 3u);  // A, Enter, B
}

TEST_F(PasteDropTest, StopTypingReleasesTheKeyAndEndsThePaste) {
  TMainForm& form = ShowTyping();
  form.TypeText("HELLO");
  form.RunEvent();
  form.Menu().Action("stopPaste")->trigger();
  EXPECT_FALSE(form.IsTyping());
  // The release is checked after one more timer event.
  form.RunEvent();
  EXPECT_EQ(PendingSourceKey(KeySource::Host), NoKey);
}

TEST_F(PasteDropTest, APausedMachineTypesNothing) {
  TMainForm& form = ShowTyping();
  form.TypeText("AB");
  form.SetSpeed(Speed::Paused);
  // Ten events would be more than enough to type both keys at this pace, which needs five. A key
  // still held counts as left, hence 2.
  for (int i = 0; i < 10; ++i) form.RunEvent();
  EXPECT_EQ(form.Typer().KeysLeft(), 2u);
  EXPECT_EQ(PendingSourceKey(KeySource::Host), KeyOf('A'));
}

TEST_F(PasteDropTest, ADroppedFileCanBeTyped) {
  TMainForm& form = ShowTyping();
  WriteText(dir_ / "hello.txt", "HI\r\n");
  choice_ = TMainForm::DropChoice::Type;
  form.DropFile(QString::fromStdString((dir_ / "hello.txt").string()));
  EXPECT_EQ(asked_, (std::vector<QString>{"hello.txt"}));
  EXPECT_EQ(form.Typer().KeysLeft(), 3u);
}

TEST_F(PasteDropTest, ADroppedFileIsCopiedIntoTheDiskDirectoryNeverOverWithoutAsking) {
  TMainForm& form = ShowTyping();
  fs::create_directories(Dos.DiskPath);
  fs::create_directories(dir_ / "outside");
  WriteText(dir_ / "outside" / "PROG.BAS", "new");
  QString dropped = QString::fromStdString((dir_ / "outside" / "PROG.BAS").string());
  choice_ = TMainForm::DropChoice::CopyToDisk;
  form.DropFile(dropped);
  EXPECT_EQ(ReadText(fs::path(Dos.DiskPath) / "PROG.BAS"), "new");
  EXPECT_EQ(asked_.size(), 1u);  // no file to replace: no question

  // Different content in the existing copy shows whether the next drop replaced it.
  WriteText(fs::path(Dos.DiskPath) / "PROG.BAS", "old");
  form.DropFile(dropped);
  EXPECT_EQ(asked_.back(), "replace PROG.BAS");
  EXPECT_EQ(ReadText(fs::path(Dos.DiskPath) / "PROG.BAS"), "old");
  replace_ = true;
  form.DropFile(dropped);
  EXPECT_EQ(ReadText(fs::path(Dos.DiskPath) / "PROG.BAS"), "new");
  EXPECT_FALSE(form.IsTyping());
  EXPECT_TRUE(Reports.empty());

  choice_ = TMainForm::DropChoice::Cancel;
  WriteText(dir_ / "outside" / "OTHER.TXT", "x");
  form.DropFile(QString::fromStdString((dir_ / "outside" / "OTHER.TXT").string()));
  EXPECT_FALSE(fs::exists(fs::path(Dos.DiskPath) / "OTHER.TXT"));
}

TEST_F(PasteDropTest, BadDropsAreReportedAndChangeNothing) {
  TMainForm& form = ShowTyping();
  choice_ = TMainForm::DropChoice::CopyToDisk;
  form.DropFile(QString::fromStdString(dir_.string()));  // a directory
  choice_ = TMainForm::DropChoice::Type;
  // One byte over the limit, the smallest size that must be refused.
  WriteText(dir_ / "big.txt", std::string(TMainForm::LargestTypedFile + 1, 'A'));
  form.DropFile(QString::fromStdString((dir_ / "big.txt").string()));
  form.DropFile(QString::fromStdString((dir_ / "missing.txt").string()));
  ASSERT_EQ(Reports.size(), 3u);
  EXPECT_TRUE(Reports[0].starts_with("Failed to copy the file ")) << Reports[0];
  EXPECT_NE(Reports[1].find("too large to type"), std::string::npos) << Reports[1];
  EXPECT_TRUE(Reports[2].starts_with("Failed to read the file ")) << Reports[2];
  EXPECT_FALSE(form.IsTyping());
}

TEST_F(PasteDropTest, ADroppedStateFileIsLoadedWithoutAQuestion) {
  TMainForm& form = ShowTyping();
  Cpu.TM = 21;
  ASSERT_TRUE(SaveStateFile(dir_ / "before.dstate").Ok);
  fs::copy_file(dir_ / "before.dstate", dir_ / "renamed.bin");  // known by its first bytes
  for (const char* name : {"before.dstate", "renamed.bin"}) {
    // Overwriting the saved 21 before each drop proves that the value comes from the file just
    // loaded.
    Cpu.TM = 40;
    form.DropFile(QString::fromStdString((dir_ / name).string()));
    EXPECT_EQ(Cpu.TM, 21) << name;
  }
  // The file ends right after its opening text, so the load must fail, report once and leave TM at
  // 40.
  WriteText(dir_ / "broken.dstate", "DRVSTATE but no more");
  Cpu.TM = 40;
  form.DropFile(QString::fromStdString((dir_ / "broken.dstate").string()));
  EXPECT_EQ(Cpu.TM, 40);
  EXPECT_EQ(Reports.size(), 1u);
  EXPECT_TRUE(asked_.empty());
}

TEST_F(PasteDropTest, TheMenuHoldsTheMachineStateEntries) {
  TMainForm& form = ShowTyping();
  auto* states = form.Menu().findChild<QMenu*>("stateMenu");
  ASSERT_NE(states, nullptr);
  EXPECT_TRUE(states->actions().contains(form.States().SaveAsAction()));
  EXPECT_TRUE(states->actions().contains(form.States().LoadAction()));
  int found = 0;
  // The search goes through nested submenus and compares action pointers, so the menu must hold
  // the very actions that States() returns. Each slot adds one for save and one for load.
  for (QMenu* sub : states->findChildren<QMenu*>())
    for (int slot = 1; slot <= StateSlotCount; ++slot)
      found += sub->actions().contains(form.States().SaveSlotAction(slot)) +
               sub->actions().contains(form.States().LoadSlotAction(slot));
  EXPECT_EQ(found, 2 * StateSlotCount);
}

TEST_F(PasteDropTest, DroppingOneLocalFileOnTheWindowAsksAboutIt) {
  TMainForm& form = ShowTyping();
  EXPECT_TRUE(form.acceptDrops());
  WriteText(dir_ / "a.txt", "A");
  // The drag events keep a pointer to this data and do not own it, so it has to outlive them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "a.txt").string()))});
  QDragEnterEvent enter({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &drop);
  // Waiting with the event loop running allows the question to come after the drop event has
  // returned.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !asked_.empty(); }));
  EXPECT_EQ(asked_, (std::vector<QString>{"a.txt"}));

  QMimeData two;
  two.setUrls({QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b")});
  QDragEnterEvent refused({10, 10}, Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
  // Starting out ignored, the event can end up accepted only if the form accepts it.
  refused.ignore();
  QCoreApplication::sendEvent(&form, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

}  // namespace
}  // namespace gui_test
