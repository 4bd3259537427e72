// The main window's design and life cycle: caption, geometry and resize rule, every control at
// its place with its caption and start state, the result grid and its selection, and closing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "data/define.h"
#include "resources/firmware.h"
#include "tests/support/main_form_test_access.h"
#include "tests/support/scripted_hid_platform.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Access = TMainFormTestAccess;

// Each test gets a freshly built main window on a scripted HID platform, with no real board behind
// it. The window is never shown unless a test calls show(), so most tests read the state that
// construction left.
class MainFormTest : public ::testing::Test {
 protected:
  // Google Test calls this before the members are destroyed, so the check sees the platform while
  // form is still alive. Whatever form's destructor does comes after it.
  void TearDown() override { hid.verify_all_used(); }

  // Searches all descendants, not just direct children, and yields nullptr when the name is
  // unknown or the object is not a T. Most callers dereference the result at once, so a renamed
  // control crashes those tests instead of failing an expectation.
  template <typename T = QWidget>
  T* Find(const char* name) const {
    return form.findChild<T*>(QString::fromLatin1(name));
  }

  // The order of these three members matters: the platform must exist before it is bound, and the
  // binding must be in place before the form is constructed. Destruction runs the other way, so
  // the form goes first.
  ScriptedHidPlatform hid;
  ScopedHidBinding binding{hid};
  TMainForm form;
};

// ---- Window ---------------------------------------------------------------------------------

TEST_F(MainFormTest, CaptionAndApplicationName) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Модуль ТВ7Р45 v 2.6"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Модуль ТВ7Р45 v 2.6"));
  EXPECT_EQ(form.objectName(), "MainForm");
}

TEST_F(MainFormTest, ClientAreaAtDesignSize_FixedWidth_GrowsOnlyDownwards) {
  EXPECT_EQ(form.size(), QSize(792, 573));
  EXPECT_EQ(form.minimumWidth(), 792);
  EXPECT_EQ(form.maximumWidth(), 792);
  EXPECT_EQ(form.minimumHeight(), 573);
  // QWIDGETSIZE_MAX is Qt's default maximum, so the height has no upper limit, while equal minimum
  // and maximum widths pin the width.
  EXPECT_EQ(form.maximumHeight(), QWIDGETSIZE_MAX);
}

// The panels above end at 25 + 452 = 477, and Panel4 gets the rest: 700 - 477 = 223 and 573 - 477
// = 96. Growing first and then returning to the design height also checks that the panel shrinks
// back.
TEST_F(MainFormTest, Resize_ResultPanelTakesAllGrowth) {
  struct Case {
    int client_height;
    int panel4_height;
  };
  form.show();
  for (const Case c : {Case{700, 223}, Case{573, 96}}) {
    SCOPED_TRACE(c.client_height);
    form.resize(792, c.client_height);
    // Lets events queued by the resize be delivered before the geometries are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 792, 25));
    EXPECT_EQ(form.Panel3->geometry(), QRect(0, 25, 688, 452));
    EXPECT_EQ(form.Panel2->geometry(), QRect(688, 25, 104, 452));
    EXPECT_EQ(form.Panel4->geometry(), QRect(0, 477, 792, c.panel4_height));
    // The grid fills the panel inside its bevel.
    EXPECT_EQ(form.StringGrid1->geometry(), form.Panel4->contentsRect());
  }
}

// Intervals are in milliseconds. A QTimer fires only while events are processed and this test
// processes none, so no tick has changed anything yet.
TEST_F(MainFormTest, Timers_PollArmedTestOff) {
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 300);
  EXPECT_FALSE(form.Timer2->isActive());
  EXPECT_EQ(form.Timer2->interval(), 20);
}

TEST_F(MainFormTest, DeviceRecordsAfterCreation) {
  EXPECT_FALSE(app_dev.connected);
  EXPECT_EQ(app_dev.vid, 0x03EB);
  EXPECT_EQ(app_dev.pid, 0x6202);
  EXPECT_FALSE(boot_dev.connected);
  EXPECT_EQ(boot_dev.vid, 0x03EB);
  EXPECT_EQ(boot_dev.pid, 0x6202);
  EXPECT_EQ(boot_dev.dev_code, 0x5A02);
  EXPECT_EQ(form.hid_handle(), INVALID_HANDLE_VALUE);
  // Building the window must not talk to a board: no transfer has been made by the time the
  // constructor returns.
  EXPECT_EQ(hid.transfers(), 0);
}

