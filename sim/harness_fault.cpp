/*
 * Turns a fault text from the command line into a HarnessFault and switches such a fault on or off
 * in a harness. The text is split at ':', its first field picks a row of kHarnessFaultWords, and
 * the kind decides how many fields follow and how they are read. Numbers are checked against the
 * ranges of the test plan and the ports, then break and cross are checked against the wiring
 * itself. The first problem found ends the parse and becomes the error message.
 */
#include "sim/harness_fault.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "sim/fault_words.h"
#include "sim/option_texts.h"

namespace {

constexpr char kFieldSeparator = ':';
constexpr char kBitSeparator = '.';
constexpr int kPortBits = 32;
constexpr int kFirstStep = 1;
constexpr int kLastStep = static_cast<int>(kTestStepCount);
constexpr int kFirstOutput = 1;
constexpr int kLastOutput = static_cast<int>(OUTPUT_BITS.size());

// Gives at least one field, even for an empty text, so front() on the result is valid. Empty
// fields are kept: "dead:" gives "dead" and "". The fields are views into the text and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos)
      return fields;
    text.remove_prefix(at + 1);
  }
}

// Decimal digits only: no sign, no blanks.
std::optional<int> Number(std::string_view digits) {
  int value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // from_chars accepts a leading minus, so that is refused here; a plus or a blank it refuses
  // itself. The comparison with end rejects trailing characters, as in "12x", and a value too
  // large for int comes back as an error.
  if (digits.empty() || digits.front() == '-' || error != std::errc{} || stop != end)
    return std::nullopt;
  return value;
}

// Bits of a group, as "0..20, 26, 27".
std::string GroupBits(InputGroup group) {
  std::string text;
  const std::uint32_t lines = InputGroupAll(group);
  for (int bit = 0; bit < kPortBits; ++bit) {
    if ((lines >> bit & 1U) == 0)
      continue;
    int last = bit;
    // Extends the run to its last set bit. The bound is tested first so that the shift stays below
    // 32.
    while (last + 1 < kPortBits && (lines >> (last + 1) & 1U) != 0)
      ++last;
    if (!text.empty())
      text += ", ";
    text += std::to_string(bit);
    if (last > bit + 1) {
      text += ".." + std::to_string(last);
    } else if (last == bit + 1) {
      text += ", " + std::to_string(last);
    }
    // Continues behind the run, so its bits are not listed again.
    bit = last;
  }
  return text;
}

std::string InputText(InputGroup group, int bit) {
  return std::to_string(static_cast<int>(group)) + kBitSeparator + std::to_string(bit);
}

// The inputs that a step expects, as "1.11, 2.2, 2.7".
std::string StepInputs(int step) {
  std::string text;
  // The table is built step by step, group 1 before group 2 and bits ascending, so the text comes
  // out in that order.
  for (const HarnessLine& line : LoopbackHarness::lines()) {
    if (line.step != step)
      continue;
    if (!text.empty())
      text += ", ";
    text += InputText(line.group, line.input_bit);
  }
  return text;
}

// Parses one text: parse() gives the fault or leaves the reason in error(). It keeps only a view
// of the text, which must stay alive until parsing is done.
class Parser {
 public:
  explicit Parser(std::string_view fault_text) : spec_(fault_text) {}

  std::optional<HarnessFault> parse() {
    const std::vector<std::string_view> fields = Split(spec_, kFieldSeparator);
    const HarnessFaultWord* kind = FaultWordNamed(kHarnessFaultWords, fields.front());
    if (kind == nullptr) {
      return fail("unknown fault kind '" + std::string(fields.front()) + "'; expected " +
                  HarnessFaultChoice());
    }
    // Fields that the kind does not use keep their defaults, so faults parsed from the same text
    // compare equal.
    HarnessFault fault;
    fault.kind = kind->kind;
    const bool with_step =
        fault.kind == HarnessFaultKind::Break || fault.kind == HarnessFaultKind::Cross;
    const std::size_t expected_fields = with_step ? 3 : 2;
    // Also catches surplus fields: "dead:3:1" has three fields where two are expected. The later
    // accesses to fields[1] and fields[2] rely on this check.
    if (fields.size() != expected_fields)
      return fail("expected " + std::string(kind->form));
    switch (fault.kind) {
      case HarnessFaultKind::Dead:
      case HarnessFaultKind::Stuck:
        return output(fields[1], fault);
      case HarnessFaultKind::Short:
        return input(fields[1], fault);
      case HarnessFaultKind::Break:
      case HarnessFaultKind::Cross:
        break;
    }
    // The step is read first, so when both are wrong the message is about the step. For
    // "break:4:1.7" this sets step 4, group 1 and bit 7.
    if (!step(fields[1], fault) || !input(fields[2], fault))
      return std::nullopt;
    // The wiring can be looked up only now that step, group and bit are all in range. A break
    // needs an existing wire to cut, while a cross must add one that the step does not have yet.
    const bool own = LoopbackHarness::find_line(fault.step, fault.group, fault.bit).has_value();
    if (fault.kind == HarnessFaultKind::Break && !own) {
      return fail("step " + std::to_string(fault.step) + " has no wire to input " +
                  InputText(fault.group, fault.bit) + "; its inputs are " + StepInputs(fault.step));
    }
    if (fault.kind == HarnessFaultKind::Cross && own) {
      return fail("input " + InputText(fault.group, fault.bit) + " is already wired to step " +
                  std::to_string(fault.step));
    }
    return fault;
  }

