// Windows sends a window program neither SIGTERM nor SIGHUP: it asks the window to close
// (WM_CLOSE), which reaches the window's close event by itself.
#include <QSocketNotifier>

#include "close_signals.h"

struct CloseOnSignals::Handlers {};

CloseOnSignals::CloseOnSignals(QWidget& window) : window_(&window) {}

CloseOnSignals::~CloseOnSignals() = default;

void CloseOnSignals::close_window() {
  if (window_)
    window_->close();
}
