// The front panel's rewind: Ctrl+Z brings back the machine of a few seconds
// earlier, as the history's snapshot held it, and the machine runs on.
#include "frontend/qt/rewind.h"

#include <QAction>
#include <QTest>
#include <map>

#include "frontend/driver.h"
#include "frontend/history.h"
#include "frontend/qt/gui_fixture.h"
#include "frontend/snapshot.h"

namespace gui_test {
namespace {

class RewindTest : public MachineDirTest {
 protected:
  void TearDown() override {
    StopHistory();
    MachineDirTest::TearDown();
  }
};

TEST_F(RewindTest, CtrlZBringsBackTheMachineOfTwoSecondsBefore) {
  TMainForm& form = ShowForm();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  RewindAction rewind(form);
  int after = 0;
  rewind.AfterRewind = [&after] { ++after; };
  EXPECT_EQ(rewind.Action()->objectName(), "rewind");
  StartHistory();
  std::map<int64_t, MachineSnapshot> states{{Driver.TickCount, CaptureMachine()}};
  while (Driver.TickCount < 420) {
    OnRunTimer();
    if (Driver.TickCount % 50 == 0) states[Driver.TickCount] = CaptureMachine();
  }
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Driver.TickCount, 200);  // the latest snapshot at least 2 s back
  EXPECT_EQ(CaptureMachine(), states[200]);
  // The machine runs on from there, and the next rewind goes further back.
  OnRunTimer();
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(CaptureMachine(), states[0]);
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(CaptureMachine(), states[0]);  // no further back than the history's start
  StopHistory();
  EXPECT_FALSE(rewind.Rewind());
  EXPECT_EQ(after, 3);
}

}  // namespace
}  // namespace gui_test
