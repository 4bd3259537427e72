// Windows sends a window program neither SIGTERM nor SIGHUP: it asks the window to close
// (WM_CLOSE), which reaches the window's close event by itself. At the end of the session
// (WM_ENDSESSION) it only tells each window, and ends the program as soon as they have answered:
// the window is closed then and there, and its records kept before the answer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <utility>

#include "app/close_signals.h"

struct CloseOnSignals::Handlers : QAbstractNativeEventFilter {
  explicit Handlers(CloseOnSignals& owner) : owner(owner) {}

  bool nativeEventFilter(const QByteArray&, void* message, qintptr* result) override {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_ENDSESSION || msg->wParam == FALSE)
      return false;
    // Every top-level window hears it, Qt's hidden ones too: the first one acts. The message
    // stops here: Qt would go on with the window it was sent to, which the close may have let go.
    if (!ended) {
      ended = true;
      owner.close_window();
      if (owner.keep_records_)
        owner.keep_records_();
    }
    *result = 0;
    return true;
  }

  CloseOnSignals& owner;
  bool ended = false;
};

CloseOnSignals::CloseOnSignals(QWidget& window, std::function<void()> keep_records)
    : window_(&window),
      keep_records_(std::move(keep_records)),
      handlers_(std::make_unique<Handlers>(*this)) {
  QCoreApplication::instance()->installNativeEventFilter(handlers_.get());
}

CloseOnSignals::~CloseOnSignals() {
  if (QCoreApplication* app = QCoreApplication::instance())
    app->removeNativeEventFilter(handlers_.get());
}

void CloseOnSignals::close_window() {
  if (window_)
    window_->close();
}
