/*
 * Shows the harness's possible faults as checkable lists, one kind to a page, and turns each
 * change of a check mark into a call on the harness. The check marks are the one route to it: the
 * random and clear buttons only alter item states, and itemChanged carries those to item_changed
 * just as it does a click. Each item stores the numbers that call needs. State flows one way, from
 * the marks to the harness.
 */
#include "sim/qt/harness_fault_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <vector>

#include "sim/qt/emulator_text.h"

namespace {

constexpr int kPortBits = 32;
// The rows a list shows at once; longer lists scroll.
constexpr int kListRows = 5;

constexpr std::array kInputGroups{InputGroup::Inputs1, InputGroup::Inputs2};

// Where a list item keeps what it stands for.
constexpr int kLineRole = Qt::UserRole;
// Shares its number with kLineRole and kOutputRole. No list stores more than one of these three,
// so the values do not overwrite each other.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kBitRole = Qt::UserRole + 1;
constexpr int kStepRole = Qt::UserRole + 2;
constexpr int kOutputRole = Qt::UserRole;

QString LineText(std::size_t index) {
  const HarnessLine& line = LoopbackHarness::lines()[index];
  return QStringLiteral("Шаг %1: %2 → вход %3.%4")
      .arg(line.step)
      .arg(HexText(line.output_mask))
      .arg(static_cast<int>(line.group))
      .arg(line.input_bit);
}

QString InputText(InputGroup group, int bit) {
  return QStringLiteral("Вход %1.%2").arg(static_cast<int>(group)).arg(bit);
}

QString CrossText(int step, InputGroup group, int bit) {
  return QStringLiteral("Шаг %1 → вход %2.%3").arg(step).arg(static_cast<int>(group)).arg(bit);
}

// Setting a check state, even the unchecked one, is what makes the list draw a box for the item.
// The list given to the constructor owns the item.
QListWidgetItem* CheckableItem(const QString& text, QListWidget* list) {
  auto* item = new QListWidgetItem(text, list);
  item->setCheckState(Qt::Unchecked);
  return item;
}

}  // namespace