  // Why parse() gave nothing.
  const std::string& error() const { return error_; }

 private:
  // Returns the empty optional so that callers can record the reason and leave in one statement;
  // step() returns a bool and ignores it.
  std::optional<HarnessFault> fail(const std::string& reason) {
    error_ = "bad fault '" + std::string(spec_) + "': " + reason;
    return std::nullopt;
  }

  std::optional<HarnessFault> output(std::string_view text, HarnessFault& fault) {
    const std::optional<int> number = Number(text);
    if (!number)
      return fail("output '" + std::string(text) + "' is not a number");
    if (*number < kFirstOutput || *number > kLastOutput) {
      return fail("output " + std::to_string(*number) + " is outside " +
                  std::to_string(kFirstOutput) + ".." + std::to_string(kLastOutput));
    }
    fault.output = *number;
    return fault;
  }

  bool step(std::string_view text, HarnessFault& fault) {
    const std::optional<int> number = Number(text);
    if (!number) {
      fail("step '" + std::string(text) + "' is not a number");
      return false;
    }
    if (*number < kFirstStep || *number > kLastStep) {
      fail("step " + std::to_string(*number) + " is outside " + std::to_string(kFirstStep) + ".." +
           std::to_string(kLastStep));
      return false;
    }
    fault.step = *number;
    return true;
  }

  std::optional<HarnessFault> input(std::string_view text, HarnessFault& fault) {
    const std::vector<std::string_view> parts = Split(text, kBitSeparator);
    // The size is tested before the parts are indexed, so "1" and "1.2.3" both end in the message
    // below.
    const std::optional<int> group = parts.size() == 2 ? Number(parts[0]) : std::nullopt;
    const std::optional<int> bit = parts.size() == 2 ? Number(parts[1]) : std::nullopt;
    if (!group || !bit)
      return fail("input '" + std::string(text) + "' is not GROUP.BIT, as 1.0");
    // Must come before the cast, because InputGroupAll treats any value other than Inputs1 as
    // group 2.
    if (*group != static_cast<int>(InputGroup::Inputs1) &&
        *group != static_cast<int>(InputGroup::Inputs2)) {
      return fail("input group " + std::to_string(*group) + " is not 1 or 2");
    }
    fault.group = static_cast<InputGroup>(*group);
    // Number gives no negative values, so only the upper bound is tested, and before the shift,
    // which needs a count below 32.
    if (*bit >= kPortBits || (InputGroupAll(fault.group) >> *bit & 1U) == 0) {
      return fail("bit " + std::to_string(*bit) + " is not an input of group " +
                  std::to_string(*group) + " (bits " + GroupBits(fault.group) + ")");
    }
    fault.bit = *bit;
    return fault;
  }

  std::string_view spec_;
  std::string error_;
};

}  // namespace

Result<HarnessFault, HarnessFaultError> ParseHarnessFault(std::string_view fault_text) {
  Parser parser(fault_text);
  if (std::optional<HarnessFault> fault = parser.parse())
    return *fault;
  return HarnessFaultError{parser.error()};
}

// The harness keeps faults as flags, not counts: switching a fault off once removes it even if it
// was applied twice.
void ApplyHarnessFault(LoopbackHarness& harness, const HarnessFault& fault, bool on) {
  switch (fault.kind) {
    case HarnessFaultKind::Break:
      if (const auto line = LoopbackHarness::find_line(fault.step, fault.group, fault.bit))
        harness.break_line(*line, on);
      break;
    case HarnessFaultKind::Short:
      harness.short_input(fault.group, fault.bit, on);
      break;
    case HarnessFaultKind::Dead:
      harness.kill_output(fault.output, on);
      break;
    case HarnessFaultKind::Stuck:
      harness.stick_output(fault.output, on);
      break;
    case HarnessFaultKind::Cross:
      harness.cross_wire(fault.step, fault.group, fault.bit, on);
      break;
  }
}
