// What Windows tells each top-level window at the end of the session (log-off, shut-down): the
// message, sent as Windows sends it, to the window given. Windows only; apart from the tests that
// use it because windows.h clashes with the device unit's names.
#pragma once

#include <QWidget>

void SendSessionEnd(const QWidget& window);
