// The window's design: every control at its place and size, and the indicator map that ties
// the dots and output check boxes to their slots. Places are relative to the parent control.
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "data/board_picture.h"
#include "ui/design.h"
#include "ui/result_grid.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"
#include "ui/window_fonts.h"

namespace {

constexpr int kPollIntervalMs = 300;
constexpr int kTestIntervalMs = 20;
constexpr int kBevelLineWidth = 1;

// ---- Board picture -------------------------------------------------------------------------

// The dots, check boxes and connector captions come from the picture's tables (data/), which the
// dashboard draws too; the picture is this window's board panel.
using board_picture::DotPort;
static_assert(board_picture::kWidth == design::kClientWidth - design::kTestPanelWidth);
static_assert(board_picture::kHeight == design::kPictureHeight);

QPoint PlaceOf(board_picture::Place place) {
  return {place.x, place.y};
}

constexpr QSize kCheckBoxSize{17, 17};

// The height a connector caption's line may take: the room under the lowest caption.
constexpr int kConnectorCaptionRoom = [] {
  int room = board_picture::kHeight;
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    room = std::min(room, board_picture::kHeight - connector.caption_place.y);
  }
  return room;
}();

// ---- Captions ------------------------------------------------------------------------------

enum class Host { kPanel2, kPanel3, kPanel5 };
enum class LabelFont { kWindow, kUnderlined, kConnector };
// A label sizes itself to its caption; one whose caption changes at run time reaches to the
// right edge of its parent instead, so that a longer text is never cut off.
enum class Sizing { kFitCaption, kToRightEdge };

struct LabelSpec {
  Host host;
  const char* name;
  QPoint place;
  const char* caption;
  LabelFont font = LabelFont::kWindow;
  QLabel* TMainForm::*field = nullptr;
  Sizing sizing = Sizing::kFitCaption;
};

using enum Host;
using enum LabelFont;
using enum Sizing;

constexpr LabelSpec kLabels[] = {
    // Position numbers along the rows; the blanks line the numbers up with the dots.
    {kPanel3,
     "Label9",
     {99, 69},
     "1      2      3     4      5      6     7     8     9     10    11    12   13    14"},
    {kPanel3, "Label10", {475, 69}, " 2      3     4      5     6      7"},
    {kPanel3,
     "Label11",
     {388, 370},
     "1           3           5       6     7      8      9    10    11   12   13"},
    {kPanel3,
     "Label12",
     {92, 370},
     "1      2      3           4     5       6     7      8      9    10    11"},
    // Update panel.
    {kPanel5, "Label46", {35, 13}, "Доступная версия обновления прошивки:"},
    {kPanel5, "Label47", {120, 32}, "v 0.0.0.0", kWindow, &TMainForm::Label47, kToRightEdge},
    // Test panel.
    {kPanel2, "Label1", {32, 15}, "ТЕСТ", kUnderlined},
    {kPanel2, "Label2", {4, 136}, "Проверок"},
    {kPanel2, "Label38", {62, 136}, "0", kWindow, &TMainForm::Label38, kToRightEdge},
    {kPanel2, "Label39", {4, 155}, "Ошибок"},
    {kPanel2, "Label40", {62, 155}, "0", kWindow, &TMainForm::Label40, kToRightEdge},
    {kPanel2, "Label41", {4, 174}, "Текущая"},
    {kPanel2, "Label43", {6, 186}, "проверка"},
    {kPanel2, "Label42", {62, 185}, "0", kWindow, &TMainForm::Label42, kToRightEdge},
    {kPanel2, "Label44", {6, 228}, "Скорость теста"},
    {kPanel2, "Label45", {6, 277}, "min                 max"},
};

// Position numbers beside the two columns: "Label<first + i>" reads i + 1.
struct NumberColumn {
  int first_label;
  int left;
  std::span<const int> tops;
};
constexpr int kX6NumberTops[] = {42,  64,  87,  108, 134, 157, 179, 201, 225,
                                 248, 271, 294, 317, 340, 363, 387, 408};
constexpr int kX3NumberTops[] = {137, 159, 182, 203, 229, 252, 274, 296};
constexpr NumberColumn kNumberColumns[] = {{13, 56, kX6NumberTops}, {30, 606, kX3NumberTops}};

// ---- Status block --------------------------------------------------------------------------

