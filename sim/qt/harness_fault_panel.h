// The emulator window's harness panel: faults of the self-test harness switched on and off one by
// one, a random one at a press, or all cleared.
#pragma once

#include <QGroupBox>
#include <array>
#include <random>

#include "sim/harness.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

class HarnessFaultPanel : public QGroupBox {
  Q_OBJECT

 public:
  // Acts on `harness`, which must outlive the panel.
  explicit HarnessFaultPanel(LoopbackHarness& harness, QWidget* parent = nullptr);

 private:
  void build_lists();
  void item_changed(QListWidgetItem* item);
  void apply_random_fault();
  void clear_faults();
  // The fault lists, in the order the random fault draws its kind from.
  std::array<QListWidget*, 5> lists() const {
    return {broken_lines_, shorted_inputs_, dead_outputs_, stuck_outputs_, cross_wires_};
  }

  LoopbackHarness& harness_;
  std::mt19937 random_;

  QListWidget* broken_lines_ = nullptr;
  QListWidget* shorted_inputs_ = nullptr;
  QListWidget* cross_wires_ = nullptr;
  QListWidget* dead_outputs_ = nullptr;
  QListWidget* stuck_outputs_ = nullptr;
  QComboBox* kind_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* fault_report_ = nullptr;
};