TEST_F(MainFormTest, FormClose_NoBoard_ClosesNothing) {
  form.FormClose();
  EXPECT_EQ(form.hid_handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(hid.transfers(), 0);
}

TEST_F(MainFormTest, Close_BoardOpen_ClosesTheHandleOnce) {
  // Puts an open handle straight into the form through the test access, so closing can be checked
  // without going through the connection steps.
  Access::HidHandle(form) = hid.open("board");
  ASSERT_EQ(hid.open_handles(), 1);
  form.close();
  EXPECT_EQ(hid.open_handles(), 0);
  // The handle must be reset as well as closed, because the FormClose() below relies on this value
  // to know that nothing is left to close.
  EXPECT_EQ(form.hid_handle(), INVALID_HANDLE_VALUE);
  // A second close finds no handle; the scripted platform fails a close of an unknown one.
  form.FormClose();
}

// ---- Controls -------------------------------------------------------------------------------

// Size 0 x 0: the label sizes itself, only its place is fixed.
struct ControlCase {
  const char* name;
  const char* parent;
  // In the parent's coordinates, as QWidget::pos() reports them. Button3 at (104, 55) in Panel5,
  // which itself sits at (224, 203), therefore appears at (328, 258) on Panel3.
  QRect geometry;
  const char* caption;  // nullptr: checked on its own
};

// Where a caption has to fit, its text must not be cut.
QString CaptionOf(const QWidget* widget) {
  // Labels and buttons have no common base class with a text(), so each kind is tried in turn.
  if (const auto* label = qobject_cast<const QLabel*>(widget))
    return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    return button->text();
  // A null QString compares equal to an empty one, so panels, dots, the slider and the progress
  // bar match the "" in their table entries.
  return {};
}

const ControlCase kControls[] = {
    {"Label3", "Panel3", {213, 6, 0, 0}, "X1"},
    {"Label4", "Panel3", {514, 6, 0, 0}, "X2"},
    {"Label5", "Panel3", {661, 219, 0, 0}, "X3"},
    {"Label6", "Panel3", {490, 429, 0, 0}, "X4"},
    {"Label7", "Panel3", {195, 429, 0, 0}, "X5"},
    {"Label8", "Panel3", {8, 220, 0, 0}, "X6"},
    {"Label9",
     "Panel3",
     {99, 69, 0, 0},
     "1      2      3     4      5      6     7     8     9     10    11    12   13    14"},
    {"Label10", "Panel3", {475, 69, 0, 0}, " 2      3     4      5     6      7"},
    {"Label11",
     "Panel3",
     {388, 370, 0, 0},
     "1           3           5       6     7      8      9    10    11   12   13"},
    {"Label12",
     "Panel3",
     {92, 370, 0, 0},
     "1      2      3           4     5       6     7      8      9    10    11"},
    {"Label13", "Panel3", {56, 42, 0, 0}, "1"},
    {"Label21", "Panel3", {56, 225, 0, 0}, "9"},
    {"Label29", "Panel3", {56, 408, 0, 0}, "17"},
    {"Label30", "Panel3", {606, 137, 0, 0}, "1"},
    {"Label37", "Panel3", {606, 296, 0, 0}, "8"},
    {"Bevel1", "Panel3", {211, 108, 295, 198}, ""},
    {"StaticText3", "Panel3", {224, 120, 273, 17}, "Модуль ТВ7Р45"},
    {"StaticText4", "Panel3", {224, 136, 137, 17}, "Статус"},
    {"StaticText7", "Panel3", {360, 136, 137, 17}, "не подключен"},
    {"StaticText5", "Panel3", {224, 152, 137, 17}, "Версия прошивки"},
    {"StaticText8", "Panel3", {360, 152, 137, 17}, "н/д"},
    {"StaticText6", "Panel3", {224, 168, 137, 17}, "Версия загрузчика"},
    {"StaticText9", "Panel3", {360, 168, 137, 17}, "н/д"},
    {"StaticText1", "Panel3", {224, 203, 273, 17}, "Состояние платы"},
    {"StaticText2", "Panel3", {224, 219, 137, 17}, "Логика"},
    {"StaticText10", "Panel3", {360, 219, 137, 17}, "вкл"},
    {"StaticText11", "Panel3", {224, 235, 137, 17}, "Управление входами"},
    {"StaticText12", "Panel3", {360, 235, 137, 17}, "выкл"},
    {"StaticText13", "Panel3", {224, 251, 137, 17}, "Управление выходами"},
    {"StaticText14", "Panel3", {360, 251, 137, 17}, "выкл"},
    {"Button1", "Panel3", {225, 274, 271, 25}, "Перейти в режим тестирования"},
    {"Panel5", "Panel3", {224, 203, 273, 95}, ""},
    {"Label46", "Panel5", {35, 13, 0, 0}, "Доступная версия обновления прошивки:"},
    {"Label47", "Panel5", {120, 32, 0, 0}, nullptr},
    {"Button3", "Panel5", {104, 55, 75, 25}, "Обновить"},
    {"ProgressBar1", "Panel3", {210, 312, 297, 16}, ""},
    {"Label1", "Panel2", {32, 15, 0, 0}, "ТЕСТ"},
    {"RadioButton1", "Panel2", {6, 34, 91, 17}, "Полный"},
    {"RadioButton2", "Panel2", {6, 57, 91, 17}, "Одиночный"},
    {"CheckBox1", "Panel2", {6, 80, 97, 17}, "Зациклить"},
    {"Button2", "Panel2", {6, 103, 91, 25}, "ПУСК"},
    {"Label2", "Panel2", {4, 136, 0, 0}, "Проверок"},
    {"Label38", "Panel2", {62, 136, 0, 0}, "0"},
    {"Label39", "Panel2", {4, 155, 0, 0}, "Ошибок"},
    {"Label40", "Panel2", {62, 155, 0, 0}, "0"},
    {"Label41", "Panel2", {4, 174, 0, 0}, "Текущая"},
    {"Label43", "Panel2", {6, 186, 0, 0}, "проверка"},
    {"Label42", "Panel2", {62, 185, 0, 0}, "0"},
    {"Label44", "Panel2", {6, 228, 0, 0}, "Скорость теста"},
    {"TrackBar1", "Panel2", {6, 247, 92, 24}, ""},
    {"Label45", "Panel2", {6, 277, 0, 0}, "min                 max"},
    {"Shape1", "Panel3", {99, 37, 10, 10}, ""},
    {"Shape44", "Panel3", {425, 411, 10, 10}, ""},
    {"Shape69", "Panel3", {38, 412, 10, 10}, ""},
    {"CheckBox16", "Panel3", {473, 46, 17, 17}, ""},
    {"CheckBox22", "Panel3", {618, 135, 17, 17}, ""},
    {"CheckBox40", "Panel3", {624, 389, 17, 17}, ""},
    {"CheckBox44", "Panel3", {136, 389, 17, 17}, ""},
};

TEST_F(MainFormTest, Controls_AtTheirPlacesWithTheirCaptions) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    const QWidget* widget = Find(c.name);
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->parentWidget(), nullptr);
    // Find() would also accept a control nested elsewhere, so the direct parent is checked by
    // name. Without that the position below could be right in the wrong panel.
    EXPECT_EQ(widget->parentWidget()->objectName(), c.parent);
    EXPECT_EQ(widget->pos(), c.geometry.topLeft());
    // QSize::isNull() is true only when width and height are both 0, which is how the table marks
    // a label that sizes itself.
    if (!c.geometry.size().isNull()) {
      EXPECT_EQ(widget->size(), c.geometry.size());
    }
    if (c.caption != nullptr) {
      EXPECT_EQ(CaptionOf(widget), QString::fromUtf8(c.caption));
    }
    // geometry() is in the parent's coordinates, where the parent's own rect() starts at (0, 0).
    // CheckBox1, for example, ends at 6 + 97 = 103 inside the 104 pixels of Panel2. For a
    // self-sized label this also catches a font that makes the caption too wide for the panel.
    EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
        << "reaches beyond its parent";
    if (qobject_cast<const QLabel*>(widget) != nullptr && c.geometry.size().isNull()) {
      EXPECT_GE(widget->width(), widget->sizeHint().width()) << "caption cut off";
    }
  }
}

