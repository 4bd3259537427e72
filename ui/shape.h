// TShape: the round indicator dot of the board picture, 10 x 10 with a 1 px black outline.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT

 public:
  // A white dot; the caller places it.
  explicit TShape(QWidget* parent = nullptr);

  // Selects the bit that the dot shows (see the window's tag rule).
  int Tag = 0;

  QColor brush_color() const { return brush_color_; }
  // Repaints only when the colour actually changes.
  void set_brush_color(const QColor& color);

  // A dimmed dot is drawn faded, in its colour: what it shows is not the board's state now.
  bool dimmed() const { return dimmed_; }
  void set_dimmed(bool dimmed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_color_;
  bool dimmed_ = false;
};
