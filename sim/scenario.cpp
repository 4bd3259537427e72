/*
 * Turns the text of a scenario file into slots and units, or into the one message for the first
 * problem met. The text goes through an ASCII check and toml++, and a TableReader per table then
 * takes out typed values and words the errors with file and line. Slots are read before units,
 * because a unit names its slot by port and is stored with that slot's index. The readers point
 * into the parsed document, which ParseScenario keeps alive until the scenario is built. An error
 * returns at once, so a caller gets a whole scenario or none.
 */
#include "sim/scenario.h"

#include <toml++/toml.h>

#include <array>
#include <cmath>
#include <map>

#include "base/bounded_file.h"
#include "base/text_checks.h"
#include "base/toml_text.h"
#include "device/version_word.h"
#include "sim/board_emulator.h"

namespace {

// Also bounds the kind and version words of a unit.
constexpr std::size_t kMaxSerialBytes = 64;
constexpr std::size_t kMaxPortBytes = 128;
// Per list: a slot's harness and a unit's faults are each counted on their own.
constexpr std::size_t kMaxFaults = 32;

using Failed = ScenarioError;

// Reads the keys of one table, each once, and refuses a key it was not asked for.
class TableReader {
 public:
  TableReader(const toml::table& table, std::string_view source, std::string_view where)
      : table_(table), source_(source), where_(where) {}

  // "FILE:LINE: where key: why".
  Failed error(const toml::node& node, std::string_view key, const std::string& why) const {
    // The line is that of the value at fault, as in "shift.toml:7: [[unit]] pause: must be a
    // number of seconds".
    return Failed{at(node) + Named(key) + ": " + why};
  }
  Failed missing(std::string_view key) const {
    // An absent key has no line of its own, so the message points at the table that lacks it.
    return Failed{at(table_) + ": " + std::string(key) + " is missing"};
  }

  // The keys the reader does not know, as an error naming the first.
  std::optional<Failed> unknown(std::span<const std::string_view> known) const {
    // toml++ keeps a table sorted by key, so of several unknown keys the first in that order is
    // named, not the first in the file.
    for (const auto& [key, node] : table_) {
      bool listed = false;
      for (const std::string_view name : known)
        listed = listed || key.str() == name;
      if (!listed)
        return error(node, key.str(), "unknown key");
    }
    return std::nullopt;
  }

  // Null when the key is absent; callers dereference the result only once the key is known to be
  // there.
  const toml::node* find(std::string_view key) const { return table_.get(key); }

  // Three outcomes: an error, an empty optional when the key is absent, or the text. Whether
  // absence is allowed is left to the caller.
  Result<std::optional<std::string>, Failed> text(std::string_view key,
                                                  std::size_t max_bytes) const {
    const toml::node* node = find(key);
    if (node == nullptr)
      return std::optional<std::string>{};
    if (!node->is_string())
      return error(*node, key, "must be a string");
    std::string value = **node->as_string();
    if (const auto problem = TextProblem(value, max_bytes))
      return error(*node, key, *problem);
    return std::optional<std::string>{std::move(value)};
  }

  // Takes whole and fractional numbers alike, so 2 and 2.0 mean the same; an absent key gives an
  // empty optional, which differs from 0.
  Result<std::optional<double>, Failed> seconds(std::string_view key) const {
    const toml::node* node = find(key);
    if (node == nullptr)
      return std::optional<double>{};
    double value = 0;
    if (node->is_integer())
      value = static_cast<double>(**node->as_integer());
    else if (node->is_floating_point())
      value = **node->as_floating_point();
    else
      return error(*node, key, "must be a number of seconds");
    // TOML can write nan and inf. NaN is neither below 0 nor above the maximum, so the range test
    // alone would let it through. The cast in the message prints 86400 rather than 86400.000000.
    if (!std::isfinite(value) || value < 0 || value > kMaxScenarioSeconds)
      return error(*node, key,
                   "must be from 0 to " +
                       std::to_string(static_cast<long long>(kMaxScenarioSeconds)) + " s");
    return std::optional<double>{value};
  }

  // An absent key and an empty list both give no faults; the order of the list is kept.
  Result<std::vector<SimulatedFault>, Failed> faults(std::string_view key) const {
    std::vector<SimulatedFault> faults;
    const toml::node* node = find(key);
    if (node == nullptr)
      return faults;
    const toml::array* list = node->as_array();
    if (list == nullptr || list->size() > kMaxFaults)
      return error(*node, key,
                   "must be a list of at most " + std::to_string(kMaxFaults) + " fault strings");
    // Errors from here on name the item's own line, which matters for a list written over several
    // lines.
    for (const toml::node& item : *list) {
      if (!item.is_string())
        return error(item, key, "must be a list of fault strings");
      const auto fault = ParseSimulatedFault(**item.as_string());
      if (!fault)
        return error(item, key, **item.as_string() + ": " + fault.error().message);
      faults.push_back(fault.value());
    }
    return faults;
  }

