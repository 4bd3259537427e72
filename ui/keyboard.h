// The window from the keyboard: a shortcut for "ПУСК"/"СТОП", named in the button's tooltip, and
// a Tab order that runs down the test panel first, then the grid, the status block's buttons and
// the output check boxes. Tab passes over the grid as one stop, and at first no control has the
// focus.
#pragma once

#include <QKeySequence>

#include "ui/slot_array.h"

class QCheckBox;
class TMainForm;

inline const QKeySequence kStartStopKey{Qt::Key_F5};

// output_boxes: the output check boxes by output number, in the picture's order.
void SetUpKeyboard(TMainForm& form, const SlotArray<QCheckBox, 26>& output_boxes);
