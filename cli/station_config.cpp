#include "cli/station_config.h"

#include <toml++/toml.h>

#include <charconv>
#include <vector>

#include "base/bounded_file.h"
#include "base/text_escape.h"
#include "base/text_width.h"
#include "base/toml_text.h"
#include "history/store_location.h"

namespace {

// The option that holds the store's location: a password there is refused and masked.
constexpr char kStoreOption[] = "history";
// Where the settings of a line's column start in EffectiveSettings.
constexpr std::size_t kKeyColumn = 18;
constexpr std::size_t kValueColumn = 40;

std::string OptionKey(const CLI::Option& option) {
  return option.get_lnames().empty() ? option.get_name() : option.get_lnames().front();
}

// The options a file may set, by key.
std::map<std::string, CLI::Option*> ConfigOptions(CLI::App& program, CLI::App& station) {
  std::map<std::string, CLI::Option*> options;
  for (CLI::App* app : {&program, &station}) {
    for (CLI::Option* option : app->get_options()) {
      if (option == app->get_help_ptr() || option == app->get_version_ptr() ||
          option->get_lnames().empty())
        continue;
      const std::string key = OptionKey(*option);
      if (key != kConfigOption && key != kCheckConfigOption)
        options.emplace(key, option);
    }
  }
  return options;
}

std::string LineText(const std::string& path, const toml::node& node) {
  return path + ":" + std::to_string(node.source().begin.line);
}

Failure KeyFailure(const std::string& path, const toml::node& node, std::string_view key,
                   const std::string& why) {
  return Failure{ExitCode::Usage,
                 "config " + LineText(path, node) + ": " + std::string(key) + ": " + why};
}

// What kind of value an option takes, from CLI11's name of its type. A flag that may carry a
// value (--simulate[=KIND]) takes that value's text.
enum class ValueKind { Flag, Number, Text };

bool IsFlag(const CLI::Option& option) {
  return option.get_expected_max() == 0;
}

ValueKind KindOf(const CLI::Option& option) {
  if (IsFlag(option))
    return option.get_fnames().empty() ? ValueKind::Flag : ValueKind::Text;
  const std::string type = option.get_type_name();
  for (const char* number : {"INT", "UINT", "FLOAT", "NUMBER"}) {
    if (type.starts_with(number))
      return ValueKind::Number;
  }
  return ValueKind::Text;
}

bool TakesSeveral(const CLI::Option& option) {
  return option.get_expected_max() > 1;
}

std::string NumberText(double value) {
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} ? std::string(text.data(), end) : std::string();
}

// One scalar of the file as the option's text; a failure for a value of the wrong type.
CliResult<std::string> ScalarText(const std::string& path, const toml::node& node,
                                  std::string_view key, ValueKind kind) {
  switch (kind) {
    case ValueKind::Flag:
      if (const auto* flag = node.as_boolean())
        return std::string(**flag ? "true" : "false");
      return KeyFailure(path, node, key, "must be true or false");
    case ValueKind::Number:
      if (const auto* whole = node.as_integer())
        return std::to_string(**whole);
      if (const auto* real = node.as_floating_point())
        return NumberText(**real);
      return KeyFailure(path, node, key, "must be a number");
    case ValueKind::Text:
      if (const auto* text = node.as_string())
        return **text;
      return KeyFailure(path, node, key, "must be a string");
  }
  return KeyFailure(path, node, key, "has a value of no known kind");
}

// The option's texts from the file's value: a list for an option given again, else one.
CliResult<std::vector<std::string>> ValueTexts(const std::string& path, const toml::node& node,
                                               std::string_view key, const CLI::Option& option) {
  std::vector<std::string> texts;
  const ValueKind kind = KindOf(option);
  if (const toml::array* list = node.as_array()) {
    if (!TakesSeveral(option))
      return KeyFailure(path, node, key, "takes one value, not a list");
    for (const toml::node& item : *list) {
      CliResult<std::string> text = ScalarText(path, item, key, kind);
      if (!text)
        return text.error();
      texts.push_back(std::move(text.value()));
    }
    return texts;
  }
  CliResult<std::string> text = ScalarText(path, node, key, kind);
  if (!text)
    return text.error();
  texts.push_back(std::move(text.value()));
  return texts;
}

// A setting of the file: the option's key and the file's node.
struct Setting {
  std::string key;
  const toml::node* node = nullptr;
  std::vector<std::string> given;  // set for [slots]: the texts of --slot
};

