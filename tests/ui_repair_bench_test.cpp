// The window at the repair bench, against the emulated board: what it tells when another device
// goes while idle, the picture and the step numbers during a run, tooltips a bench monitor can
// show, the note of a run stopped at a refused command, a double click on "ПУСК", texts that read
// plainly, the suspects ringed on the picture, the repair report, and the history window's times,
// colours, whole texts and comparison with the unit's previous run. TV7R45_SUSPECTS_PNG=<file>
// saves the window with a failed row's suspects ringed, TV7R45_REPORT_PNG=<file> the report's page,
// TV7R45_HISTORY_PNG=<file> the history window (docs/window_suspects.png, docs/repair_report.png,
// docs/history_window.png).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/define.h"
#include "history/history_store.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/main_form_test_access.h"
#include "tests/support/window_driver.h"
#include "ui/dot_rings.h"
#include "ui/focus_ring.h"
#include "ui/history_window.h"
#include "ui/logic/run_comparison.h"
#include "ui/repair_report.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Access = TMainFormTestAccess;
using DeviceId = EmulatedHidPlatform::DeviceId;

// Ids for the decoy that IdleRemovalTest plugs in beside the board; they only have to belong to a
// device the window does not take for its board.
constexpr std::uint16_t kMouseVendorId = 0x046D;
constexpr std::uint16_t kMouseProductId = 0xC077;
// The text colour of a failed result in the history tables. A lit output on the picture is a
// different red, (255, 0, 0), so the two must not be swapped in a comparison.
const QColor kRed{204, 0, 0};
// Serves twice: as the brush of a lit input dot on the picture and as the text colour of a passed
// result in the history tables.
const QColor kGreen{0, 128, 0};
// Wider than this, a tooltip is cut on a 1024-px bench monitor once placed beside the pointer.
constexpr int kReadableTipWidth = 700;

// Each test opens its own window with open_window and drives it by calling the timer and button
// handlers directly, so no test waits for real timer ticks. The bases are constructed before the
// members below, which lets store and board use data_home() and hid in their initializers.
class BenchTest : public ::testing::Test, protected EmulatedWindowSetUp, protected WindowDriver {
 protected:
  // Destroys the window in the destructor's body, before the members and the bases go, so the form
  // never outlives the emulated platform it talks to.
  ~BenchTest() override { form.reset(); }
  // With history the window keeps its runs in this fixture's own database, the one that kept()
  // reads back; without it the form is built with its defaults.
  void open_window(bool history = false) {
    form = history ? std::make_unique<TMainForm>(nullptr, std::string{},
                                                 HistoryOptions{true, store, true})
                   : std::make_unique<TMainForm>();
  }
  // The text must parse, since value() is taken unchecked. A fault stays in the board's harness
  // for later runs until clear_faults.
  void fault(const char* text) {
    ApplyHarnessFault(hid.board(board).harness(), ParseHarnessFault(text).value());
  }
  // Needs an open window already in test mode. Button2 both starts and stops, so calling this
  // during a run would stop that run.
  void run_whole_plan() {
    form->Button2Click();
    run_to_end();
  }
  // Takes a step number, counted from 1, while grid rows count from 0: step 9 is read from row 8.
  // Column 3 carries the result.
  QString result_tip(int row) const { return form->StringGrid1->item(row - 1, 3)->toolTip(); }
  // The width at which Qt shows a tooltip: a label that wraps only rich text, at its own size.
  static int tip_width(const QString& tip) {
    // Plain text gets no word wrap here, so one long unwrapped line shows up as a large width
    // hint, while rich text is allowed to fold.
    QLabel label;
    label.setWordWrap(Qt::mightBeRichText(tip));
    label.setText(tip);
    return label.sizeHint().width();
  }
  // Reads the database through an opening of its own, so a test sees what was stored and not what
  // the window holds in memory. A failed query fails the test and gives an empty list.
  std::vector<SelfTestRun> kept() {
    auto opened = OpenHistoryStore(store);
    EXPECT_TRUE(opened);
    auto runs = opened.value()->query_runs({});
    EXPECT_TRUE(runs);
    return runs ? runs.value() : std::vector<SelfTestRun>{};
  }
  // The table is filled while events are processed, so its rows may be read only after loading()
  // turns false. The form keeps the window; the caller must not delete it.
  HistoryWindow* history_shown() {
    form->ShowHistory();
    HistoryWindow* window = form->history_window();
    EXPECT_TRUE(EventsUntil([&] { return !window->loading(); }));
    return window;
  }