constexpr QRect kBevel1Geometry{211, 108, 295, 198};

struct StaticTextSpec {
  const char* name;
  QRect rect;
  const char* caption;
  bool centred = false;
  QLabel* TMainForm::*field = nullptr;
};

constexpr StaticTextSpec kStaticTexts[] = {
    {"StaticText3", {224, 120, 273, 17}, "Модуль ТВ7Р45", true},
    {"StaticText4", {224, 136, 137, 17}, "Статус"},
    {"StaticText7", {360, 136, 137, 17}, "не подключен", false, &TMainForm::StaticText7},
    {"StaticText5", {224, 152, 137, 17}, "Версия прошивки"},
    {"StaticText8", {360, 152, 137, 17}, "н/д", false, &TMainForm::StaticText8},
    {"StaticText6", {224, 168, 137, 17}, "Версия загрузчика"},
    {"StaticText9", {360, 168, 137, 17}, "н/д", false, &TMainForm::StaticText9},
    {"StaticText1", {224, 203, 273, 17}, "Состояние платы", true},
    {"StaticText2", {224, 219, 137, 17}, "Логика"},
    {"StaticText10", {360, 219, 137, 17}, "вкл", false, &TMainForm::StaticText10},
    {"StaticText11", {224, 235, 137, 17}, "Управление входами"},
    {"StaticText12", {360, 235, 137, 17}, "выкл", false, &TMainForm::StaticText12},
    {"StaticText13", {224, 251, 137, 17}, "Управление выходами"},
    {"StaticText14", {360, 251, 137, 17}, "выкл", false, &TMainForm::StaticText14},
};

struct ButtonSpec {
  Host host;
  const char* name;
  QRect rect;
  const char* caption;
  QPushButton* TMainForm::*field;
};

constexpr ButtonSpec kButtons[] = {
    {kPanel3, "Button1", {225, 274, 271, 25}, "Перейти в режим тестирования", &TMainForm::Button1},
    {kPanel5, "Button3", {104, 55, 75, 25}, "Обновить", &TMainForm::Button3},
    {kPanel2, "Button2", {6, 103, 91, 25}, "ПУСК", &TMainForm::Button2},
};

constexpr QRect kPanel5Geometry{224, 203, 273, 95};
constexpr QRect kProgressBar1Geometry{210, 312, 297, 16};
constexpr int kProgressMin = 0;
constexpr int kProgressMax = 100;

// ---- Test panel ----------------------------------------------------------------------------

constexpr QRect kRadioButton1Geometry{6, 34, 91, 17};
constexpr QRect kRadioButton2Geometry{6, 57, 91, 17};
constexpr QRect kCheckBox1Geometry{6, 80, 97, 17};
constexpr QRect kTrackBar1Geometry{6, 247, 92, 24};

// ---- Helpers -------------------------------------------------------------------------------

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

template <typename T>
T* Make(QWidget* parent, std::string_view name) {
  auto* widget = new T(parent);
  widget->setObjectName(Text(name));
  return widget;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = Make<QFrame>(parent, name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(kBevelLineWidth);
  // Panels are drawn in the face colour of controls, whatever the window's background is.
  panel->setBackgroundRole(QPalette::Window);
  panel->setAutoFillBackground(true);
  return panel;
}

// Shows a tab in a cell as one blank: expanded to tab stops, the step texts would not fit their
// columns. The cells keep their texts unchanged.
class GridTextDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QString displayText(const QVariant& value, const QLocale& locale) const override {
    return QStyledItemDelegate::displayText(value, locale)
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
  }
};

QFont FontFor(LabelFont kind, const QFont& window_font) {
  QFont font = window_font;
  switch (kind) {
    case LabelFont::kWindow:
      break;
    case LabelFont::kUnderlined:
      font.setUnderline(true);
      break;
    case LabelFont::kConnector:
      // A family of its own, not a variant of the window font (nor of its stretch).
      font = ConnectorFont(kConnectorCaptionRoom);
      break;
  }
  return font;
}

}  // namespace