// The settings of the file in order, tables unfolded; a failure for a table that has no place.
CliResult<std::vector<Setting>> Settings(const std::string& path, const toml::table& root) {
  std::vector<Setting> settings;
  for (const auto& [name, node] : root) {
    const std::string key(name.str());
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      settings.push_back({key, &node, {}});
      continue;
    }
    if (key == kConfigSlotsTable) {
      Setting slots{kSlotOption, &node, {}};
      for (const auto& [slot, port] : *table) {
        if (!port.is_string())
          return KeyFailure(path, port, "slots." + std::string(slot.str()),
                            "must be the slot's port, a string");
        slots.given.push_back(std::string(slot.str()) + "=" + **port.as_string());
      }
      settings.push_back(std::move(slots));
      continue;
    }
    for (const auto& [inner, value] : *table) {
      if (value.is_table())
        return KeyFailure(path, value, key + "." + std::string(inner.str()),
                          "tables go one deep: [table] key = value");
      std::string option = key + "-" + std::string(inner.str());
      for (const ConfigTableKey& main : kConfigTableKeys) {
        if (main.table == key && main.key == inner.str())
          option = main.option;
      }
      settings.push_back({option, &value, {}});
    }
  }
  return settings;
}

// Refuses a password in the store's location: the file is read by the service and often kept
// in version control; libpq's password or service file keeps it apart.
CliResult<> CheckNoPassword(const std::string& path, const Setting& setting,
                            const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (!LocationSecrets(text).empty())
      return KeyFailure(path, *setting.node, setting.key,
                        "holds a password; keep it out of the config: in libpq's password file "
                        "(~/.pgpass or PGPASSFILE) or service file (PGSERVICEFILE, service=NAME)");
  }
  return {};
}

}  // namespace

CliResult<StationConfig> ApplyStationConfig(const std::string& path, CLI::App& program,
                                            CLI::App& station) {
  const auto text = ReadBoundedFile(path, kMaxStationConfigBytes);
  if (!text)
    return Failure{ExitCode::Usage, "config " + text.error().message};
  const Result<std::string, TomlTextProblem> ascii = AsciiTomlText(text.value());
  if (!ascii)
    return Failure{ExitCode::Usage, "config " + path + ":" + std::to_string(ascii.error().line) +
                                        ": " + ascii.error().why};
  const toml::parse_result parsed = toml::parse(ascii.value(), path);
  if (!parsed) {
    return Failure{ExitCode::Usage, "config " + path + ":" +
                                        std::to_string(parsed.error().source().begin.line) + ": " +
                                        std::string(parsed.error().description())};
  }
  CliResult<std::vector<Setting>> settings = Settings(path, parsed.table());
  if (!settings)
    return settings.error();
  const std::map<std::string, CLI::Option*> options = ConfigOptions(program, station);
  StationConfig config{.path = path, .lines = {}};
  for (const Setting& setting : settings.value()) {
    const auto found = options.find(setting.key);
    if (found == options.end())
      return KeyFailure(path, *setting.node, setting.key, "unknown key");
    CLI::Option& option = *found->second;
    CliResult<std::vector<std::string>> texts =
        setting.given.empty() ? ValueTexts(path, *setting.node, setting.key, option)
                              : CliResult<std::vector<std::string>>(setting.given);
    if (!texts)
      return texts.error();
    if (setting.key == kStoreOption) {
      if (CliResult<> clean = CheckNoPassword(path, setting, texts.value()); !clean)
        return clean.error();
    }
    if (config.lines.contains(&option))
      return KeyFailure(path, *setting.node, setting.key, "is set twice");
    // The command line wins over the file.
    if (option.count() > 0)
      continue;
    try {
      option.add_result(texts.value());
      option.run_callback();
    } catch (const CLI::ParseError& error) {
      return KeyFailure(path, *setting.node, setting.key, error.what());
    }
    config.lines.emplace(&option, static_cast<int>(setting.node->source().begin.line));
  }
  return config;
}

std::string EffectiveSettings(const StationConfig& config, CLI::App& program, CLI::App& station) {
  std::string text =
      "config  " + (config.path.empty() ? std::string("(none)") : config.path) + "\n";
  for (const auto& [key, option] : ConfigOptions(program, station)) {
    std::string value;
    std::string from;
    if (option->count() > 0) {
      for (const std::string& result : option->results())
        value += (value.empty() ? "" : ", ") + result;
      const auto line = config.lines.find(option);
      from = line != config.lines.end() ? "file, line " + std::to_string(line->second) : "flag";
    } else {
      value = IsFlag(*option) ? "false" : option->capture_default_str()->get_default_str();
      from = "default";
    }
    if (key == kStoreOption)
      value = RedactHistoryLocation(value);
    if (value == "[]")
      value.clear();
    std::string line = key;
    line.append(kKeyColumn - std::min(kKeyColumn - 1, TextWidth(line)), ' ');
    line += TerminalText(value.empty() ? "-" : value);
    line.append(kValueColumn - std::min(kValueColumn - 1, TextWidth(line)), ' ');
    text += line + "(" + from + ")\n";
  }
  return text;
}
