#include "ui/keyboard.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QTableWidget>
#include <vector>

#include "ui/focus_ring.h"
#include "ui/unit1.h"

void SetUpKeyboard(TMainForm& form, const SlotArray<QCheckBox, 26>& output_boxes) {
  auto* start_stop = new QShortcut(kStartStopKey, &form);
  start_stop->setObjectName(QStringLiteral("start_stop_shortcut"));
  // A held key repeats: each repeat would start or stop the run again.
  start_stop->setAutoRepeat(false);
  // The same as a click: nothing while the button is disabled.
  QObject::connect(start_stop, &QShortcut::activated, form.Button2, [button = form.Button2] {
    if (button->isEnabled())
      button->click();
  });
  form.Button2->setToolTip(QStringLiteral("Запуск и остановка теста: %1")
                               .arg(kStartStopKey.toString(QKeySequence::NativeText)));

  // From the window itself (where the focus starts) the first Tab goes to the test panel. A Tab
  // order takes no widget without a focus policy; click focus keeps the window out of Tab's way.
  form.setFocusPolicy(Qt::ClickFocus);
  std::vector<QWidget*> order = {&form,        form.RadioButton1, form.RadioButton2, form.CheckBox1,
                                 form.Button2, form.TrackBar1,    form.StringGrid1,  form.Button1,
                                 form.Button3};
  for (int slot = 1; slot <= output_boxes.size(); ++slot) {
    if (QCheckBox* box = output_boxes[slot])
      order.push_back(box);
  }
  for (std::size_t i = 0; i + 1 < order.size(); ++i)
    QWidget::setTabOrder(order[i], order[i + 1]);
  // Tab passes the grid on; inside it, Tab would walk the cells and move the selected row, the
  // step of a single-step run. The arrows still choose the row.
  form.StringGrid1->setTabKeyNavigation(false);
  // Where the keyboard's focus is, plainly.
  new FocusRing(form);
  // No control holds the focus at first: the test panel's controls wait for the board's test
  // mode, and focus pushed off them would land on the speed slider, where an arrow changes the
  // speed. The first Tab goes to the first control that is enabled.
  form.setFocus();
}