void TMainForm::LoadDesign() {
  setObjectName(QStringLiteral("MainForm"));
  // The width is fixed; the window may grow downwards from its design height.
  setFixedWidth(design::kClientWidth);
  setMinimumHeight(design::kClientHeight);
  resize(design::kClientWidth, design::kClientHeight);
  move(design::kLeft, design::kTop);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);

  setFont(WindowFont());

  Panel1 = MakePanel(this, "Panel1");
  BoardNote = new QLabel(Panel1);
  BoardNote->setObjectName(QStringLiteral("BoardNote"));
  HistoryNote = new QLabel(Panel1);
  HistoryNote->setObjectName(QStringLiteral("HistoryNote"));
  // Both notes quote words from outside (a store's server, the program holding a board): text.
  BoardNote->setTextFormat(Qt::PlainText);
  HistoryNote->setTextFormat(Qt::PlainText);
  HistoryNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  HistoryNote->setStyleSheet(QStringLiteral("color: #b00000"));
  HistoryNote->setGeometry(design::kNoteMargin, 0, design::kClientWidth - 2 * design::kNoteMargin,
                           design::kTopBarHeight);
  BoardNote->setGeometry(design::kNoteMargin, 0, design::kClientWidth - 2 * design::kNoteMargin,
                         design::kTopBarHeight);
  Panel4 = MakePanel(this, "Panel4");
  Panel2 = MakePanel(this, "Panel2");
  Panel3 = MakePanel(this, "Panel3");
  // A lowered inner bevel inside the raised outer one.
  Panel3->setFrameStyle(QFrame::Box | QFrame::Raised);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kPollIntervalMs);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(kTestIntervalMs);
  // Places the panels, whose sizes the controls below rely on.
  FormResize();

  BuildPicture();
  BuildStatusBlock();
  BuildTestPanel();
  BuildLabelsAndButtons();
  BuildResultGrid();
  // The update panel covers the board-state rows and Button1 while it is shown.
  Panel5->raise();

  Timer1->start();
}

void TMainForm::BuildPicture() {
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    for (const board_picture::Dot& entry : connector.dots) {
      auto* dot = Make<TShape>(Panel3, entry.shape);
      dot->move(PlaceOf(entry.place));
      dot->Tag = entry.tag;
      if (entry.port != DotPort::Output)
        continue;
      auto* box = Make<QCheckBox>(Panel3, entry.check);
      box->setGeometry(QRect(PlaceOf(entry.check_place), kCheckBoxSize));
      SetTag(box, entry.tag);
      // Also on changes made by code: the poll's redraw echoes the board's state this way.
      connect(box, &QCheckBox::toggled, this, [this, box] { CheckBoxClick(box); });
    }
  }
  for (const NumberColumn& column : kNumberColumns) {
    for (int i = 0; i < static_cast<int>(column.tops.size()); ++i) {
      auto* label = new QLabel(QString::number(i + 1), Panel3);
      label->setObjectName(QStringLiteral("Label%1").arg(column.first_label + i));
      label->move(column.left, column.tops[i]);
      label->adjustSize();
    }
  }
}

