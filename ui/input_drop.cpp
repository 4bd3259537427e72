#include "ui/input_drop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

namespace {

// Longest time spent delivering what waits; the queue of one blocked handler empties far sooner.
constexpr int kDeliveryLimitMs = 200;

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

class InputDropper final : public QObject {
 public:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    return IsUserInput(event->type());
  }
};

}  // namespace

void DropWaitingInput() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr)
    return;
  InputDropper dropper;
  app->installEventFilter(&dropper);
  // Returns as soon as a pass finds nothing more to deliver.
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers,
                                  kDeliveryLimitMs);
  app->removeEventFilter(&dropper);
}
