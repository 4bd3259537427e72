#include "cli/shared_options.h"

#include "device/firmware_kind.h"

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