TEST_F(MainFormTest, Controls_EveryLabelOnThePictureAndTheTestPanel) {
  // Labels 1 to 47, once each; the numbers beside X6 and X3 count from 1.
  for (int n = 1; n <= 47; ++n) {
    const QString name = QStringLiteral("Label%1").arg(n);
    // Exactly one match fails both for a missing label and for a name used twice, where
    // findChild() would quietly return one of the two.
    EXPECT_EQ(form.findChildren<QLabel*>(name).size(), 1) << name.toStdString();
  }
  // The numbers beside X6: Label13 shows 13 - 12 = 1 and Label29 shows 29 - 12 = 17.
  for (int n = 13; n <= 29; ++n) {
    EXPECT_EQ(Find<QLabel>(("Label" + std::to_string(n)).c_str())->text(), QString::number(n - 12));
  }
  // The numbers beside X3: Label30 shows 30 - 29 = 1 and Label37 shows 37 - 29 = 8.
  for (int n = 30; n <= 37; ++n) {
    EXPECT_EQ(Find<QLabel>(("Label" + std::to_string(n)).c_str())->text(), QString::number(n - 29));
  }
}

// The numbers are lined up under their dots with blanks; each must stand nearer its own dot
// than a third of the way to the next one, whatever family stands in for the designed one.
TEST_F(MainFormTest, PositionNumbers_StandOverTheirDots) {
  // Pixels from one dot to the next. A third of it, about 7.7 pixels, is the tolerance used below.
  constexpr int kDotPitch = 23;
  // Half of a dot's 10 pixel side, added to its x to get its centre.
  constexpr int kDotRadius = 5;
  // Numbers and dots are paired by their order, not by value: Label10 starts at 2, and Label11
  // goes from 1 to 3 to 5. A change to a caption needs the same change in its list of dots.
  struct Row {
    const char* label;
    std::vector<const char*> dots;  // in the order of the numbers in the caption
  };
  const Row rows[] = {
      {"Label9",
       {"Shape1", "Shape2", "Shape3", "Shape4", "Shape5", "Shape6", "Shape7", "Shape8", "Shape9",
        "Shape10", "Shape11", "Shape12", "Shape13", "Shape14"}},
      {"Label10", {"Shape16", "Shape17", "Shape18", "Shape19", "Shape20", "Shape21"}},
      {"Label11",
       {"Shape42", "Shape44", "Shape45", "Shape46", "Shape47", "Shape48", "Shape49", "Shape50",
        "Shape51", "Shape52", "Shape53"}},
      {"Label12",
       {"Shape30", "Shape31", "Shape32", "Shape33", "Shape34", "Shape35", "Shape36", "Shape37",
        "Shape38", "Shape39", "Shape40"}},
  };
  for (const Row& row : rows) {
    const QLabel* label = Find<QLabel>(row.label);
    const QFontMetricsF metrics(label->font());
    const QString text = label->text();
    // Where the text begins in the panel's coordinates. The dots' x can be compared with it
    // because they lie on the same panel as the label.
    const qreal text_left = label->x() + label->contentsRect().x();
    std::size_t n = 0;
    // Matches whole runs of digits, so "10" counts as one number and not two.
    for (auto it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch number = it.next();
      // Guards the index into dots below when the caption holds more numbers than the row has
      // dots. The opposite case, too few numbers, is caught by the count after the loop.
      ASSERT_LT(n, row.dots.size()) << row.label;
      // The width of everything before the number plus half of the number's own width. With digits
      // 6 pixels wide and no margin, the first number of Label9 is centred at 99 + 3 = 102, and
      // Shape1 at 99 + 5 = 104, so it is 2 pixels off and passes.
      const qreal centre = text_left +
                           metrics.horizontalAdvance(text.left(number.capturedStart())) +
                           metrics.horizontalAdvance(number.captured()) / 2;
      const QWidget* dot = Find(row.dots[n++]);
      EXPECT_LE(std::abs(centre - (dot->x() + kDotRadius)), kDotPitch / 3.0)
          << row.label << " number " << number.captured().toStdString() << " is off "
          << dot->objectName().toStdString();
    }
    EXPECT_EQ(n, row.dots.size()) << row.label;
  }
}

