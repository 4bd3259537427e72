// Rings drawn around some dots of the board picture (the dots of the step selected in the result
// grid), on a layer over the picture that takes no input: every click reaches what lies under it.
#pragma once

#include <QWidget>
#include <vector>

class DotRings final : public QWidget {
  Q_OBJECT

 public:
  // Covers the whole of picture, in front of its controls.
  explicit DotRings(QWidget& picture);

  void ring(std::vector<const QWidget*> dots);
  const std::vector<const QWidget*>& ringed() const { return dots_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<const QWidget*> dots_;
};
