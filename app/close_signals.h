// SIGTERM and SIGHUP (a logout, a service stop, kill) close the main window as its close box does,
// so that a run under way is kept as aborted and the board is left as it is. The handler only
// writes a byte to a pipe; the event loop reads it and closes the window. Windows sends a window
// program neither: the end of its session (log-off, shut-down) closes the window the same way,
// and then keep_records waits for its records, for Windows ends the program as soon as it has
// been told.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QSocketNotifier;

class CloseOnSignals {
 public:
  // Installs the handlers; one instance at a time.
  explicit CloseOnSignals(QWidget& window, std::function<void()> keep_records = {});
  // Puts the handlers back as they were.
  ~CloseOnSignals();
  CloseOnSignals(const CloseOnSignals&) = delete;
  CloseOnSignals& operator=(const CloseOnSignals&) = delete;

 private:
  struct Handlers;

  void close_window();

  QPointer<QWidget> window_;
  std::function<void()> keep_records_;
  std::unique_ptr<Handlers> handlers_;
  std::unique_ptr<QSocketNotifier> notifier_;
};