// Every number of the version followed by a point, the last one too.
TEST_F(MainFormTest, Label47_ShowsTheEmbeddedImageVersion) {
  // The expected text below is written out for version 1, 0, 9, so it can only be checked when
  // that image is built in. Comparing as vectors also treats a version with more or fewer numbers
  // as a different one.
  if (std::vector<int>(std::begin(kImageVersion), std::end(kImageVersion)) !=
      std::vector<int>{1, 0, 9}) {
    GTEST_SKIP() << "another image is built in";
  }
  EXPECT_EQ(form.Label47->text(), QStringLiteral("v 1.0.9."));
}

TEST_F(MainFormTest, Fonts) {
  const QFont window = form.font();
  // pixelSize() returns -1 for a font set in points, so this also requires the size to be given in
  // pixels, independent of the screen's resolution.
  EXPECT_EQ(window.pixelSize(), 11);
  for (const char* name : {"Label3", "Label4", "Label5", "Label6", "Label7", "Label8"}) {
    const QFont font = Find(name)->font();
    EXPECT_TRUE(font.bold()) << name;
    EXPECT_EQ(font.pixelSize(), 16) << name;
  }
  EXPECT_TRUE(Find("Label1")->font().underline());
  EXPECT_FALSE(Find("Label2")->font().underline());
  EXPECT_EQ(Find("Label9")->font().pixelSize(), 11);
  EXPECT_EQ(Find("StaticText7")->font().pixelSize(), 11);
}