  const std::string store = data_home() + "/bench.sqlite";
  // Plugged in while the fixture is built, so the board is already there when a test opens its
  // window.
  DeviceId board = hid.add_board();
};

// ---- Another device removed while idle -------------------------------------------------------

struct IdleRemovalCase {
  // Becomes the suffix of the test's name, so it may hold only characters that GoogleTest accepts
  // there.
  const char* name;
  bool decoy;  // the mouse goes, not the board
  // The expected text in UTF-8. It is empty where the board itself was pulled, since that loss
  // needs no explanation.
  const char* note;
};

class IdleRemovalTest : public BenchTest, public ::testing::WithParamInterface<IdleRemovalCase> {};

// In both cases the top bar reports the board as lost; the cases differ only in the note. The note
// must then vanish by itself when a device arrives.
TEST_P(IdleRemovalTest, TopBarSaysWhyTheBoardWasLost_GoneAtTheNextArrival) {
  // Plugged in before the window opens, so its removal is the only change in the first case and
  // its arrival does not disturb the connection.
  const DeviceId mouse = hid.add_decoy(kMouseVendorId, kMouseProductId);
  open_window();
  form->Timer1Timer();
  // An assertion that stops the test: without a connection to lose, the checks below would prove
  // nothing.
  ASSERT_TRUE(app_dev.connected);
  const DeviceId gone = GetParam().decoy ? mouse : board;
  hid.unplug(gone);
  deliver_events();
  form->Timer1Timer();
  EXPECT_EQ(form->StaticText7->text(), "не подключен") << "as every removal leaves the form";
  EXPECT_EQ(form->BoardNote->text(), QString::fromUtf8(GetParam().note));

  // In the decoy case the board never left, so it is the mouse's arrival alone that makes the form
  // find the board again.
  hid.plug(gone);
  deliver_events();
  EXPECT_TRUE(app_dev.connected);
  EXPECT_TRUE(form->BoardNote->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Removals, IdleRemovalTest,
    ::testing::Values(IdleRemovalCase{"OtherDevice", true,
                                      "Отключено другое устройство, связь с платой прервана: "
                                      "переподключите плату"},
                      IdleRemovalCase{"TheBoard", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The picture and the numbers during a run ------------------------------------------------

// A lit input dot is one that the step under way reads; an output box is ticked while the run has
// its output on, whatever it showed before the run.
TEST_F(BenchTest, DuringARun_OnlyGroupsTheStepReadsLight_BoxesFollowTheRun) {
  open_window();
  to_test_mode();
  // Looked up by object name, whose number is not the output's: CheckBox16 switches output 2.
  QCheckBox* box = form->findChild<QCheckBox*>("CheckBox16");
  box->setChecked(true);  // output 2 on before the run
  form->Timer1Timer();
  // These arrays are indexed by slot from 1 up to and including size(), and a slot may be null,
  // hence the null checks in the loops below.
  const auto& inputs = Access::input_bulb_array(*form);
  const auto& outputs = Access::output_bulb_array(*form);
  const auto& boxes = Access::output_check_array(*form);
  form->Button2Click();
  // The limit of 200 ticks keeps a run that never ends from hanging the test; the verdict check
  // after the loop would then fail.
  for (int tick = 0; form->Timer2->isActive() && tick < 200; ++tick) {
    form->Timer2Timer();
    const int step = form->Label42->text().toInt();
    // toInt gives 0 for text that is not a number, and 0 - 1 cast to size_t would index far
    // outside the plan.
    ASSERT_GE(step, 1);
    // Steps count from 1 and the plan from 0, so step 1 is TEST_PLAN[0].
    const TTest& plan = TEST_PLAN[static_cast<std::size_t>(step - 1)];
    for (int slot = 1; slot <= inputs.size(); ++slot) {
      const TShape* dot = inputs[slot];
      if (dot == nullptr || dot->brush_color() != kGreen)
        continue;
      // The dot's Tag tells its group: from kInputGroup2TagBase upwards it belongs to group 2.
      // Only the group is checked against the plan, not the single bit, so a non-zero mask is
      // enough.
      const bool second = dot->Tag >= kInputGroup2TagBase;
      EXPECT_NE(second ? plan.input2_mask : plan.input1_mask, 0u)
          << dot->objectName().toStdString() << " lit in step " << step;
    }
    for (int slot = 1; slot <= outputs.size(); ++slot) {
      if (outputs[slot] == nullptr || boxes[slot] == nullptr)
        continue;
      // Compared both ways: a box left ticked from before the run fails while its output is off,
      // and so does a clear box while its output is on.
      EXPECT_EQ(boxes[slot]->isChecked(), outputs[slot]->brush_color() == QColor(255, 0, 0))
          << boxes[slot]->objectName().toStdString() << " in step " << step;
    }
  }
  // Were the ticks made by the run taken for clicks by hand, the verdict would be "НАРУШЕН", as in
  // HandSwitchedOutput below.
  EXPECT_EQ(text("run_verdict"), "ГОДЕН") << "the boxes followed silently";
}

// The parameter is the number of timer ticks given to the run before the board is pulled.
class UnplugStepTest : public BenchTest, public ::testing::WithParamInterface<int> {};

// The board goes between two steps or within one: the line names the step that the counter shows
// and the grid tints.
TEST_P(UnplugStepTest, StatusLineNamesTheStepTheCounterShows) {
  open_window();
  to_test_mode();
  form->Button2Click();
  ticks(GetParam());
  hid.unplug(board);
  deliver_events();
  // Read after the removal, so the expected text follows the counter and the test needs no table
  // of ticks against steps.
  const QString step = form->Label42->text();
  EXPECT_EQ(text("run_status"), "прогон приостановлен: плата отключена, шаг " + step);
  const QColor tint = form->StringGrid1->item(step.toInt() - 1, 1)->background().color();
  EXPECT_EQ(tint, QColor(255, 243, 205)) << "the row of the step shown is tinted";
}

// Six ticks lead to step 2 in HandSwitchedOutput, so 2, 4 and 8 fall near the start of the plan,
// at different points of a step, and 56 falls much later.
INSTANTIATE_TEST_SUITE_P(Ticks, UnplugStepTest, ::testing::Values(2, 4, 8, 56));

// ---- Texts that a technician reads -------------------------------------------------------------

TEST_F(BenchTest, FailedRun_TipsWrap_FindingsMarked_PinsInThePicturesTerms_SuspectsRinged) {
  open_window();
  to_test_mode();
  fault("break:9:1.11");  // X4:A20
  fault("short:1.27");    // X1:B26, read by every step of group 1
  run_whole_plan();

  // The tooltip of step 9, the step in which the broken line shows.
  const QString tip = result_tip(9);
  EXPECT_LE(tip_width(tip), kReadableTipWidth) << tip.toStdString();
  EXPECT_LE(tip_width(form->findChild<QLabel*>("diagnosis_summary")->toolTip()), kReadableTipWidth);
  // One pin named in three ways: position 3 of X4 as on the picture, contact A20 of the connector,
  // and input 1.11 of the board.
  EXPECT_TRUE(tip.contains("X4 поз. 3 (X4:A20, вход 1.11)")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("в порядке убывания вероятности")) << tip.toStdString();
  EXPECT_FALSE(tip.contains("от более вероятной"));

  // The summary: a line a finding, each marked; the pin named as in the tooltip.
  const QString summary = text("diagnosis_summary");
  const QStringList lines = summary.split('\n');
  // Without a second line the loop below would check nothing and still pass.
  ASSERT_GE(lines.size(), 2) << summary.toStdString();
  // mid(1) leaves out the headline, which carries no mark. A lone "…" is allowed too, where the
  // list of findings is cut.
  for (const QString& line : lines.mid(1)) {
    EXPECT_TRUE(line.startsWith("• ") || line == "…") << line.toStdString();
  }
  // The tooltip has to name the second fault's connector even where the summary was cut to "…".
  EXPECT_TRUE(form->findChild<QLabel*>("diagnosis_summary")->toolTip().contains("X1 поз."));

  // The suspects of the selected failed row are ringed, and go with the selection.
  const DotRings* rings = form->findChild<DotRings*>("dot_rings");
  form->StringGrid1->setCurrentCell(8, 1);  // step 9
  // Stops the test on an empty list, so the checks that the rings go away start from rings that
  // were there.
  ASSERT_FALSE(rings->suspects().empty());
  const TShape* x4_3 = form->findChild<TShape*>("Shape44");  // X4 position 3
  // Asks only that this dot is among the suspects; others may be ringed along with it.
  EXPECT_NE(std::find(rings->suspects().begin(), rings->suspects().end(), x4_3),
            rings->suspects().end());
  // Runs only when the variable names a file. The picture has to be taken here, while step 9 is
  // still selected, because the next selection removes the rings.
  if (const QString file = qEnvironmentVariable("TV7R45_SUSPECTS_PNG"); !file.isEmpty()) {
    form->show();
    EXPECT_TRUE(form->grab().save(file, "PNG"));
  }
  form->StringGrid1->setCurrentCell(7, 1);  // step 8 passed
  EXPECT_TRUE(rings->suspects().empty());
  // Selects the failed row again, so that the emptiness checked last comes from clearing the
  // selection and not from the passed row before it.
  form->StringGrid1->setCurrentCell(8, 1);
  EXPECT_FALSE(rings->suspects().empty());
  form->StringGrid1->setCurrentItem(nullptr);
  EXPECT_TRUE(rings->suspects().empty());
}

TEST_F(BenchTest, NoSignal_PanelAndTooltipSayItAlike) {
  open_window();
  to_test_mode();
  fault("break:1:1.0");  // X5:A12, step 1's only input
  run_whole_plan();
  // The panel joins the pin's name with no-break spaces, U+00A0, so that a line never ends inside
  // it, while the tooltip has plain spaces. The same words therefore need two spellings here.
  EXPECT_TRUE(
      text("diagnosis_summary").contains(QStringLiteral("нет сигнала на X5\u00A0поз.\u00A010")))
      << text("diagnosis_summary").toStdString();
  EXPECT_TRUE(result_tip(1).contains("нет сигнала на X5 поз. 10")) << result_tip(1).toStdString();
}

TEST_F(BenchTest, StoppedWhileTheBoardRefuses_NoteRepeatsTheStatusLine) {
  open_window();
  to_test_mode();
  // Set before the start, so that the first attempt of step 1 to switch outputs on is already
  // refused.
  hid.board(board).refuse_command(CMD_PORT_SET);
  form->Button2Click();
  ticks(12);
  // Copied while the run is still paused; once it is stopped, the run's note must carry this same
  // reason.
  const QString line = text("run_status");
  ASSERT_EQ(line, "прогон приостановлен: плата отклоняет команду «включить выходы», шаг 1");
  form->Button2Click();  // СТОП
  EXPECT_EQ(form->RunNote(), line);
}

// ---- The mouse and the keyboard ----------------------------------------------------------------

void Send(QWidget* widget, QEvent::Type type) {
  const QPointF at = QRectF(widget->rect()).center();
  // The fifth argument is the buttons still held after the event: on a release the left one is
  // already up, so the set is empty although the left button caused the event.
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST_F(BenchTest, DoubleClickOnStart_StartsOnce_AClickThenStops) {
  open_window();
  to_test_mode();
  // A double click as the system delivers it: press, release, double click, release.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    Send(form->Button2, type);
  }
  // Were the double click handled as two clicks, the second would have pressed "СТОП" and the
  // timer would stand still.
  EXPECT_TRUE(form->Timer2->isActive());
  EXPECT_EQ(form->Button2->text(), "СТОП");
  Send(form->Button2, QEvent::MouseButtonPress);
  Send(form->Button2, QEvent::MouseButtonRelease);
  EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(BenchTest, FocusFromTheKeyboard_RingedPlainly_AClickHidesTheRing) {
  open_window();
  to_test_mode();
  form->show();
  form->activateWindow();
  // Keyboard focus goes to the active window only, so without this wait the Tab below could be
  // sent before any widget can take focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const FocusRing* ring = form->findChild<FocusRing*>("focus_ring");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->ringed(), nullptr);
  QTest::keyClick(form.get(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Compared with whichever widget took the focus, so a change in the tab order does not break the
  // test.
  EXPECT_EQ(ring->ringed(), QApplication::focusWidget());
  // The ring is a widget as large as the form; which control it surrounds is told by ringed(), not
  // by its geometry.
  EXPECT_EQ(ring->geometry(), form->rect()) << "over the whole window";
  QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
  EXPECT_EQ(ring->ringed(), nullptr);
}

// ---- An output switched by hand during a run ---------------------------------------------------

TEST_F(BenchTest, HandSwitchedOutput_NoReportOffered_ClickKeptItsEffect) {
  open_window();
  to_test_mode();
  form->Button2Click();
  // Six ticks bring the run into step 2, the step that the details below must name.
  ticks(6);
  QCheckBox* box = Access::output_check_array(*form)[24];  // X5 position 1
  ASSERT_NE(box, nullptr);
  // click() emits clicked() as a user's press does. setChecked() would not, and the form could not
  // tell it from the run's own ticks.
  box->click();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(Access::output_bulb_array(*form)[24]->brush_color(), QColor(255, 0, 0))
      << "the picture shows the hand's output on";
  run_to_end();
  EXPECT_EQ(text("run_verdict"), "НАРУШЕН");
  EXPECT_EQ(text("run_details"), "прогон нарушен: выход 24 переключён вручную, шаг 2");
  EXPECT_TRUE(text("diagnosis_summary").isEmpty()) << "nothing before step 2 failed";
  // The form is never shown in this test, so isVisible() would be false in any case. isVisibleTo
  // tells whether the label would appear if the form did.
  EXPECT_FALSE(form->findChild<QLabel*>("run_report")->isVisibleTo(form.get()));
}

// ---- The repair report
// ---------------------------------------------------------------------------

QString RunTool(const QString& program, const QStringList& arguments) {
  // Runs a tool to its end and returns its standard output. A tool that does not start, takes over
  // a minute or exits with a code other than 0 fails the test, and the test goes on.
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(BenchTest, RepairReport_OnePage_UnitStepsPinsAndTheSuspectsMarked) {
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  // The tools are not part of the build, so a machine without them skips the test instead of
  // failing it.
  if (pdftotext.isEmpty() || pdftoppm.isEmpty())
    GTEST_SKIP() << "poppler-utils (scripts/setup.sh) reads the PDF back";
  open_window(true);
  to_test_mode();
  fault("break:9:1.11");  // X4:A20
  run_whole_plan();
  EXPECT_TRUE(form->findChild<QLabel*>("run_report")->isVisibleTo(form.get()))
      << "offered after a reject";
  // The window is destroyed before the database is read, so the record is checked as it was left
  // behind and not while the form still has it in use.
  form.reset();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);

  const QString pdf = QString::fromStdString(data_home() + "/report.pdf");
  QString error;
  ASSERT_TRUE(WriteRepairReportPdf(pdf, runs[0], error)) << error.toStdString();
  // The option -layout keeps the columns side by side as on the page, and "-" sends the text to
  // standard output.
  const QString words = RunTool(pdftotext, {"-layout", pdf, "-"});
  for (const char* expected :
       {"EMU1000", "Шаги с ошибкой", "X4:A20", "X4 поз. 3", "брак", "Станция", "Диагноз"}) {
    EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                             << words.toStdString();
  }
  // pdftotext ends each page with a form feed, so one page gives exactly one.
  EXPECT_EQ(words.count(QChar('\f')), 1) << "one page";

  const QString prefix = QString::fromStdString(data_home() + "/page");
  // pdftoppm adds a page number and an extension to the prefix, one file a page, so the count of
  // page*.png is the count of pages. 40 dpi is enough to look for a colour.
  RunTool(pdftoppm, {"-r", "40", "-png", pdf, prefix});
  const QStringList pages = QDir(QString::fromStdString(data_home()))
                                .entryList({QStringLiteral("page*.png")}, QDir::Files);
  ASSERT_EQ(pages.size(), 1) << "one page";
  const QImage page(QString::fromStdString(data_home()) + '/' + pages.front());
  ASSERT_FALSE(page.isNull());
  int red = 0;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      // Counts pixels that are plainly red: (204, 0, 0) passes, while a blend with white such as
      // (230, 128, 128) fails on its green part. Pale edges and grey text therefore add nothing.
      red += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
    }
  }
  EXPECT_GT(red, 0) << "the suspects are marked";
  if (const QString file = qEnvironmentVariable("TV7R45_REPORT_PNG"); !file.isEmpty()) {
    // chopped(4) takes off ".png", because pdftoppm appends the extension itself; -singlefile
    // leaves out the page number.
    RunTool(pdftoppm, {"-r", "90", "-png", "-singlefile", pdf, file.chopped(4)});
  }
}

// An empty run is enough, since the folder cannot be made. The failure has to come back as false
// together with a text to show.
TEST_F(BenchTest, RepairReport_FolderThatCannotTakeIt_Fails) {
  SelfTestRun run;
  QString error;
  EXPECT_FALSE(
      WriteRepairReportPdf(QString::fromStdString(unmakeable_folder() + "/r.pdf"), run, error));
  EXPECT_FALSE(error.isEmpty());
}

// ---- The history window ------------------------------------------------------------------------

TEST_F(BenchTest, History_LocalTimeColoursWholeInputsComparisonAndEscape) {
  open_window(true);
  to_test_mode();
  fault("break:9:1.11");
  run_whole_plan();
  // The break would otherwise last into the second run, and there would be no mended step to
  // compare.
  hid.board(board).harness().clear_faults();
  run_whole_plan();

  HistoryWindow* window = history_shown();
  QTableWidget* runs = window->runs_table();
  ASSERT_EQ(runs->rowCount(), 2);
  // Newest first: the retest passed, the first run failed.
  EXPECT_EQ(runs->item(0, 2)->text(), "годен");
  EXPECT_EQ(runs->item(0, 2)->foreground().color(), kGreen);
  EXPECT_EQ(runs->item(1, 2)->text(), "брак");
  EXPECT_EQ(runs->item(1, 2)->foreground().color(), kRed);
  EXPECT_EQ(runs->item(0, 4)->text(), "EMU1000") << "the board by its serial number";
  EXPECT_EQ(runs->item(0, 5)->text(), "рабочая 1.0.7");
  EXPECT_TRUE(window->note()->text().startsWith("Последние проверки платы EMU1000"))
      << window->note()->text().toStdString();
  // The local time is the UTC time on this machine's clock.
  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  QDateTime local = QDateTime::fromString(runs->item(0, 1)->text(), format);
  // setTimeZone keeps the clock reading and only attaches the zone; toUTC below does the
  // conversion. In a zone three hours ahead, 12:00:00 in column 1 must match 09:00:00 in column 0.
  local.setTimeZone(QTimeZone::systemTimeZone());
  ASSERT_TRUE(local.isValid()) << runs->item(0, 1)->text().toStdString();
  EXPECT_EQ(local.toUTC().toString(format), runs->item(0, 0)->text());

  // Selecting a run fills both the steps table and the comparison. The retest is compared with the
  // row below it, where step 9 had failed.
  runs->setCurrentCell(0, 0);
  EXPECT_TRUE(window->comparison()->text().contains("исправлены: шаг 9"))
      << window->comparison()->text().toStdString();
  QTableWidget* steps = window->steps_table();
  // The tooltip repeats the whole cell, so a text too long for its column can still be read.
  EXPECT_EQ(steps->item(8, 2)->toolTip(), steps->item(8, 2)->text());
  EXPECT_FALSE(steps->item(8, 2)->toolTip().isEmpty());
  EXPECT_EQ(steps->item(8, 3)->foreground().color(), kGreen);
  // The oldest run has nothing before it to compare with, and step 9 shows its failure again.
  runs->setCurrentCell(1, 0);
  EXPECT_EQ(steps->item(8, 3)->foreground().color(), kRed);
  EXPECT_EQ(window->comparison()->text(), "Прошлой проверки этой платы в списке нет");
  EXPECT_TRUE(window->report_button()->isEnabled()) << "any run's report";

  window->show();
  window->activateWindow();
  // The window must be active for the key press below, and it must have been visible for its
  // hiding to mean anything.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  if (const QString file = qEnvironmentVariable("TV7R45_HISTORY_PNG"); !file.isEmpty()) {
    // The older run is still selected from the checks above; the picture is to show the one that
    // has a comparison.
    runs->setCurrentCell(0, 0);
    EXPECT_TRUE(window->grab().save(file, "PNG"));
  }
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

// ---- A run beside the previous one of its unit -----------------------------------------------

SelfTestRun RunOf(std::set<int> failed, std::set<int> ran, const char* serial = "S1") {
  SelfTestRun run;
  // The serial ties runs to one unit in PreviousRunOf. The path is the same for every run made
  // here, so it does not tell them apart.
  run.usb_serial = serial;
  run.board_path = "p";
  // Only steps in ran get a record, in ascending order as the set gives them: RunOf({9}, {1, 9})
  // makes step 1 a pass and step 9 a failure. A step listed only in failed leaves no trace.
  for (int n : ran) {
    TestStepRecord step;
    step.n = n;
    step.result = failed.contains(n) ? StepVerdict::Fail : StepVerdict::Pass;
    run.steps.push_back(step);
  }
  return run;
}

struct ComparisonCase {
  const char* name;
  SelfTestRun now;
  SelfTestRun before;
  const char* text;
};

class ComparisonTest : public ::testing::TestWithParam<ComparisonCase> {};

// The newer run is the first argument; swapped, a mended step would read as a new error.
TEST_P(ComparisonTest, NewlyFailedAndFixedSteps) {
  EXPECT_EQ(ComparisonText(CompareRuns(GetParam().now, GetParam().before)), GetParam().text);
}

// A step counts as fixed only if it was run again and passed. In NotRunIsNotFixed step 9 failed
// before but the later run held only step 1, so nothing has changed. One step is written "шаг",
// several "шаги".
INSTANTIATE_TEST_SUITE_P(
    Runs, ComparisonTest,
    ::testing::Values(
        ComparisonCase{"Mended", RunOf({}, {1, 9}), RunOf({9}, {1, 9}), "исправлены: шаг 9"},
        ComparisonCase{"Broke", RunOf({3, 5}, {3, 5, 9}), RunOf({}, {3, 5, 9}),
                       "новые ошибки: шаги 3, 5"},
        ComparisonCase{"NotRunIsNotFixed", RunOf({}, {1}), RunOf({9}, {1, 9}), "без изменений"},
        ComparisonCase{"Both", RunOf({2}, {1, 2}), RunOf({1}, {1, 2}),
                       "новые ошибки: шаг 2; исправлены: шаг 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreviousRunTest, SameUnitByIdThenSerialThenPath) {
  // Newest first, as the history lists them, so a previous run is looked for at the higher
  // indexes.
  std::vector<SelfTestRun> runs{RunOf({}, {1}, "A"), RunOf({}, {1}, "B"), RunOf({}, {1}, "A")};
  // Index 1 has serial B and is passed over; the next A is at index 2.
  EXPECT_EQ(PreviousRunOf(runs, 0), 2u);
  EXPECT_EQ(PreviousRunOf(runs, 1), std::nullopt);
  // An index beyond the list gives no run and is not an error.
  EXPECT_EQ(PreviousRunOf(runs, 5), std::nullopt);
  // From here runs 0 and 1 share an id although their serials are A and B, so the answer moves
  // from index 2 to index 1.
  runs[0].dut_id = "U-7";
  runs[1].dut_id = "U-7";
  EXPECT_EQ(PreviousRunOf(runs, 0), 1u) << "the unit's own id before the board's serial";
}

}  // namespace
