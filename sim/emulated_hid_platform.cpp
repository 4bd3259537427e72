/*
 * Keeps a table of emulated devices and serves open, transfer and close calls against it under one
 * recursive mutex. A handle records its device and that device's generation, and each transfer
 * resolves it anew, so a handle from before a removal reaches nothing. A live handle's report goes
 * to the device's board, after which a countdown may take the device off the bus. Plugging and
 * unplugging feed one event queue, which the outermost notify() drains to the listeners. A board
 * that restarts during a transfer passes through the same unplug and plug calls.
 */
#include "sim/emulated_hid_platform.h"

#include <algorithm>
#include <cassert>
#include <thread>

namespace {

constexpr char kBoardSerialPrefix[] = "EMU";

}  // namespace

EmulatedHidPlatform::~EmulatedHidPlatform() = default;

EmulatedHidPlatform::DeviceId EmulatedHidPlatform::add_board(FirmwareKind kind, bool plugged) {
  return add_device("sim:/board", kBoardVendorId, kBoardProductId,
                    std::make_unique<BoardEmulator>(kind), plugged);
}

EmulatedHidPlatform::DeviceId EmulatedHidPlatform::add_decoy(std::uint16_t vid, std::uint16_t pid,
                                                             bool plugged) {
  return add_device("sim:/decoy", vid, pid, nullptr, plugged);
}

EmulatedHidPlatform::DeviceId EmulatedHidPlatform::add_device(std::string prefix, std::uint16_t vid,
                                                              std::uint16_t pid,
                                                              std::unique_ptr<BoardEmulator> board,
                                                              bool plugged) {
  const std::lock_guard guard(mutex_);
  // The id is the index the device is about to get in devices_. Entries are not erased, so an id
  // stays valid as long as the platform lives.
  const DeviceId id = static_cast<DeviceId>(devices_.size());
  auto device = std::make_unique<Device>();
  // Boards and decoys share one numbering: a board added first is "sim:/board0" with serial
  // "EMU1000", and a decoy added next is "sim:/decoy1" with no serial.
  device->path = std::move(prefix) + std::to_string(id);
  if (board)
    device->serial = kBoardSerialPrefix + std::to_string(1000 + id);
  device->vendor_id = vid;
  device->product_id = pid;
  device->board = std::move(board);
  if (device->board) {
    // A board cannot leave the bus by itself; its restart is a removal and an arrival here.
    device->board->on_restart = [this, id] {
      // Without this check the plug() below would bring an unplugged board back onto the bus.
      if (!is_plugged(id))
        return;
      unplug(id);
      plug(id);
    };
  }
  // Must come before plug(), which finds the device by its id and would otherwise do nothing,
  // losing the arrival.
  devices_.push_back(std::move(device));
  if (plugged)
    plug(id);
  return id;
}

BoardEmulator& EmulatedHidPlatform::board(DeviceId id) {
  const std::lock_guard guard(mutex_);
  assert(is_board(id));
  return *find_device(id)->board;
}

bool EmulatedHidPlatform::is_board(DeviceId id) const {
  const std::lock_guard guard(mutex_);
  const Device* device = find_device(id);
  return device != nullptr && device->board != nullptr;
}

std::string EmulatedHidPlatform::path(DeviceId id) const {
  const std::lock_guard guard(mutex_);
  const Device* device = find_device(id);
  return device != nullptr ? device->path : std::string{};
}

void EmulatedHidPlatform::set_serial(DeviceId id, std::string serial) {
  const std::lock_guard guard(mutex_);
  if (Device* device = find_device(id))
    device->serial = std::move(serial);
}

void EmulatedHidPlatform::set_port(DeviceId id, std::string port) {
  const std::lock_guard guard(mutex_);
  if (Device* device = find_device(id))
    device->port = std::move(port);
}

void EmulatedHidPlatform::set_holder(DeviceId id, std::optional<DeviceHolder> holder) {
  const std::lock_guard guard(mutex_);
  if (Device* device = find_device(id))
    device->holder = std::move(holder);
}

void EmulatedHidPlatform::set_denied(DeviceId id, bool denied) {
  const std::lock_guard guard(mutex_);
  if (Device* device = find_device(id))
    device->denied = denied;
}

int EmulatedHidPlatform::open_handle_count() const {
  const std::lock_guard guard(mutex_);
  return static_cast<int>(open_handles_.size());
}

void EmulatedHidPlatform::plug(DeviceId id) {
  const std::lock_guard guard(mutex_);
  Device* device = find_device(id);
  if (device == nullptr || device->plugged)
    return;
  device->plugged = true;
  // Path and id stay the same across arrivals, so this count is what tells a stale handle from a
  // current one.
  ++device->generation;
  notify(HidEventKind::Added, device->path);
}

