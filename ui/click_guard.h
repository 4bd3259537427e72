// A button that a double click must not press twice: the second press of a double click is
// dropped, so "ПУСК" clicked twice in a row starts the run and leaves it running.
#pragma once

class QAbstractButton;

// Drops the button's double-click presses for as long as the button lives.
void IgnoreDoubleClicks(QAbstractButton& button);
