#include "cli/shared_options.h"

#include "device/firmware_kind.h"

std::string FlagHelpFormatter::make_option_name(const CLI::Option* option, bool positional) const {
  std::string name = CLI::Formatter::make_option_name(option, positional);
  if (const std::size_t open = name.find('{'); open != std::string::npos)
    name.erase(open, name.find('}', open) - open + 1);
  return name;
}

CLI::Option* AddSimulateOption(CLI::App& app, std::string& kinds, const std::string& help,
                               const std::string& value_text) {
  // The braces give the flag its value when it has none.
  return app
      .add_flag("--simulate{" + std::string(OptionWord(FirmwareKind::MarkedApplication)) + "}",
                kinds, help)
      ->option_text(value_text);
}

void AddHistoryOptions(CLI::App& app, std::string& location, bool& no_history,
                       const HistoryOptionTexts& help) {
  app.add_option("--history", location, help.history)->option_text("URI");
  app.add_flag("--no-history", no_history, help.no_history);
}
