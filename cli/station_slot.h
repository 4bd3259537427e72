// One slot of a station, on a thread of its own: a board arrives, is flashed if it runs its
// bootloader, judged wrong firmware if it runs another version, else tested; its verdict stays
// shown until it is removed, and the slot is ready for the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "cli/cli_options.h"
#include "cli/flash.h"
#include "cli/self_test.h"
#include "cli/station_ids.h"
#include "cli/station_lookup.h"
#include "cli/station_output.h"
#include "cli/station_presence.h"
#include "cli/station_wear.h"
#include "history/history_record.h"
#include "history/history_store.h"

// Where the units' ids come from: none, the boards' USB serials, or a barcode scanner.
enum class DutIdSource { None, Serial, Scan };

struct StationSettings {
  std::string station;                       // the station's name in every record
  std::optional<std::string> operator_name;  // --operator
  std::span<const std::uint8_t> image;       // flashed into a board in its bootloader
  std::uint32_t expected_version = 0;        // an application of another version is not tested
  DutIdSource ids = DutIdSource::None;
  std::chrono::milliseconds settle{20};
  std::chrono::seconds flash_timeout{20};  // for a flashed board to come back
  int wear_after = kDefaultWearAfter;
};

// Where a slot's runs and flashes are kept (the history, or a test's list). Called from every
// slot's thread, one record at a time; it hands the record on and returns (StationRecords): a
// slot never waits on the store. A unit judged without a test is a run of its verdict's word.
struct RecordKeeper {
  std::function<void(TestReport)> run;
  std::function<void(const FlashReport&, const FlashSettings&,
                     std::chrono::system_clock::time_point started)>
      flash;
};

// What every slot shares.
class StationShared {
 public:
  StationShared(const StationSettings& settings, StationOutput& output, SlotPresence& presence,
                ScannedIds& ids, UnitRunsLookup lookup, RecordKeeper keeper)
      : settings(settings),
        output(output),
        presence(presence),
        ids(ids),
        lookup_(std::move(lookup)),
        keeper_(std::move(keeper)),
        wear_(settings.wear_after) {}

  const StationSettings& settings;
  StationOutput& output;
  SlotPresence& presence;
  ScannedIds& ids;

  // Starts a look-up of the unit's earlier runs on a thread of its own (StartLookup).
  PendingRuns look_up(const std::string& dut_id, HistoryTime before) const {
    return StartLookup(lookup_, dut_id, before);
  }
  void keep_run(TestReport report);
  void keep_flash(const FlashReport& report, const FlashSettings& settings,
                  std::chrono::system_clock::time_point started);
  // WearWatch::observe for the slot; true when the slot just became suspect.
  bool watch_wear(const std::string& slot, const std::string& unit,
                  std::span<const Finding> findings, std::vector<std::string>& keys);

  // Called with every verdict's record as JSON (the verdict event's keys, and the station,
  // operator, serial, port, the record's result word), from the slot's thread: it must return at
  // once (VerdictHook::run queues).
  using VerdictListener = std::function<void(const std::string& slot, const std::string& dut_id,
                                             const StationEvents::Json& record)>;
  void on_verdict(VerdictListener listener) { verdict_listener_ = std::move(listener); }
  void tell_verdict(const std::string& slot, const std::string& dut_id,
                    const StationEvents::Json& record) const {
    if (verdict_listener_)
      verdict_listener_(slot, dut_id, record);
  }

 private:
  UnitRunsLookup lookup_;
  RecordKeeper keeper_;
  VerdictListener verdict_listener_;
  std::mutex records_mutex_;  // the store takes one record at a time
  std::mutex wear_mutex_;
  WearWatch wear_;
};

// Runs the slot until a stop is requested: every board that arrives in it, one after another.
void RunSlot(const std::string& slot, StationShared& shared);