 private:
  // "FILE:LINE: where".
  std::string at(const toml::node& node) const {
    std::string text(source_);
    text.append(":").append(std::to_string(node.source().begin.line)).append(": ").append(where_);
    return text;
  }
  std::string Named(std::string_view key) const {
    std::string text;
    // The space only separates the key from a table name; for the top level, where that name is
    // empty, the result reads "shift.toml:3: slot".
    if (!key.empty())
      text.append(where_.empty() ? "" : " ").append(key);
    return text;
  }

  // Held by reference, as is the source name, so a reader must not outlive the parsed document or
  // the caller's source string.
  const toml::table& table_;
  std::string_view source_;
  std::string where_;
};

// The tables of an array of tables ([[slot]], [[unit]]); an error for anything else.
Result<std::vector<const toml::table*>, Failed> TablesOf(const toml::table& root,
                                                         std::string_view key,
                                                         std::string_view source) {
  // The pointers lead into root and last as long as it does. An absent key gives an empty list,
  // not an error.
  std::vector<const toml::table*> tables;
  const toml::node* node = root.get(key);
  if (node == nullptr)
    return tables;
  const TableReader top(root, source, "");
  const toml::array* list = node->as_array();
  // A single [slot] is a table rather than an array and is refused here.
  if (list == nullptr || !list->is_array_of_tables())
    return top.error(*node, key, "must be tables written [[" + std::string(key) + "]]");
  for (const toml::node& item : *list)
    tables.push_back(item.as_table());
  return tables;
}

Result<ScenarioSlot, Failed> ReadSlot(const TableReader& reader,
                                      const std::map<std::string, std::size_t>& ports) {
  static constexpr std::array<std::string_view, 2> kKeys{"port", "harness"};
  // Checked before the required keys, so a misspelt port is reported as an unknown key rather than
  // as a missing one.
  if (auto unknown = reader.unknown(kKeys))
    return *unknown;
  auto port = reader.text("port", kMaxPortBytes);
  if (!port)
    return port.error();
  if (!port.value() || port.value()->empty())
    return reader.missing("port");
  // Ports must be unique, since a unit finds its slot by port alone.
  if (ports.contains(*port.value()))
    return reader.error(*reader.find("port"), "port", *port.value() + " is a [[slot]] already");
  auto faults = reader.faults("harness");
  if (!faults)
    return faults.error();
  ScenarioSlot slot;
  slot.port = *port.value();
  // Slots and units share one fault parser, so the kind of fault is checked afterwards. The parsed
  // faults no longer know their lines, hence the error at the whole list.
  for (const SimulatedFault& fault : faults.value()) {
    if (!std::holds_alternative<HarnessFault>(fault))
      return reader.error(*reader.find("harness"), "harness",
                          "only harness faults belong to a slot (the board's own to a unit)");
    slot.harness.push_back(std::get<HarnessFault>(fault));
  }
  return slot;
}

Result<ScenarioUnit, Failed> ReadUnit(const TableReader& reader,
                                      const std::map<std::string, std::size_t>& ports) {
  static constexpr std::array<std::string_view, 9> kKeys{
      "slot", "serial", "kind", "version", "faults", "pause", "stay", "after-verdict", "repeat"};
  if (auto unknown = reader.unknown(kKeys))
    return *unknown;
  ScenarioUnit unit;
  auto slot = reader.text("slot", kMaxPortBytes);
  if (!slot)
    return slot.error();
  if (!slot.value())
    return reader.missing("slot");
  // The map already holds every slot of the file, so a unit may stand above the slot it names.
  const auto port = ports.find(*slot.value());
  if (port == ports.end())
    return reader.error(*reader.find("slot"), "slot", *slot.value() + " is no [[slot]]'s port");
  unit.slot = port->second;
  auto serial = reader.text("serial", kMaxSerialBytes);
  if (!serial)
    return serial.error();
  if (!serial.value() || serial.value()->empty())
    return reader.missing("serial");
  unit.serial = *serial.value();
  auto kind = reader.text("kind", kMaxSerialBytes);
  if (!kind)
    return kind.error();
  // Without the key the unit keeps the default kind of ScenarioUnit, a marked application.
  if (kind.value()) {
    const auto named = FirmwareKindOfOptionWord(*kind.value());
    if (!named)
      return reader.error(*reader.find("kind"), "kind",
                          *kind.value() + " is none of " + FirmwareOptionWordList(", "));
    unit.kind = *named;
  }
  auto version = reader.text("version", kMaxSerialBytes);
  if (!version)
    return version.error();
  unit.version = BoardEmulator::kDefaultUpdateVersion;
  if (version.value()) {
    const toml::node& node = *reader.find("version");
    // Relies on kind having been read above; only a version that is written out is refused, the
    // default set before stays.
    if (unit.kind == FirmwareKind::Bootloader)
      return reader.error(node, "version",
                          "a board in its bootloader runs what it is flashed with "
                          "(faults = [\"update-version:A.B.C\"] makes that differ)");
    const auto parsed = ParseVersion(*version.value());
    if (!parsed)
      return reader.error(node, "version", *version.value() + " is no version A.B.C");
    unit.version = *parsed;
  }
  auto faults = reader.faults("faults");
  if (!faults)
    return faults.error();
  unit.faults = std::move(faults.value());
  auto pause = reader.seconds("pause");
  if (!pause)
    return pause.error();
  unit.pause_s = pause.value().value_or(0);
  auto stay = reader.seconds("stay");
  if (!stay)
    return stay.error();
  // Stays optional because its presence decides how the unit leaves: the player waits this time if
  // set, else for the verdict.
  unit.stay_s = stay.value();
  auto after = reader.seconds("after-verdict");
  if (!after)
    return after.error();
  // Tests presence, not value, so stay = 0 conflicts with after-verdict too.
  if (after.value() && unit.stay_s)
    return reader.error(*reader.find("after-verdict"), "after-verdict",
                        "a unit leaves either after stay or after its verdict, not both");
  unit.after_verdict_s = after.value().value_or(kDefaultAfterVerdictSeconds);
  if (const toml::node* repeat = reader.find("repeat")) {
    // The range is tested on the 64-bit value, before the cast to int below could cut it.
    if (!repeat->is_integer() || **repeat->as_integer() < 1 ||
        **repeat->as_integer() > kMaxScenarioUnits)
      return reader.error(*repeat, "repeat",
                          "must be a whole number from 1 to " + std::to_string(kMaxScenarioUnits));
    unit.repeat = static_cast<int>(**repeat->as_integer());
  }
  return unit;
}

}  // namespace