void TMainForm::BuildStatusBlock() {
  Bevel1 = Make<QFrame>(Panel3, "Bevel1");
  Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Bevel1->setLineWidth(kBevelLineWidth);
  Bevel1->setGeometry(kBevel1Geometry);

  for (const StaticTextSpec& entry : kStaticTexts) {
    auto* text = Make<QLabel>(Panel3, entry.name);
    text->setText(Text(entry.caption));
    text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    text->setLineWidth(kBevelLineWidth);
    text->setAlignment(entry.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    text->setGeometry(entry.rect);
    if (entry.field != nullptr)
      this->*entry.field = text;
  }

  Panel5 = MakePanel(Panel3, "Panel5");
  Panel5->setGeometry(kPanel5Geometry);
  Panel5->hide();

  ProgressBar1 = Make<QProgressBar>(Panel3, "ProgressBar1");
  ProgressBar1->setGeometry(kProgressBar1Geometry);
  ProgressBar1->setRange(kProgressMin, kProgressMax);
  // The percentage, on the bar.
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setFormat(QStringLiteral("%p %"));
  ProgressBar1->hide();
}

void TMainForm::BuildTestPanel() {
  RadioButton1 = Make<QRadioButton>(Panel2, "RadioButton1");
  RadioButton1->setText(QStringLiteral("Полный"));
  RadioButton1->setGeometry(kRadioButton1Geometry);
  RadioButton1->setChecked(true);
  RadioButton2 = Make<QRadioButton>(Panel2, "RadioButton2");
  RadioButton2->setText(QStringLiteral("Одиночный"));
  RadioButton2->setGeometry(kRadioButton2Geometry);
  CheckBox1 = Make<QCheckBox>(Panel2, "CheckBox1");
  CheckBox1->setText(QStringLiteral("Зациклить"));
  CheckBox1->setGeometry(kCheckBox1Geometry);

  TrackBar1 = Make<QSlider>(Panel2, "TrackBar1");
  TrackBar1->setOrientation(Qt::Horizontal);
  TrackBar1->setGeometry(kTrackBar1Geometry);
  TrackBar1->setRange(design::kTestSpeedMin, design::kTestSpeedMax);
  TrackBar1->setValue(design::kTestSpeedMax);
  TrackBar1->setTickPosition(QSlider::NoTicks);
}

void TMainForm::BuildLabelsAndButtons() {
  const auto host_widget = [this](Host host) -> QWidget* {
    switch (host) {
      case Host::kPanel2:
        return Panel2;
      case Host::kPanel3:
        return Panel3;
      case Host::kPanel5:
        return Panel5;
    }
    return nullptr;
  };
  // The connector captions first, as the design lists them.
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    auto* label = Make<QLabel>(Panel3, connector.caption_label);
    label->setText(Text(connector.name));
    label->setFont(FontFor(LabelFont::kConnector, font()));
    label->move(PlaceOf(connector.caption_place));
    label->adjustSize();
  }
  for (const LabelSpec& entry : kLabels) {
    QWidget* host = host_widget(entry.host);
    auto* label = Make<QLabel>(host, entry.name);
    label->setText(Text(entry.caption));
    label->setFont(FontFor(entry.font, font()));
    label->move(entry.place);
    label->adjustSize();
    if (entry.sizing == Sizing::kToRightEdge) {
      const int right_edge = host->width() - kBevelLineWidth;
      label->resize(std::max(label->width(), right_edge - entry.place.x()), label->height());
    }
    if (entry.field != nullptr)
      this->*entry.field = label;
  }
  for (const ButtonSpec& entry : kButtons) {
    auto* button = Make<QPushButton>(host_widget(entry.host), entry.name);
    button->setText(Text(entry.caption));
    button->setGeometry(entry.rect);
    SetTag(button, 0);
    this->*entry.field = button;
  }
}

void TMainForm::BuildResultGrid() {
  StringGrid1 = Make<ResultGrid>(Panel4, "StringGrid1");
  auto* fill = new QVBoxLayout(Panel4);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(StringGrid1);

  StringGrid1->setColumnCount(design::kGridColumnCount);
  // A style's smallest section may be wider than the step numbers' column (the Windows style's
  // is 46 pixels): the design's widths hold whatever the style.
  StringGrid1->horizontalHeader()->setMinimumSectionSize(
      std::ranges::min(design::kGridColumnWidths));
  for (int col = 0; col < design::kGridColumnCount; ++col) {
    StringGrid1->setColumnWidth(col, design::kGridColumnWidths[col]);
  }
  // Row 0 of the grid is the horizontal header, so that it stays in view while the rows scroll.
  QHeaderView* header = StringGrid1->horizontalHeader();
  header->setFixedHeight(design::kGridRowHeight);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QHeaderView* rows = StringGrid1->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(design::kGridRowHeight);
  rows->setDefaultSectionSize(design::kGridRowHeight);
  rows->setSectionResizeMode(QHeaderView::Fixed);

  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setShowGrid(true);
  StringGrid1->setWordWrap(false);
  StringGrid1->setTextElideMode(Qt::ElideNone);
  StringGrid1->setItemDelegate(new GridTextDelegate(StringGrid1));
}

void TMainForm::BuildIndicatorMap() {
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    for (const board_picture::Dot& entry : connector.dots) {
      auto* dot = Panel3->findChild<TShape*>(Text(entry.shape), Qt::FindDirectChildrenOnly);
      if (entry.port == DotPort::Input) {
        input_bulb_array[entry.slot] = dot;
        continue;
      }
      output_bulb_array[entry.slot] = dot;
      output_check_array[entry.slot] =
          Panel3->findChild<QCheckBox*>(Text(entry.check), Qt::FindDirectChildrenOnly);
    }
  }
}
