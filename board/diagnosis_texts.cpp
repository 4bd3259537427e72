/*
 * Builds the Russian sentences of findings and suspects from step numbers, inputs and outputs.
 * Names are looked up through the model's Ref functions and shaped by one helper, so a line reads
 * the same wherever its full name appears. Finding texts are whole sentences; suspect texts are
 * fragments without a capital or full stop of their own, because CausesText sets them into its
 * sentence and adds the punctuation.
 */
#include "board/diagnosis_texts.h"

#include <cstddef>
#include <string_view>

#include "board/connector_points.h"

namespace diagnosis {

namespace {

// A line as the board picture names it, with the plan's pin and the port bit in brackets:
// "X5 поз. 9 (X5:A12, вход 1.8)"; the number alone for a line without a dot.
std::string PictureLineName(const std::string& place, const std::string& pin,
                            const std::string& number) {
  // Without a place the pin leads, as in "X5:A12 (вход 1.8)"; without a pin too, the number stands
  // alone, so the name is never empty.
  if (place.empty())
    return pin.empty() ? number : pin + " (" + number + ")";
  return place + " (" + (pin.empty() ? number : pin + ", " + number) + ")";
}

std::string InputName(Input input) {
  const InputRef ref = RefOf(input);
  return PictureLineName(ref.place, ref.pin,
                         "вход " + std::to_string(ref.group) + "." + std::to_string(ref.bit));
}

std::string OutputName(int output) {
  const OutputRef ref = OutputRefOf(output);
  return PictureLineName(ref.place, ref.pin, "выход " + std::to_string(output));
}

// The dot alone, where a sentence names the output already.
std::string OutputPinName(int output) {
  // Falls back from place to pin to number, and adds no brackets, so the result can stand inside
  // brackets itself.
  const OutputRef ref = OutputRefOf(output);
  if (!ref.place.empty())
    return ref.place;
  return ref.pin.empty() ? "выход " + std::to_string(output) : ref.pin;
}

template <typename T, typename Name>
std::string Join(const std::vector<T>& items, Name name, std::string_view separator = ", ") {
  std::string text;
  for (const T& item : items) {
    // Empty text marks the first item. This holds as long as no name is empty, which would swallow
    // a separator.
    if (!text.empty())
      text += separator;
    text += name(item);
  }
  return text;
}

std::string OutputsName(int step) {
  // Outputs of one step are joined by " и ", so that they stay apart from the ", " that Join puts
  // between steps.
  return Join(OutputsOf(step), OutputName, " и ");
}

// "Шаг 9" or "Шаги 1, 2", to open a sentence.
std::string StepsName(const std::vector<int>& steps) {
  // Anything but exactly one step takes the plural, an empty list included.
  return (steps.size() == 1 ? "Шаг " : "Шаги ") +
         Join(steps, [](int step) { return std::to_string(step); });
}

}  // namespace

std::string NoSignalText(const std::vector<int>& steps, const std::vector<Input>& lost) {
  return StepsName(steps) + ": нет сигнала на " + Join(lost, InputName) + ".";
}

std::string StuckActiveText(const std::vector<Input>& inputs) {
  // The verb agrees with the number of inputs, not of steps.
  return Join(inputs, InputName) + (inputs.size() == 1 ? " активен" : " активны") +
         " при выключенных выходах.";
}

std::string CrossTalkText(const std::vector<int>& steps, const std::vector<Input>& inputs) {
  return StepsName(steps) + ": вместе с " + Join(steps, OutputsName) + " " +
         (inputs.size() == 1 ? "сработал " : "сработали ") + Join(inputs, InputName) + ".";
}

std::string SwapText(const std::vector<int>& steps, Input i, Input j) {
  return StepsName(steps) + ": " + InputName(i) + " и " + InputName(j) +
         " срабатывают от чужих выходов.";
}

std::string CrossTalkPairText(const std::vector<int>& steps, Input i, Input j) {
  return StepsName(steps) + ": каждый включает и вход другого — " + InputName(i) + " и " +
         InputName(j) + ".";
}

std::string CausesText(const std::vector<Suspect>& suspects) {
  // Each branch begins with a space, since the result is appended to the sentence on what was
  // seen.
  if (suspects.empty())
    return " Причина не определена: показания противоречат друг другу.";
  // A single cause is stated without a number or a ranking.
  if (suspects.size() == 1)
    return " Причина: " + suspects.front().text + ".";
  std::string text = " Возможные причины в порядке убывания вероятности:";
  for (std::size_t i = 0; i < suspects.size(); ++i) {
    // Numbers follow the order of the vector, so the caller must have ranked it. Two suspects A
    // and B give " 1) A; 2) B" after the colon.
    text += (i == 0 ? " " : "; ") + std::to_string(i + 1) + ") " + suspects[i].text;
  }
  return text + ".";
}

std::string WireText(const Line& line) {
  return "обрыв провода шага " + std::to_string(line.step) + ": " + OutputsName(line.step) + " → " +
         InputName(line.input);
}

std::string InputLineText(Input input) {
  return "неисправна входная цепь " + InputName(input) + ": контакт, общий провод или вход платы";
}

std::string OutputDriverText(int output) {
  return "не включается " + OutputName(output);
}

std::string InputShortedText(Input input) {
  return InputName(input) + " замкнут на активный уровень";
}

std::string OutputStuckOnText(int output) {
  return OutputName(output) + " включён постоянно";
}

std::string ExtraWireText(const Line& extra) {
  // The outputs already stand in brackets here, so the short names are used to avoid nesting a
  // second pair.
  return "замыкание или лишний провод между цепью шага " + std::to_string(extra.step) + " (" +
         Join(OutputsOf(extra.step), OutputPinName) + ") и " + InputName(extra.input);
}

std::string ShortedWiresText(const Line& a, const Line& b) {
  return "замкнуты между собой провод шага " + std::to_string(a.step) + " к " + InputName(a.input) +
         " и провод шага " + std::to_string(b.step) + " к " + InputName(b.input);
}

std::string SwappedWiresText(const Line& a, const Line& b) {
  // The outputs are crossed on purpose: with a from step 3 and b from step 5, a's input is named
  // with the outputs of step 5, and b's with those of step 3.
  return "перепутаны провода шагов " + std::to_string(a.step) + " и " + std::to_string(b.step) +
         ": " + InputName(a.input) + " подключён к " + OutputsName(b.step) + ", " +
         InputName(b.input) + " — к " + OutputsName(a.step);
}

}  // namespace diagnosis
