/*
 * Keeps the first hand switch reported after a start, ignores later ones, and words it as a note.
 */
#include "board/run_disturbance.h"

void RunDisturbance::output_switched(int output, int step) {
  if (!first_)
    first_ = HandSwitch{output, step};
}

std::string RunDisturbance::note() const {
  if (!first_)
    return {};
  return "прогон нарушен: выход " + std::to_string(first_->output) + " переключён вручную, шаг " +
         std::to_string(first_->step);
}
