// Thousands of arrivals and removals of the emulated board, with decoys and in every firmware
// kind, through the window's watcher and event loop: every cycle ends in the state it should,
// and nothing is left behind (handles, descriptors, memory).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <array>
#include <cstdio>
#include <memory>

#include "sim/emulated_hid_platform.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/resource_use.h"
#include "ui/design.h"
#include "ui/unit1.h"

namespace {

constexpr int kCycles = 10'000;
// Checkpoints; the first ends the warm-up that later ones are measured against.
constexpr int kCheckEvery = 1'000;
// Growth a leak would pass: a descriptor every thousand cycles, or a kilobyte every cycle.
constexpr std::int64_t kFdSlack = 1;
constexpr std::int64_t kRssSlack = 1 << 20;

struct KindCase {
  FirmwareKind kind;
  const QString& status;
};
const std::array<KindCase, 3> kKinds{{
    {FirmwareKind::MarkedApplication, design::kStatusConnected},
    {FirmwareKind::UnmarkedApplication, design::kStatusConnected},
    {FirmwareKind::Bootloader, design::kStatusBootloader},
}};

TEST(PlugCycleSoak, TenThousandCycles_EveryStateRightNothingLeftBehind) {
  EmulatedWindowSetUp setup;
  EmulatedHidPlatform& hid = setup.hid;

  std::array<EmulatedHidPlatform::DeviceId, kKinds.size()> boards{};
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    boards[i] = hid.add_board(kKinds[i].kind, false);
  // A decoy with other ids, and one that shares the board's ids but answers nothing.
  const auto mouse = hid.add_decoy(0x046D, 0xC31C, false);
  const auto lookalike = hid.add_decoy(kBoardVendorId, kBoardProductId, false);

  auto form = std::make_unique<TMainForm>();
  form->Timer1->stop();  // the test polls by hand, once per state
  const auto deliver = [] { QCoreApplication::processEvents(); };
  const auto shown = [&] {
    form->Timer1Timer();
    return form->StaticText7->text();
  };
  ASSERT_EQ(shown(), design::kStatusNotConnected);

  GrowthWatch fds{kFdSlack};
  GrowthWatch rss{kRssSlack};
  int wrong_states = 0;

  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const std::size_t k = static_cast<std::size_t>(cycle) % kKinds.size();
    const auto board = boards[k];
    const bool with_lookalike = cycle % 2 == 0;
    if (with_lookalike)
      hid.plug(lookalike);
    hid.plug(board);
    hid.plug(mouse);
    deliver();
    if (shown() != kKinds[k].status)
      ++wrong_states;

    hid.unplug(mouse);  // any removal ends the connection until the next arrival
    deliver();
    if (shown() != design::kStatusNotConnected || hid.open_handle_count() != 0)
      ++wrong_states;
    hid.plug(mouse);  // and the next arrival finds the board again
    deliver();
    if (shown() != kKinds[k].status || hid.open_handle_count() != 1)
      ++wrong_states;

    hid.unplug(board);
    hid.unplug(mouse);
    if (with_lookalike)
      hid.unplug(lookalike);
    deliver();
    if (shown() != design::kStatusNotConnected)
      ++wrong_states;

    if (cycle % kCheckEvery == 0) {
      SCOPED_TRACE(cycle);
      fds.reading(SettledFdCount(deliver));
      rss.reading(SettledReading(ResidentBytes, deliver));
      ASSERT_EQ(hid.open_handle_count(), 0);
      ASSERT_FALSE(fds.grew()) << "descriptors " << fds.warm() << " -> " << fds.last();
      ASSERT_FALSE(rss.grew()) << "RSS growth " << rss.peak_growth() << " bytes";
      ASSERT_EQ(wrong_states, 0);
    }
  }

  std::printf(
      "soak figures: %d plug cycles (each an arrival and a removal of the board, decoys beside "
      "it), "
      "%d wrong states; open handles %d; after the warm-up: fds %lld -> %lld; RSS %lld KiB -> %lld "
      "KiB (peak growth %lld KiB)\n",
      kCycles, wrong_states, hid.open_handle_count(), static_cast<long long>(fds.warm()),
      static_cast<long long>(fds.last()), static_cast<long long>(rss.warm() / 1024),
      static_cast<long long>(rss.last() / 1024), static_cast<long long>(rss.peak_growth() / 1024));
  form.reset();
}

}  // namespace