void EmulatedHidPlatform::unplug(DeviceId id) {
  const std::lock_guard guard(mutex_);
  Device* device = find_device(id);
  if (device == nullptr || !device->plugged)
    return;
  device->plugged = false;
  // A countdown left running would remove the device again after its next arrival.
  device->unplug_after = 0;
  notify(HidEventKind::Removed, device->path);
}

bool EmulatedHidPlatform::is_plugged(DeviceId id) const {
  const std::lock_guard guard(mutex_);
  const Device* device = find_device(id);
  return device != nullptr && device->plugged;
}

int EmulatedHidPlatform::subscribe(Listener listener) {
  const std::lock_guard guard(mutex_);
  const int subscription = next_subscription_++;
  listeners_.emplace_back(subscription, std::move(listener));
  return subscription;
}

void EmulatedHidPlatform::unsubscribe(int subscription) {
  const std::lock_guard guard(mutex_);
  std::erase_if(listeners_,
                [subscription](const auto& entry) { return entry.first == subscription; });
}

void EmulatedHidPlatform::schedule_unplug(DeviceId id, int after_transfers) {
  const std::lock_guard guard(mutex_);
  Device* device = find_device(id);
  if (device == nullptr)
    return;
  // Zero cannot be stored as a countdown because it stands for "none scheduled", so the removal
  // happens here.
  if (after_transfers <= 0) {
    unplug(id);
    return;
  }
  // With 2, the next two transfers complete and the device goes right after the second. An absent
  // device gets no countdown, so a later plug() starts without one.
  if (device->plugged)
    device->unplug_after = after_transfers;
}

std::vector<HidInterface> EmulatedHidPlatform::enumerate() {
  const std::lock_guard guard(mutex_);
  std::vector<HidInterface> present;
  for (const auto& device : devices_) {
    // Denied and held devices are still listed; those states show only when the device is opened.
    if (device->plugged)
      present.push_back(
          {device->path, device->vendor_id, device->product_id, device->serial, device->port});
  }
  return present;
}

OpenResult EmulatedHidPlatform::open_locked(const std::string& path) {
  const std::lock_guard guard(mutex_);
  const auto found = std::ranges::find_if(
      devices_, [&path](const auto& device) { return device->plugged && device->path == path; });
  // Denial is tested before the holder, so a device with both reports Denied. An absent device
  // matches neither test and comes out of open() as NotFound.
  if (found != devices_.end() && (*found)->denied)
    return {INVALID_HANDLE_VALUE, OpenError::Denied, {}};
  if (found != devices_.end() && (*found)->holder)
    return {INVALID_HANDLE_VALUE, OpenError::Busy, *(*found)->holder};
  // open() takes the same recursive mutex again, so no other thread can change the device between
  // the tests above and the opening.
  const THandle handle = open(path);
  return {handle, handle == INVALID_HANDLE_VALUE ? OpenError::NotFound : OpenError::None, {}};
}

THandle EmulatedHidPlatform::open(const std::string& path) {
  const std::lock_guard guard(mutex_);
  const auto found = std::ranges::find_if(
      devices_, [&path](const auto& device) { return device->plugged && device->path == path; });
  if (found == devices_.end() || (*found)->denied)
    return INVALID_HANDLE_VALUE;
  const auto in_use = [this](THandle handle) {
    return std::ranges::any_of(open_handles_,
                               [handle](const OpenHandle& open) { return open.handle == handle; });
  };
  // Values the host takes for "no handle" are never handed out, nor one that is still open.
  while (next_handle_ == 0 || next_handle_ == INVALID_HANDLE_VALUE || in_use(next_handle_)) {
    ++next_handle_;
  }
  const THandle handle = next_handle_++;
  const auto id = static_cast<DeviceId>(found - devices_.begin());
  // Ties the handle to the current arrival; live_device() compares this generation at each
  // transfer.
  open_handles_.push_back({handle, id, (*found)->generation});
  return handle;
}

