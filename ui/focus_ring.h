// A clear ring around the control that the keyboard has reached (Tab, Shift+Tab), drawn on a
// layer over the window that takes no input, so that a technician at the keyboard sees where
// the focus is; the style's own dotted focus frame is hard to see. A click hides it.
#pragma once

#include <QPointer>
#include <QWidget>

class FocusRing final : public QWidget {
  Q_OBJECT

 public:
  // Covers the whole of window, in front of its controls, and follows the focus among them.
  explicit FocusRing(QWidget& window);
  ~FocusRing() override;

  // The control ringed now; none when the focus did not come from the keyboard.
  const QWidget* ringed() const { return target_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow(QWidget* target);

  QWidget& window_;
  QPointer<QWidget> target_;
};
