#include "keyboard.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QTableWidget>
#include <vector>

#include "unit1.h"

void SetUpKeyboard(TMainForm& form, const SlotArray<QCheckBox, 26>& output_boxes) {
  auto* start_stop = new QShortcut(kStartStopKey, &form);
  start_stop->setObjectName(QStringLiteral("start_stop_shortcut"));
  // The same as a click: nothing while the button is disabled.
  QObject::connect(start_stop, &QShortcut::activated, form.Button2, [button = form.Button2] {
    if (button->isEnabled())
      button->click();
  });
  form.Button2->setToolTip(QStringLiteral("Запуск и остановка теста: %1")
                               .arg(kStartStopKey.toString(QKeySequence::NativeText)));

  std::vector<QWidget*> order = {form.RadioButton1, form.RadioButton2, form.CheckBox1,
                                 form.Button2,      form.TrackBar1,    form.StringGrid1,
                                 form.Button1,      form.Button3};
  for (int slot = 1; slot <= output_boxes.size(); ++slot) {
    if (QCheckBox* box = output_boxes[slot])
      order.push_back(box);
  }
  for (std::size_t i = 0; i + 1 < order.size(); ++i)
    QWidget::setTabOrder(order[i], order[i + 1]);
  // The window opens in the test panel.
  form.RadioButton1->setFocus();
}