Result<Scenario, ScenarioError> ParseScenario(std::string_view text, std::string_view source) {
  // Later messages count lines in the text returned here, so it has to keep the line breaks of the
  // input.
  const Result<std::string, TomlTextProblem> ascii = AsciiTomlText(text);
  if (!ascii)
    return Failed{std::string(source) + ":" + std::to_string(ascii.error().line) + ": " +
                  ascii.error().why};
  const toml::parse_result parsed = toml::parse(ascii.value(), source);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return Failed{std::string(source) + ":" + std::to_string(error.source().begin.line) + ": " +
                  std::string(error.description())};
  }
  const toml::table& root = parsed.table();
  const TableReader top(root, source, "");
  static constexpr std::array<std::string_view, 2> kTopKeys{"slot", "unit"};
  if (auto unknown = top.unknown(kTopKeys))
    return *unknown;
  Scenario scenario;
  std::map<std::string, std::size_t> ports;
  auto slots = TablesOf(root, "slot", source);
  if (!slots)
    return slots.error();
  // More than the limit means the key exists, so the node looked up for the message is not null.
  if (slots.value().size() > kMaxScenarioSlots)
    return top.error(*root.get("slot"), "slot",
                     "at most " + std::to_string(kMaxScenarioSlots) + " slots");
  for (const toml::table* table : slots.value()) {
    auto slot = ReadSlot(TableReader(*table, source, "[[slot]]"), ports);
    if (!slot)
      return slot.error();
    // The size before the push is the index the slot is about to get: 0 for the first, 1 for the
    // second. The port has to be copied into the map before the slot is moved away.
    ports.emplace(slot.value().port, scenario.slots.size());
    scenario.slots.push_back(std::move(slot.value()));
  }
  auto units = TablesOf(root, "unit", source);
  if (!units)
    return units.error();
  // Counts boards played, not tables: units repeated 600000 and 500000 times make 1100000, and the
  // second is refused. As each repeat is at most 1000000 and the sum is tested after each, it
  // cannot overflow.
  std::int64_t played = 0;
  for (const toml::table* table : units.value()) {
    const TableReader reader(*table, source, "[[unit]]");
    auto unit = ReadUnit(reader, ports);
    if (!unit)
      return unit.error();
    played += unit.value().repeat;
    if (played > kMaxScenarioUnits)
      return reader.error(*table, "repeat",
                          "more than " + std::to_string(kMaxScenarioUnits) + " units in all");
    scenario.units.push_back(std::move(unit.value()));
  }
  // Reached by a file with slots alone; a slot that no unit names is otherwise accepted.
  if (scenario.units.empty())
    return Failed{std::string(source) + ": no [[unit]]: the shift has no board to play"};
  return scenario;
}

// The size limit applies while reading, before any parsing; the path then serves as the source
// name in messages.
Result<Scenario, ScenarioError> LoadScenario(const std::string& path) {
  const auto text = ReadBoundedFile(path, kMaxScenarioFileBytes);
  if (!text)
    return Failed{"scenario " + text.error().message};
  return ParseScenario(text.value(), path);
}
