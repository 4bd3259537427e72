// A HID platform made of emulated devices: boards (BoardEmulator) and decoys with other ids,
// which can be plugged and unplugged, with arrival/removal events for a watcher. Bound in place
// of hidapi by the tests and the program's emulated mode. Boards may be driven from several
// threads at once, one board a thread, as the command line tests several boards; transfers of
// different boards overlap in their delay.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/protocol.h"
#include "sim/board_emulator.h"

enum class HidEventKind { Added, Removed };

// One arrival or removal of a device interface.
struct HidEvent {
  HidEventKind kind;
  std::string path;
};

class EmulatedHidPlatform final : public HidPlatform {
 public:
  // Devices are numbered from 0 in the order they were added, which is the enumeration order.
  using DeviceId = int;
  // Listeners run synchronously, also from inside a transfer (a board that restarts after an
  // upload is removed and added again before its set_feature returns). A listener must not call
  // back into the device unit from there: it defers its work (the Qt watcher posts it to the
  // event loop). Events reach every listener in the order they happened; an event raised by a
  // listener (say, a plug() on a removal) is delivered after the current one.
  using Listener = std::function<void(const HidEvent&)>;

  // One logged transfer, for exact byte tests.
  struct Transfer {
    enum class Kind { Set, Get };
    Kind kind;
    DeviceId device;       // -1 when the handle is unknown
    FeatureReport report;  // as sent, or as answered
    bool ok;
  };

  EmulatedHidPlatform() = default;
  ~EmulatedHidPlatform() override;
  EmulatedHidPlatform(const EmulatedHidPlatform&) = delete;
  EmulatedHidPlatform& operator=(const EmulatedHidPlatform&) = delete;

  // Adds a board with vendor/product ids of the board, path "sim:/board<id>". Adding it plugged
  // is an arrival (listeners hear Added).
  DeviceId add_board(FirmwareKind kind = FirmwareKind::MarkedApplication, bool plugged = true);
  // Adds a device with other ids (or the same): it opens, but every feature transfer fails.
  // Path "sim:/decoy<id>".
  DeviceId add_decoy(std::uint16_t vid, std::uint16_t pid, bool plugged = true);

  // The emulator behind a board id. The id must name a board (see is_board).
  BoardEmulator& board(DeviceId id);
  bool is_board(DeviceId id) const;
  // Number of devices added, plugged or not.
  int device_count() const { return static_cast<int>(devices_.size()); }
  // The device's path; stays the same across unplug and plug. Empty for an unknown id.
  std::string path(DeviceId id) const;
  // The USB serial number it reports (boards get "EMU" and a number; decoys none).
  void set_serial(DeviceId id, std::string serial);
  // The port it is plugged in at (none by default), as a fixture's socket: one board is plugged
  // there, unplugged, and another plugged at the same port. Takes effect at once, also for a
  // plugged device.
  void set_port(DeviceId id, std::string port);

  // Another program holds the board: open_locked() reports it busy, naming holder, until
  // released with std::nullopt. open() is not affected, as it is not for real devices.
  void set_holder(DeviceId id, std::optional<DeviceHolder> holder);
  // The system denies this process access to the device: open_locked() says so (open() fails).
  void set_denied(DeviceId id, bool denied);

  // Plugging an absent device is an arrival, unplugging a present one a removal; either on a
  // device already in that state does nothing. Handles opened before a removal stay dead.
  // Safe from inside a listener or a transfer. Unknown ids do nothing. Only the USB link goes:
  // a board keeps its outputs, mode and any upload under way (BoardEmulator::restart resets).
  void plug(DeviceId id);
  void unplug(DeviceId id);
  bool is_plugged(DeviceId id) const;

  // Adds a listener; returns its id for unsubscribe().
  int subscribe(Listener listener);
  void unsubscribe(int subscription);

  // Every set_feature and get_feature sleeps this long first (a full-speed control transfer
  // takes about 1 ms). 0 by default.
  void set_transfer_delay(std::chrono::microseconds delay) { transfer_delay_ = delay; }
  // set_feature and get_feature calls so far, on any handle, failed ones included.
  std::uint64_t transfer_count() const { return transfer_count_.load(); }
  // Unplugs the device once `after_transfers` more transfers have reached it (those still
  // complete); 0 or less unplugs it at once. Any removal cancels it.
  void schedule_unplug(DeviceId id, int after_transfers);

  // Handles opened and not yet closed, dead ones included.
  int open_handle_count() const;

  // Transfer log, off by default (when off, transfers allocate nothing).
  void record_transfers(bool on) { recording_ = on; }
  const std::vector<Transfer>& transfers() const { return transfers_; }
  void clear_transfers() { transfers_.clear(); }

  // HidPlatform.
  std::vector<HidInterface> enumerate() override;
  THandle open(const std::string& path) override;
  OpenResult open_locked(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  struct Device {
    std::string path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string serial;
    std::string port;
    std::optional<DeviceHolder> holder;
    bool denied = false;
    std::unique_ptr<BoardEmulator> board;  // null for a decoy
    bool plugged = false;
    // Counts the arrivals; a handle belongs to the arrival during which it was opened.
    std::uint32_t generation = 0;
    int unplug_after = 0;  // transfers left before a scheduled removal; 0: none scheduled
  };

  struct OpenHandle {
    THandle handle;
    DeviceId device;
    std::uint32_t generation;
  };

  DeviceId add_device(std::string prefix, std::uint16_t vid, std::uint16_t pid,
                      std::unique_ptr<BoardEmulator> board, bool plugged);
  Device* find_device(DeviceId id) const;
  // The device that a handle reaches, or null when the handle is unknown or dead.
  Device* live_device(THandle handle, DeviceId& id) const;
  void count_transfer(Device& device, DeviceId id);
  void notify(HidEventKind kind, const std::string& path);
  void log(Transfer::Kind kind, DeviceId device,
           std::span<const std::uint8_t, kFeatureReportSize> report, bool ok);

  // Recursive: a board restarting inside a transfer plugs and unplugs, and listeners may too.
  mutable std::recursive_mutex mutex_;
  // unique_ptr: a device must stay in place while a transfer on it runs a listener.
  std::vector<std::unique_ptr<Device>> devices_;
  std::vector<OpenHandle> open_handles_;
  THandle next_handle_ = 0x100;

  std::vector<std::pair<int, Listener>> listeners_;
  int next_subscription_ = 1;
  std::deque<HidEvent> pending_events_;
  bool notifying_ = false;

  std::chrono::microseconds transfer_delay_{0};
  std::atomic<std::uint64_t> transfer_count_ = 0;
  bool recording_ = false;
  std::vector<Transfer> transfers_;
};
