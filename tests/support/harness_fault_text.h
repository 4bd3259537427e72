// A harness fault written back as the FAULT text that --simulate-fault takes, so that the
// diagnosis suites can key their fault sets by it and name a fault in their messages.
#pragma once

#include <string>

#include "sim/fault_words.h"
#include "sim/harness_fault.h"

inline std::string FaultText(const HarnessFault& fault) {
  std::string kind;
  for (const HarnessFaultWord& word : kHarnessFaultWords) {
    if (word.kind == fault.kind)
      kind = word.name;
  }
  const std::string input =
      std::to_string(static_cast<int>(fault.group)) + "." + std::to_string(fault.bit);
  switch (fault.kind) {
    case HarnessFaultKind::Dead:
    case HarnessFaultKind::Stuck:
      return kind + ":" + std::to_string(fault.output);
    case HarnessFaultKind::Short:
      return kind + ":" + input;
    case HarnessFaultKind::Break:
    case HarnessFaultKind::Cross:
      break;
  }
  return kind + ":" + std::to_string(fault.step) + ":" + input;
}
