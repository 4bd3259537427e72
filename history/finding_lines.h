// The lines of the harness a stored finding names (inputs by group and bit, outputs by number,
// each with its pin), read from its details, and the key that tells two findings apart by what
// they blame rather than by their words.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class LineSide { Input, Output };

// One line a finding names: an input (group, bit) or an output (output), with its pin as the
// plan's texts name it ("X5:A12"; empty where the board has none).
struct FindingLine {
  LineSide side = LineSide::Input;
  int group = 0;   // inputs
  int bit = 0;     // inputs
  int output = 0;  // outputs
  std::string pin;

  bool operator==(const FindingLine&) const = default;
};

// "input", "output": the side as stored and listed.
std::string_view ToText(LineSide side);

// The lines that details (a finding's stored JSON: "inputs" of group, bit, pin and "outputs" of
// output, pin) name, inputs first, each in its order there. Details that are no JSON, nest
// deeper than stored details may, or hold entries of another shape give the lines they hold
// whole (none at worst); nothing throws but std::bad_alloc.
std::vector<FindingLine> FindingLinesOf(std::string_view details_json);

// "in1.5", "out3": a line by its numbers.
std::string LineName(const FindingLine& line);

// What a finding blames, whatever its words: its kind and the lines it names, in their order
// ("no_signal in1.5 out3"). Two units with the same broken wire give the same key; the station
// compares findings by it.
std::string FindingLineKey(std::string_view kind, std::span<const FindingLine> lines);
