#include "ui/click_guard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QObject>

namespace {

class DoubleClickFilter final : public QObject {
 public:
  explicit DoubleClickFilter(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A button takes a double click as one more press, which would click it again.
    if (event->type() == QEvent::MouseButtonDblClick)
      return true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void IgnoreDoubleClicks(QAbstractButton& button) {
  button.installEventFilter(new DoubleClickFilter(&button));
}
