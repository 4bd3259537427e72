#include "ui/shape.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr int kDiameter = 10;
constexpr int kOutlineWidth = 1;
// Keeps the 1 px outline inside the 10 x 10 box, as a circle drawn into its bounds is.
constexpr qreal kOutlineInset = kOutlineWidth / 2.0;
// Faded, yet the colour can still be told.
constexpr qreal kDimmedOpacity = 0.35;

}  // namespace

TShape::TShape(QWidget* parent) : QWidget(parent), brush_color_(Qt::white) {
  setFixedSize(kDiameter, kDiameter);
}

void TShape::set_brush_color(const QColor& color) {
  if (color == brush_color_)
    return;
  brush_color_ = color;
  update();
}

void TShape::set_dimmed(bool dimmed) {
  if (dimmed == dimmed_)
    return;
  dimmed_ = dimmed;
  update();
}

void TShape::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (dimmed_)
    painter.setOpacity(kDimmedOpacity);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, kOutlineWidth));
  painter.setBrush(brush_color_);
  painter.drawEllipse(
      QRectF(rect()).adjusted(kOutlineInset, kOutlineInset, -kOutlineInset, -kOutlineInset));
}