// Run once per font set with the face the window must pick from it (TV7R45_EXPECTED_FACE): the
// designed families are missing there, so the first stand-in the set has draws every caption.
TEST_F(MainFormTest, Fonts_TheStandInChosenFromTheFontsThereAre) {
  const QString expected = qEnvironmentVariable("TV7R45_EXPECTED_FACE");
  // An unset variable and an empty one both read as an empty string, so an ordinary run skips
  // here.
  if (expected.isEmpty())
    GTEST_SKIP() << "run by the font table with TV7R45_EXPECTED_FACE";
  for (const char* name : {"Label2", "Label6", "Label9", "StaticText7"}) {
    // QFont::family() would only repeat the family that was asked for. QFontInfo reports the one
    // actually matched from the installed fonts.
    const QString drawn = QFontInfo(Find(name)->font()).family();
    EXPECT_TRUE(drawn.startsWith(expected)) << name << " in " << drawn.toStdString();
  }
}

TEST_F(MainFormTest, StartState) {
  // isHidden() is used because the form is not shown here: isVisible() would be false for every
  // control and prove nothing.
  EXPECT_TRUE(form.Panel5->isHidden());
  EXPECT_TRUE(form.ProgressBar1->isHidden());
  EXPECT_EQ(form.ProgressBar1->minimum(), 0);
  EXPECT_EQ(form.ProgressBar1->maximum(), 100);
  // The bar names its percentage.
  EXPECT_TRUE(form.ProgressBar1->isTextVisible());
  form.ProgressBar1->setValue(37);
  // Qt's default format would give "37%", so the blank before the sign has to come from a format
  // set by the window.
  EXPECT_EQ(form.ProgressBar1->text(), QStringLiteral("37 %"));

  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_FALSE(form.RadioButton2->isChecked());
  EXPECT_FALSE(form.CheckBox1->isChecked());
  // The list type is spelled out because the controls are pointers to different classes, from
  // which no common type could be deduced.
  for (QWidget* control :
       std::initializer_list<QWidget*>{form.RadioButton1, form.RadioButton2, form.CheckBox1,
                                       form.Button2, form.TrackBar1, form.Button1, form.Button3}) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  // Button1 carries 1 in test mode and Button2 carries 1 during a run, so the window starts with
  // neither.
  EXPECT_EQ(Tag(form.Button1), 0);
  EXPECT_EQ(Tag(form.Button2), 0);

  EXPECT_EQ(form.TrackBar1->orientation(), Qt::Horizontal);
  EXPECT_EQ(form.TrackBar1->minimum(), 20);
  EXPECT_EQ(form.TrackBar1->maximum(), 500);
  EXPECT_EQ(form.TrackBar1->value(), 500);
  EXPECT_EQ(form.TrackBar1->tickPosition(), QSlider::NoTicks);

  for (const TShape* dot : form.findChildren<TShape*>()) {
    EXPECT_EQ(dot->brush_color(), QColor(255, 255, 255)) << dot->objectName().toStdString();
  }
  // Searching Panel3 alone leaves out CheckBox1, which is on Panel2 and has a caption. The count
  // keeps the loop from passing on an empty or partial list.
  const auto boxes = form.Panel3->findChildren<QCheckBox*>();
  EXPECT_EQ(boxes.size(), 25);
  for (const QCheckBox* box : boxes) {
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(box->text().isEmpty());
  }
}

