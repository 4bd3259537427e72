/*
 * Builds the help and message texts for the emulation options by collecting words from the fault
 * tables or the firmware options and joining them into one sentence.
 */
#include "sim/option_texts.h"

#include "device/firmware_kind.h"
#include "sim/fault_words.h"

namespace {

// Works for both fault tables, since it needs only a row type with a form member.
template <typename Table>
std::vector<std::string> Forms(const Table& table) {
  std::vector<std::string> forms;
  for (const auto& row : table)
    forms.emplace_back(row.form);
  return forms;
}

}  // namespace

std::string JoinedWords(const std::vector<std::string>& words, std::string_view separator,
                        std::string_view last_separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last separator goes before the final word only. Two words get just that one, a single
    // word gets none, and an empty list gives an empty text.
    if (i > 0)
      text += i + 1 == words.size() ? last_separator : separator;
    text += words[i];
  }
  return text;
}

std::string HarnessFaultChoice() {
  return JoinedWords(Forms(kHarnessFaultWords), ", ", " or ");
}

std::string WindowSimulateHelp() {
  std::vector<std::string> words = FirmwareOptionWords();
  for (std::string& word : words) {
    // The default is marked by comparing words, so it must happen before they are joined.
    if (word == OptionWord(FirmwareKind::MarkedApplication))
      word += " (default)";
  }
  return "Run against an emulated board instead of real devices; it starts in the given "
         "firmware: " +
         JoinedWords(words, ", ", " or ");
}

std::string CliSimulateHelp() {
  return "Emulated boards instead of real devices, in this order: " +
         JoinedWords(FirmwareOptionWords(), ", ", ", ") + " (comma-separated; default " +
         std::string(OptionWord(FirmwareKind::MarkedApplication)) + ")";
}

std::string SimulateFaultHelp() {
  return "A fault of the emulated boards, repeatable; FAULT[@N] for board N only. Board: " +
         JoinedWords(Forms(kBoardFaultWords), ", ", ", ") +
         ". Harness: " + JoinedWords(Forms(kHarnessFaultWords), ", ", ", ");
}
