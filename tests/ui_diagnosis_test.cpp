// The self-test's diagnosis in the main window: a failed row keeps "ОШИБКА" and carries its
// finding as the result cell's tooltip; a summary sits in the test panel's free space below the
// speed slider, clear of every control of the main form. TV7R45_DIAGNOSIS_PNG=<file> saves a
// picture of the window after the faulty run, for a look.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <memory>

#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/emulated_window_setup.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

constexpr int kResultColumn = 3;

class WindowDiagnosisTest : public ::testing::Test, protected EmulatedWindowSetUp {
 protected:
  WindowDiagnosisTest() {
    form = std::make_unique<TMainForm>();
    form->Timer1Timer();
    form->Button1Click();  // to test mode
    form->Timer1Timer();
  }

  void fault(const char* fault_text) {
    ApplyHarnessFault(hid.board(board_id).harness(), ParseHarnessFault(fault_text).value());
  }
  void run_test() {
    form->Button2Click();
    for (int tick = 0; form->Timer2->isActive() && tick < 200; ++tick)
      form->Timer2Timer();
    ASSERT_FALSE(form->Timer2->isActive());
  }
  QString tooltip(int row) const {
    return form->StringGrid1->item(row - 1, kResultColumn)->toolTip();
  }
  QLabel* summary() const { return form->Panel2->findChild<QLabel*>("diagnosis_summary"); }

  EmulatedHidPlatform::DeviceId board_id = hid.add_board();
  std::unique_ptr<TMainForm> form;
};

TEST_F(WindowDiagnosisTest, FailedRows_VerdictStays_FindingAsTooltip_SummaryBelowTheSlider) {
  ASSERT_EQ(Tag(form->Button1), 1) << "in test mode";
  fault("break:9:1.11");  // X4:A20
  fault("short:1.27");    // X1:B26, read by every step of group 1
  run_test();

  EXPECT_EQ(form->StringGridCell(kResultColumn, 9), "ОШИБКА");
  EXPECT_TRUE(tooltip(9).contains("X4:A20")) << tooltip(9).toStdString();
  EXPECT_TRUE(tooltip(9).contains("X1:B26")) << "both findings of the row";
  EXPECT_EQ(form->StringGridCell(kResultColumn, 8), "ПРОЙДЕН") << "step 8 reads group 2 only";
  EXPECT_TRUE(tooltip(8).isEmpty());

  QLabel* label = summary();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisibleTo(form.get()));
  // The dots as the picture numbers them (X1:B26 first, by its first step): as many findings as
  // the room under the verdict and the report's link holds, the rest marked, all in the tooltip.
  // A dot's name keeps to one line (no-break spaces).
  const QString shown = label->text().replace(QChar(0x00A0), ' ');
  EXPECT_TRUE(shown.contains("X1 поз. 9")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("X4 поз. 3") || shown.endsWith("…")) << shown.toStdString();
  EXPECT_TRUE(label->toolTip().contains("X4:A20"));
  EXPECT_TRUE(label->toolTip().contains("X1:B26"));
  // In the free space: inside the panel, under the slider and its caption, over nothing else.
  EXPECT_TRUE(form->Panel2->contentsRect().contains(label->geometry()));
  const auto* caption = form->Panel2->findChild<QLabel*>("Label45");
  EXPECT_GT(label->y(), caption->geometry().bottom());
  EXPECT_GT(label->y(), form->TrackBar1->geometry().bottom());
  for (const QWidget* other : form->Panel2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other != label) {
      EXPECT_FALSE(other->geometry().intersects(label->geometry()))
          << other->objectName().toStdString();
    }
  }
  if (const QString file = qEnvironmentVariable("TV7R45_DIAGNOSIS_PNG"); !file.isEmpty()) {
    form->show();
    EXPECT_TRUE(form->grab().save(file, "PNG"));
  }

  // Mended: a clean run clears the tooltips of the rows it judged, and the summary.
  hid.board(board_id).harness().clear_faults();
  run_test();
  EXPECT_EQ(form->StringGridCell(kResultColumn, 9), "ПРОЙДЕН");
  EXPECT_TRUE(tooltip(9).isEmpty());
  EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(WindowDiagnosisTest, OneStepRun_TouchesOnlyItsOwnRow) {
  fault("dead:11");  // step 9's only output
  run_test();
  const QString whole_run = tooltip(9);
  ASSERT_TRUE(whole_run.contains("X3:B22")) << whole_run.toStdString();

  fault("break:1:1.0");
  form->RadioButton2->setChecked(true);
  form->StringGrid1->selectRow(0);  // step 1
  run_test();
  EXPECT_EQ(form->StringGridCell(kResultColumn, 1), "ОШИБКА");
  EXPECT_TRUE(tooltip(1).contains("X5:A12"));
  EXPECT_EQ(tooltip(9), whole_run) << "row 9 keeps its verdict and its finding";
  EXPECT_FALSE(summary()->text().contains("X3:B22")) << "the summary is of the last run";
}

}  // namespace