TEST_F(MainFormTest, StatusTexts_HeadingsCentred) {
  for (const char* name : {"StaticText3", "StaticText1"}) {
    // alignment() also carries the vertical flags, so they are masked off before comparing.
    EXPECT_EQ(Find<QLabel>(name)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }
  EXPECT_EQ(Find<QLabel>("StaticText7")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(MainFormTest, Panel5_WhenShown_CoversTheStateRowsAndButton1) {
  // childAt() passes over hidden widgets, so Panel5 has to be shown for it to be found.
  form.Panel5->show();
  for (const QWidget* covered : {Find("StaticText2"), Find("StaticText14"), Find("Button1")}) {
    // Already in Panel3's coordinates, as childAt() needs. For Button1 it is (360, 286), inside
    // Panel5, which covers x 224 to 496 and y 203 to 297.
    const QPoint centre = covered->geometry().center();
    const QWidget* on_top = form.Panel3->childAt(centre);
    ASSERT_NE(on_top, nullptr);
    // childAt() returns the innermost widget at the point, which may be a control lying on Panel5
    // rather than the panel itself.
    EXPECT_TRUE(on_top == form.Panel5 || form.Panel5->isAncestorOf(on_top))
        << covered->objectName().toStdString() << " is in front of Panel5";
  }
}

// ---- Result grid ----------------------------------------------------------------------------

QString Text(std::string_view utf8) {
  // A string_view need not end in a null character, so its length is passed along.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

TEST_F(MainFormTest, Grid_HeaderAndOneRowPerStep) {
  // The window counts the header as row 0, hence 23 steps make 24 rows. StringGridCell() takes the
  // column first, and step n is TEST_PLAN[n - 1].
  ASSERT_EQ(form.StringGridRowCount(), 24);
  const char* const header[] = {"N", "Выход", "Вход", "Результат"};
  for (int col = 0; col < 4; ++col) {
    EXPECT_EQ(form.StringGridCell(col, 0), QString::fromUtf8(header[col]));
  }
  for (int row = 1; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(form.StringGridCell(0, row), QString::number(row));
    EXPECT_EQ(form.StringGridCell(1, row), Text(TEST_PLAN[row - 1].output_text));
    EXPECT_EQ(form.StringGridCell(2, row), Text(TEST_PLAN[row - 1].input_text));
    EXPECT_EQ(form.StringGridCell(3, row), QStringLiteral("невыполнен"));
  }
  // Texts kept exactly: tabs, the leading blank, no trailing tab.
  EXPECT_EQ(form.StringGridCell(2, 5), QStringLiteral(" X5:B12(9)\t"));
  EXPECT_EQ(form.StringGridCell(1, 8), QStringLiteral("\tX3:B26(6)"));
  EXPECT_EQ(form.StringGridCell(1, 1), QStringLiteral("\tX2:B28(4)\t"));
}

TEST_F(MainFormTest, Grid_TabsShownAsBlanks_CellTextsKeepThem) {
  const QTableWidgetItem* item = form.StringGrid1->item(0, 1);
  const auto* delegate = qobject_cast<QStyledItemDelegate*>(form.StringGrid1->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  // Asks the delegate directly for the text it would paint, without rendering the grid. Each tab
  // becomes one blank, and the item itself must stay unchanged.
  const QString shown = delegate->displayText(item->data(Qt::DisplayRole), QLocale());
  EXPECT_EQ(shown, QStringLiteral(" X2:B28(4) "));
  EXPECT_EQ(item->text(), QStringLiteral("\tX2:B28(4)\t"));
}

TEST_F(MainFormTest, Grid_Design) {
  QTableWidget* grid = form.StringGrid1;
  EXPECT_EQ(grid->parentWidget(), form.Panel4);
  const int widths[] = {32, 178, 374, 173};
  for (int col = 0; col < 4; ++col) {
    EXPECT_EQ(grid->columnWidth(col), widths[col]);
  }
  EXPECT_EQ(grid->horizontalHeader()->height(), 20);
  // The table's own rows are only the 23 steps. The header is a separate widget, which is why its
  // height is checked apart.
  for (int row = 0; row < grid->rowCount(); ++row) {
    EXPECT_EQ(grid->rowHeight(row), 20);
  }
  EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(2), QHeaderView::Interactive);
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(grid->showGrid());
}

TEST_F(MainFormTest, Grid_Row1SelectedAtStart_SelectionFollowsTheUser) {
  EXPECT_EQ(form.StringGridRow(), 1);
  EXPECT_TRUE(form.StringGrid1->item(0, 3)->isSelected());

  // QTableWidget counts rows from 0 without the header, so its row 4 is row 5 for the window.
  form.StringGrid1->selectRow(4);
  EXPECT_EQ(form.StringGridRow(), 5);
  const auto selected = form.StringGrid1->selectedItems();
  ASSERT_FALSE(selected.isEmpty());
  for (const QTableWidgetItem* item : selected)
    EXPECT_EQ(item->row(), 4);
}

// ---- Result grid: selection by mouse and keyboard --------------------------------------------

// Rows as the window counts them: 1 to 23, the header being row 0.
QPoint CellCentre(const QTableWidget* grid, int col, int row) {
  // The rectangle is in viewport coordinates, so these points are only valid for events sent to
  // the viewport. They also change when the grid scrolls.
  return grid->visualItemRect(grid->item(row - 1, col)).center();
}

void Click(QTableWidget* grid, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // An item view receives mouse events on its viewport, while the key events in the cases below go
  // to the grid itself.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, at);
}

void ClickCell(QTableWidget* grid, int col, int row,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  Click(grid, CellCentre(grid, col, row), modifiers);
}

// Rows with at least one selected cell.
std::set<int> HighlightedRows(const QTableWidget* grid) {
  std::set<int> rows;
  // A selected row yields one index per cell, and the set folds them into a single row number.
  for (const QModelIndex& index : grid->selectionModel()->selectedIndexes())
    rows.insert(index.row() + 1);
  return rows;
}

struct SelectionCase {
  const char* name;
  int start_row;  // selected by a click on its "Выход" cell
  // Returns void, which the ASSERT macros used inside one of the actions require. Such an ASSERT
  // leaves only the action, and the checks after it still run.
  std::function<void(QTableWidget*)> act;
  int row_after;
};

const SelectionCase kSelectionCases[] = {
    {"ClickOnTheStepNumber_KeepsTheRow", 1, [](QTableWidget* g) { ClickCell(g, 0, 5); }, 1},
    {"DoubleClickOnTheStepNumber_KeepsTheRow", 2,
     [](QTableWidget* g) {
       QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(g, 0, 9));
     },
     2},
    {"ClickOnAnotherColumn_SelectsThatRow", 1, [](QTableWidget* g) { ClickCell(g, 2, 5); }, 5},
    {"ClickOnTheResultColumn_SelectsThatRow", 4, [](QTableWidget* g) { ClickCell(g, 3, 23); }, 23},
    {"CtrlClickOnTheSelectedRow_KeepsIt", 3,
     [](QTableWidget* g) { ClickCell(g, 2, 3, Qt::ControlModifier); }, 3},
    {"CtrlClickOnAnotherRow_SelectsIt", 3,
     [](QTableWidget* g) { ClickCell(g, 1, 6, Qt::ControlModifier); }, 6},
    {"CtrlSpace_KeepsTheRow", 3,
     [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Space, Qt::ControlModifier); }, 3},
    {"ClickBelowTheLastRow_KeepsTheRow", 7,
     [](QTableWidget* g) {
       // Three row heights of 20 pixels below the centre of the last row, whose table index is 22.
       // The two assertions make sure that the click lands in the viewport but on no cell, since
       // otherwise the case would test something else.
       const QPoint below = CellCentre(g, 2, 23) + QPoint(0, 3 * g->rowHeight(22));
       ASSERT_TRUE(g->viewport()->rect().contains(below)) << "no empty space below the rows";
       ASSERT_FALSE(g->indexAt(below).isValid());
       Click(g, below);
     },
     7},
    {"DragOntoTheStepNumbers_KeepsThePressedRow", 4,
     [](QTableWidget* g) {
       // Starting from row 4, the press selects row 6 and the drag ends on the step number of row
       // 10. The expected 6 shows that the press counts and the drag does not.
       QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(g, 1, 6));
       QTest::mouseMove(g->viewport(), CellCentre(g, 0, 10));
       QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(g, 0, 10));
     },
     6},
    {"Left_KeepsTheRow", 1, [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Left); }, 1},
    {"LeftThenDown_MovesToTheNextRow", 1,
     [](QTableWidget* g) {
       // Left comes from column 1 towards the step number. The Down after it must still count from
       // row 1 and reach row 2.
       QTest::keyClick(g, Qt::Key_Left);
       QTest::keyClick(g, Qt::Key_Down);
     },
     2},
    {"Home_KeepsTheRow", 5, [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Home); }, 5},
    {"CtrlHome_GoesToTheFirstRow", 5,
     [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier); }, 1},
    // Tab passes the grid on rather than walking its cells.
    {"Tab_KeepsTheRow", 5,
     [](QTableWidget* g) {
       // The start click leaves the current cell in column 1. If Tab walked the cells, three
       // presses would go to columns 2 and 3 and then to column 0 of row 6, so three are enough to
       // expose it.
       for (int i = 0; i < 3; ++i)
         QTest::keyClick(g, Qt::Key_Tab);
     },
     5},
    {"Up_SelectsTheRowAbove", 5, [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Up); }, 4},
    {"Down_SelectsTheRowBelow", 5, [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Down); }, 6},
    {"UpOnTheFirstRow_StaysThere", 1, [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Up); }, 1},
    {"DownOnTheLastRow_StaysThere", 23, [](QTableWidget* g) { QTest::keyClick(g, Qt::Key_Down); },
     23},
};