HarnessFaultPanel::HarnessFaultPanel(LoopbackHarness& harness, QWidget* parent)
    : QGroupBox(QStringLiteral("Жгут самопроверки"), parent),
      harness_(harness),
      random_(std::random_device{}()) {
  // Comes before the connections below, because filling a list with check states and data emits
  // itemChanged too, and those signals must not reach the harness. The pages array also copies the
  // list pointers, which are null until this call.
  build_lists();
  // One kind of fault at a time, chosen above its list: five lists side by side would not fit
  // beside the main window.
  kind_ = new QComboBox;
  kind_->setObjectName(QStringLiteral("harness_kind"));
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("harness_pages"));
  struct Page {
    QListWidget* list;
    QString title;
    QString tip;
  };
  const std::array<Page, 5> pages{{
      {broken_lines_, QStringLiteral("Обрыв линии"),
       QStringLiteral("Оборван провод шага (его выходы → вход)")},
      {shorted_inputs_, QStringLiteral("Замкнут вход"),
       QStringLiteral("Вход замкнут на активный уровень")},
      {cross_wires_, QStringLiteral("Лишний провод"),
       QStringLiteral("Выходы шага включают ещё и этот вход")},
      {dead_outputs_, QStringLiteral("Выход не работает"),
       QStringLiteral("Плата переключает выход, но он ничего не включает")},
      {stuck_outputs_, QStringLiteral("Выход включён всегда"),
       QStringLiteral("Выход включает свои входы, даже выключенный")},
  }};
  for (const Page& page : pages) {
    page.list->setUniformItemSizes(true);
    // Row 0 can stand for every row because the sizes are uniform. A row of 20 pixels with a frame
    // of 1 gives 20 * 5 + 2 = 102. The list must have an item by now, as the hint for a missing
    // row is -1.
    page.list->setFixedHeight(page.list->sizeHintForRow(0) * kListRows +
                              2 * page.list->frameWidth());
    connect(page.list, &QListWidget::itemChanged, this, &HarnessFaultPanel::item_changed);
    kind_->addItem(page.title);
    kind_->setItemData(kind_->count() - 1, page.tip, Qt::ToolTipRole);
    pages_->addWidget(page.list);
  }
  pages_->setFixedHeight(broken_lines_->height());
  // The loop adds a title and its page in the same pass, so one index serves both. Adding one
  // without the other would show the wrong list, here and in apply_random_fault.
  connect(kind_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
  auto* kind = new QHBoxLayout;
  kind->addWidget(new QLabel(QStringLiteral("Неисправность:")));
  kind->addWidget(kind_);
  kind->addStretch();

  auto* random_fault = new QPushButton(QStringLiteral("Случайная неисправность"));
  random_fault->setObjectName(QStringLiteral("random_fault"));
  connect(random_fault, &QPushButton::clicked, this, &HarnessFaultPanel::apply_random_fault);
  auto* clear = new QPushButton(QStringLiteral("Исправить всё"));
  clear->setObjectName(QStringLiteral("clear_harness"));
  connect(clear, &QPushButton::clicked, this, &HarnessFaultPanel::clear_faults);

  fault_report_ = new QLabel;
  fault_report_->setObjectName(QStringLiteral("fault_report"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(random_fault);
  buttons->addWidget(clear);
  buttons->addStretch();
  auto* layout = new QVBoxLayout;
  layout->addLayout(kind);
  layout->addWidget(pages_);
  layout->addLayout(buttons);
  layout->addWidget(fault_report_);
  setLayout(layout);
}

// Takes the items from the harness's wiring and the port masks, and stores each fault's numbers
// under the item roles, so that item_changed never has to read them out of the text.
void HarnessFaultPanel::build_lists() {
  broken_lines_ = new QListWidget;
  broken_lines_->setObjectName(QStringLiteral("broken_lines"));
  for (std::size_t i = 0; i < LoopbackHarness::line_count(); ++i)
    CheckableItem(LineText(i), broken_lines_)->setData(kLineRole, static_cast<int>(i));
  shorted_inputs_ = new QListWidget;
  shorted_inputs_->setObjectName(QStringLiteral("shorted_inputs"));
  cross_wires_ = new QListWidget;
  cross_wires_->setObjectName(QStringLiteral("cross_wires"));
  for (InputGroup group : kInputGroups) {
    for (int bit = 0; bit < kPortBits; ++bit) {
      // The shift binds tighter than the &, so this moves the wanted bit down to bit 0 and tests
      // it: a mask of 0x05 keeps bits 0 and 2. Bits outside the group's mask get no item.
      if ((InputGroupAll(group) >> bit & 1U) == 0)
        continue;
      QListWidgetItem* item = CheckableItem(InputText(group, bit), shorted_inputs_);
      item->setData(kGroupRole, static_cast<int>(group));
      item->setData(kBitRole, bit);
    }
  }
  // Every step to every input that is not its own, step by step.
  for (int step = 1; step <= static_cast<int>(kTestStepCount); ++step) {
    for (InputGroup group : kInputGroups) {
      for (int bit = 0; bit < kPortBits; ++bit) {
        if ((InputGroupAll(group) >> bit & 1U) == 0 || LoopbackHarness::find_line(step, group, bit))
          continue;
        QListWidgetItem* item = CheckableItem(CrossText(step, group, bit), cross_wires_);
        item->setData(kStepRole, step);
        item->setData(kGroupRole, static_cast<int>(group));
        item->setData(kBitRole, bit);
      }
    }
  }
  dead_outputs_ = new QListWidget;
  dead_outputs_->setObjectName(QStringLiteral("dead_outputs"));
  stuck_outputs_ = new QListWidget;
  stuck_outputs_->setObjectName(QStringLiteral("stuck_outputs"));
  for (QListWidget* list : {dead_outputs_, stuck_outputs_}) {
    // Outputs count from 1, and that number is what the harness receives: a table of eight would
    // give 1 to 8, not 0 to 7.
    for (int output = 1; output <= static_cast<int>(OUTPUT_BITS.size()); ++output)
      CheckableItem(QStringLiteral("Выход %1").arg(output), list)->setData(kOutputRole, output);
  }
}

// The list that holds the item tells the kind of fault, and the check mark tells whether to set or
// withdraw it. Every change made by code arrives here as well.
void HarnessFaultPanel::item_changed(QListWidgetItem* item) {
  const bool on = item->checkState() == Qt::Checked;
  const QListWidget* list = item->listWidget();
  // Read before the kind is known. For broken lines and outputs this role holds another number,
  // and their branches do not use the value.
  const auto group = static_cast<InputGroup>(item->data(kGroupRole).toInt());
  if (list == broken_lines_) {
    harness_.break_line(item->data(kLineRole).toUInt(), on);
  } else if (list == shorted_inputs_) {
    harness_.short_input(group, item->data(kBitRole).toInt(), on);
  } else if (list == cross_wires_) {
    harness_.cross_wire(item->data(kStepRole).toInt(), group, item->data(kBitRole).toInt(), on);
  } else if (list == dead_outputs_) {
    harness_.kill_output(item->data(kOutputRole).toInt(), on);
  } else if (list == stuck_outputs_) {
    harness_.stick_output(item->data(kOutputRole).toInt(), on);
  }
}

void HarnessFaultPanel::apply_random_fault() {
  // A kind first, then a fault of that kind: the many extra wires would crowd out the rest.
  std::vector<std::vector<QListWidgetItem*>> healthy_by_kind;
  for (QListWidget* list : lists()) {
    std::vector<QListWidgetItem*> healthy;
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->checkState() == Qt::Unchecked)
        healthy.push_back(list->item(row));
    }
    // A kind with every fault already on is left out. The draw below relies on that: size() - 1 of
    // an empty vector would wrap to a huge upper bound.
    if (!healthy.empty())
      healthy_by_kind.push_back(std::move(healthy));
  }
  if (healthy_by_kind.empty()) {
    fault_report_->setText(QStringLiteral("Все неисправности уже включены"));
    return;
  }
  // With only 2 outputs of one kind and 100 wires left, each kind is still drawn half the time, so
  // a given output comes up once in 4 presses and a given wire once in 200, on average.
  std::uniform_int_distribution<std::size_t> pick_kind(0, healthy_by_kind.size() - 1);
  const std::vector<QListWidgetItem*>& healthy = healthy_by_kind[pick_kind(random_)];
  std::uniform_int_distribution<std::size_t> pick(0, healthy.size() - 1);
  QListWidgetItem* item = healthy[pick(random_)];
  QListWidget* list = item->listWidget();
  // This is what switches the fault on: the change emits itemChanged, and item_changed calls the
  // harness before the next line runs.
  item->setCheckState(Qt::Checked);
  // Goes through the combo box rather than the pages, so that the title and the list shown stay
  // matched.
  kind_->setCurrentIndex(pages_->indexOf(list));
  list->scrollToItem(item);
  list->setCurrentItem(item);
  QString what;
  if (list == broken_lines_) {
    what = QStringLiteral("Включён обрыв: ");
  } else if (list == shorted_inputs_) {
    what = QStringLiteral("Включено замыкание: ");
  } else if (list == cross_wires_) {
    what = QStringLiteral("Включён лишний провод: ");
  } else if (list == dead_outputs_) {
    what = QStringLiteral("Не работает: ");
  } else {
    what = QStringLiteral("Включён всегда: ");
  }
  fault_report_->setText(what + item->text());
}

// Withdraws each fault through item_changed. An item that is already unchecked emits nothing, so
// the harness is called only for the faults that are on.
void HarnessFaultPanel::clear_faults() {
  for (QListWidget* list : lists()) {
    for (int row = 0; row < list->count(); ++row)
      list->item(row)->setCheckState(Qt::Unchecked);
  }
  fault_report_->clear();
}
