// The words of the fault diagnosis, in Russian for the technician: what a finding saw, and what
// each suspect is.
#pragma once

#include <string>
#include <vector>

#include "board/diagnosis.h"
#include "board/diagnosis_model.h"

namespace diagnosis {

// What a finding saw, one sentence that names its steps or inputs.
std::string NoSignalText(const std::vector<int>& steps, const std::vector<Input>& lost);
std::string StuckActiveText(const std::vector<Input>& inputs);
std::string CrossTalkText(const std::vector<int>& steps, const std::vector<Input>& inputs);
// Two steps, each of which lights the other's input: i of one, j of the other.
std::string SwapText(const std::vector<int>& steps, Input i, Input j);
std::string CrossTalkPairText(const std::vector<int>& steps, Input i, Input j);
// The likely causes, to follow what was seen (it begins with a space).
std::string CausesText(const std::vector<Suspect>& suspects);

// What each suspect is. a and b: the wires of two steps.
std::string WireText(const Line& line);
std::string InputLineText(Input input);
std::string OutputDriverText(int output);
std::string InputShortedText(Input input);
std::string OutputStuckOnText(int output);
std::string ExtraWireText(const Line& extra);
std::string ShortedWiresText(const Line& a, const Line& b);
std::string SwappedWiresText(const Line& a, const Line& b);

}  // namespace diagnosis