// Whatever the user does, exactly one whole row stays highlighted, and it is the row that a
// single-step run takes.
TEST_F(MainFormTest, Grid_UserSelection_AlwaysExactlyOneHighlightedRow) {
  // Tall enough for all 23 rows with empty space below them.
  form.resize(792, 1100);
  // The panels above the grid take 477 of the 1100 pixels, leaving about 623, and the header with
  // 23 rows needs 24 * 20 = 480. Showing the window and processing events settles the layout
  // before any cell coordinates are taken.
  form.show();
  QCoreApplication::processEvents();
  QTableWidget* grid = form.StringGrid1;
  for (const SelectionCase& c : kSelectionCases) {
    SCOPED_TRACE(c.name);
    // All cases share one window, so each first selects its own start row and confirms it,
    // independent of where the previous case ended.
    ClickCell(grid, 1, c.start_row);
    ASSERT_EQ(form.StringGridRow(), c.start_row);
    c.act(grid);
    // The highlighted row and the row the window reports are checked separately, so that they
    // cannot drift apart unnoticed.
    EXPECT_EQ(HighlightedRows(grid), std::set<int>{c.row_after});
    EXPECT_EQ(form.StringGridRow(), c.row_after);
    // Starts at 1, so the test makes no demand on whether the step number in column 0 is
    // highlighted.
    for (int col = 1; col < 4; ++col) {
      EXPECT_TRUE(grid->item(c.row_after - 1, col)->isSelected()) << "column " << col;
    }
  }
}

TEST_F(MainFormTest, Grid_VerdictWrittenIntoItsRow) {
  form.SetStringGridCell(3, 5, QStringLiteral("ПРОЙДЕН"));
  form.SetStringGridCell(3, 23, QStringLiteral("ОШИБКА"));
  EXPECT_EQ(form.StringGridCell(3, 5), QStringLiteral("ПРОЙДЕН"));
  EXPECT_EQ(form.StringGridCell(3, 23), QStringLiteral("ОШИБКА"));
  // The row above and the input text of the same row must be untouched, which would expose a write
  // that is off by one row or column.
  EXPECT_EQ(form.StringGridCell(3, 4), QStringLiteral("невыполнен"));
  EXPECT_EQ(form.StringGridCell(2, 5), QStringLiteral(" X5:B12(9)\t"));
}

}  // namespace