bool EmulatedHidPlatform::set_feature(THandle handle,
                                      std::span<const std::uint8_t, kFeatureReportSize> report) {
  // Counted before the handle is resolved, so a call on a dead or unknown handle counts too. The
  // counter is atomic because this runs outside the lock.
  ++transfer_count_;
  // The delay outside the lock: transfers of different boards overlap, as on a real bus.
  if (transfer_delay_.count() > 0)
    std::this_thread::sleep_for(transfer_delay_);
  const std::lock_guard guard(mutex_);
  DeviceId id = -1;
  Device* device = live_device(handle, id);
  bool ok = false;
  if (device != nullptr) {
    // The board may restart in here and re-enter plug/unplug; device stays valid.
    ok = device->board != nullptr && device->board->set_feature(report);
    // Runs after the board has handled the report, so the last transfer before a scheduled removal
    // still completes. If a restart just removed the device, its countdown is already 0 and
    // nothing more happens.
    count_transfer(*device, id);
  }
  // For a dead handle id names the device it was opened on; it stays -1 only when the handle is
  // not in the table.
  if (recording_)
    log(Transfer::Kind::Set, id, report, ok);
  return ok;
}

int EmulatedHidPlatform::get_feature(THandle handle,
                                     std::span<std::uint8_t, kFeatureReportSize> report) {
  ++transfer_count_;
  // The delay outside the lock: transfers of different boards overlap, as on a real bus.
  if (transfer_delay_.count() > 0)
    std::this_thread::sleep_for(transfer_delay_);
  const std::lock_guard guard(mutex_);
  DeviceId id = -1;
  Device* device = live_device(handle, id);
  int received = -1;
  if (device != nullptr) {
    // A decoy has no board, so the result stays -1, yet the transfer still counts towards a
    // scheduled removal.
    if (device->board != nullptr)
      received = device->board->get_feature(report);
    count_transfer(*device, id);
  }
  if (recording_)
    log(Transfer::Kind::Get, id, report, received >= 0);
  return received;
}

void EmulatedHidPlatform::close(THandle handle) {
  const std::lock_guard guard(mutex_);
  // Dead handles stay in the table until closed here. An unknown handle matches nothing and is
  // ignored.
  std::erase_if(open_handles_, [handle](const OpenHandle& open) { return open.handle == handle; });
}

EmulatedHidPlatform::Device* EmulatedHidPlatform::find_device(DeviceId id) const {
  // Lets the methods that take an id ignore an unknown one by testing for null.
  if (id < 0 || id >= static_cast<DeviceId>(devices_.size()))
    return nullptr;
  return devices_[static_cast<std::size_t>(id)].get();
}

EmulatedHidPlatform::Device* EmulatedHidPlatform::live_device(THandle handle, DeviceId& id) const {
  for (const OpenHandle& open : open_handles_) {
    if (open.handle != handle)
      continue;
    // Set before the liveness test, so the caller learns the device even when null is returned for
    // a dead handle.
    id = open.device;
    Device* device = find_device(open.device);
    // A handle dies with the arrival it was opened in: after a removal it stays dead.
    const bool live = device->plugged && device->generation == open.generation;
    return live ? device : nullptr;
  }
  return nullptr;
}

void EmulatedHidPlatform::count_transfer(Device& device, DeviceId id) {
  // The first test keeps an idle 0 from being decremented. A countdown of 1 drops to 0 here and
  // removes the device.
  if (device.unplug_after > 0 && --device.unplug_after == 0)
    unplug(id);
}

// Delivers events in the order they were raised, even when listeners raise more. If a listener
// plugs a device on hearing Removed, the nested call queues Added and returns; the outer loop
// delivers Added once the remaining listeners have heard Removed.
void EmulatedHidPlatform::notify(HidEventKind kind, const std::string& path) {
  pending_events_.push_back({kind, path});
  // A listener that plugs or unplugs queues its event behind the one being delivered.
  if (notifying_)
    return;
  notifying_ = true;
  while (!pending_events_.empty()) {
    // Taken out of the queue before any listener runs, since a listener may append to it.
    const HidEvent event = std::move(pending_events_.front());
    pending_events_.pop_front();
    // A copy: listeners may subscribe or unsubscribe while being called.
    const auto listeners = listeners_;
    for (const auto& subscribed : listeners) {
      // Not a structured binding: clang before 16 cannot capture one.
      const int id = subscribed.first;
      // Checked against the current list, so a listener that an earlier one has just unsubscribed
      // is not called. One subscribed during this round is not in the copy and first hears the
      // next event.
      const bool still_subscribed =
          std::ranges::any_of(listeners_, [id](const auto& entry) { return entry.first == id; });
      if (still_subscribed)
        subscribed.second(event);
    }
  }
  notifying_ = false;
}

void EmulatedHidPlatform::log(Transfer::Kind kind, DeviceId device,
                              std::span<const std::uint8_t, kFeatureReportSize> report, bool ok) {
  Transfer transfer{kind, device, {}, ok};
  // The log keeps its own copy, so the caller may reuse its buffer afterwards.
  std::ranges::copy(report, transfer.report.begin());
  transfers_.push_back(transfer);
}
