// The tests' view of TMainForm's private fields: the device handle, the sequencer and the indicator
// arrays.
#pragma once

#include "ui/unit1.h"

class TMainFormTestAccess {
 public:
  static THandle& HidHandle(TMainForm& form) { return form.HidHandle; }
  static const TestSequencer& test_sequencer(const TMainForm& form) { return form.test_sequencer; }
  static const SlotArray<TShape, 43>& input_bulb_array(const TMainForm& form) {
    return form.input_bulb_array;
  }
  static const SlotArray<TShape, 26>& output_bulb_array(const TMainForm& form) {
    return form.output_bulb_array;
  }
  static const SlotArray<QCheckBox, 26>& output_check_array(const TMainForm& form) {
    return form.output_check_array;
  }
};
