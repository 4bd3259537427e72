// SIGTERM and SIGHUP (a logout, a service stop, kill) close the main window as its close box does,
// so that a run under way is kept as aborted and the board is left as it is. The handler only
// writes a byte to a pipe; the event loop reads it and closes the window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QSocketNotifier;

class CloseOnSignals {
 public:
  // Installs the handlers; one instance at a time.
  explicit CloseOnSignals(QWidget& window);
  // Puts the handlers back as they were.
  ~CloseOnSignals();
  CloseOnSignals(const CloseOnSignals&) = delete;
  CloseOnSignals& operator=(const CloseOnSignals&) = delete;

 private:
  struct Handlers;

  void close_window();

  QPointer<QWidget> window_;
  std::unique_ptr<Handlers> handlers_;
  std::unique_ptr<QSocketNotifier> notifier_;
};
