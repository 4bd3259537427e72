// Rings drawn around some dots of the board picture (the dots of the step selected in the result
// grid), and wider red rings around the dots that a failed step's diagnosis suspects, on a layer
// over the picture that takes no input: every click reaches what lies under it.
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
  // The suspects' dots; none clears them.
  void mark_suspects(std::vector<const QWidget*> dots);
  const std::vector<const QWidget*>& suspects() const { return suspects_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<const QWidget*> dots_;
  std::vector<const QWidget*> suspects_;
};
