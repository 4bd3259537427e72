/*
 * Watches the application's events through one filter on qApp and turns a focus gain into a choice
 * of what to frame. eventFilter() hands follow() the widget that gained the focus, or null when it
 * lies outside the window or was not reached from the keyboard; follow() schedules the repaint
 * that paintEvent() answers.
 */
#include "ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPen>

#include "ui/design.h"

namespace {

constexpr int kRingGap = 1;
constexpr int kRingWidth = 2;

bool FromKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason;
}

}  // namespace

FocusRing::FocusRing(QWidget& window) : QWidget(&window), window_(window) {
  setObjectName(QStringLiteral("focus_ring"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(window.rect());
  raise();
  show();
  qApp->installEventFilter(this);
}

FocusRing::~FocusRing() {
  qApp->removeEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const bool ours = widget != &window_ && window_.isAncestorOf(widget);
    follow(ours && FromKeyboard(static_cast<QFocusEvent*>(event)->reason()) ? widget : nullptr);
  } else if (event->type() == QEvent::Resize && watched == &window_) {
    setGeometry(window_.rect());
  }
  return QWidget::eventFilter(watched, event);
}

void FocusRing::follow(QWidget* target) {
  if (target == target_)
    return;
  target_ = target;
  // Controls added to the window since the last change of target would otherwise lie above this
  // layer.
  raise();
  update();
}

void FocusRing::paintEvent(QPaintEvent* /*event*/) {
  if (!target_ || !target_->isVisible())
    return;
  QPainter painter(this);
  painter.setPen(QPen(design::kRingColor, kRingWidth));
  painter.setBrush(Qt::NoBrush);
  // The pen straddles its line: 2 wide and centred 1 + 2 / 2 = 2 outside the control, it leaves a
  // gap of about 1 around it.
  constexpr int kInset = kRingGap + kRingWidth / 2;
  const QRect around(target_->mapTo(&window_, QPoint(0, 0)), target_->size());
  painter.drawRect(QRectF(around).adjusted(-kInset, -kInset, kInset, kInset));
}
