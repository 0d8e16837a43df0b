// The transmit engine's measurement result and the PHY's counters on virtual time.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"

namespace {

// Drives transmit completions and clock advances by hand, then checks the registers through chip
// memory. Each test builds its own chip, so no counts or results carry over between them.
constexpr uint32_t kLine = 53;
// Each line has a 16-byte block: 16 * 53 = 0x350, giving offset 0x11354.
constexpr uint32_t kPinOut = sim::kTlmmBase + 0x11004 + 16 * kLine;

TEST(ChipWlanMeas, ResultOfTheAntennaInUseOnAnAcknowledgedCompletion) {
  sim::Chip chip;
  auto& mem = chip.memory();
  sim::TpeModel& tpe = chip.wlan().tpe();
  sim::TxReader tx(chip);
  tx.complete(0);
  EXPECT_EQ(mem.read(sim::kTpeMeasResult, 4), 0u) << "nothing measured before a test sets results";
  tpe.set_antenna_line(kLine);
  tpe.set_measurement_result(0, 0x80000011);
  tpe.set_measurement_result(1, 0x80000022);
  // Pin value 0 selects result 0 and 2 selects result 1; statuses 3 and 5 must replace the
  // previous result with 0.
  const struct {
    uint32_t pin, status, want;
  } rows[] = {{0, 0, 0x80000011}, {2, 0, 0x80000022}, {2, 3, 0}, {0, 5, 0}};
  for (const auto& r : rows) {
    mem.write(kPinOut, 4, r.pin);
    tx.complete(r.status);
    EXPECT_EQ(mem.read(sim::kTpeMeasResult, 4), r.want) << r.pin << " " << r.status;
  }
  mem.write(kPinOut, 4, 2);
  // The table ended on 0, so a nonzero result is needed before the retry check.
  tx.complete(0);
  tx.complete(1);  // still retrying: the result stays
  EXPECT_EQ(mem.read(sim::kTpeMeasResult, 4), 0x80000022u);
  mem.write(sim::kTpeMeasResult, 4, 0x1234);
  EXPECT_EQ(mem.read(sim::kTpeMeasResult, 4), 0u) << "a write clears the result";
  // Four table rows plus one later status 0; status 1 is not counted.
  EXPECT_EQ(tpe.measurements(), 5u) << "final completions after the results were set";
}

TEST(ChipWlanMeas, CountersRunOnVirtualTime) {
  sim::Chip chip;
  auto& mem = chip.memory();
  sim::PhyModel& phy = chip.wlan().phy();
  constexpr uint32_t kAgc = 0xfb013eb8, kBusy = 0xfb0814d4;
  const uint64_t ms = sim::Clock::kTicksPerSecond / 1000;
  phy.set_counter_rate(kAgc, 1000);
  // 32 bits wide, because the later 100000 would not fit in 16.
  phy.set_counter_rate(kBusy, 500000, 32);
  chip.clock().advance(100 * ms);
  EXPECT_EQ(mem.read(kAgc, 4), 100u);
  EXPECT_EQ(mem.read(kBusy, 4), 50000u);
  // 100 + 65535 = 65635, less 65536 leaves 99.
  phy.advance_counter(kAgc, 0xffff);  // wraps at 16 bits
  EXPECT_EQ(mem.read(kAgc, 4), 99u);
  phy.set_counter_rate(kAgc, 0);
  chip.clock().advance(100 * ms);
  EXPECT_EQ(mem.read(kAgc, 4), 99u) << "rate 0 holds the count";
  EXPECT_EQ(mem.read(kBusy, 4), 100000u);
  mem.write(kBusy, 4, 7);
  EXPECT_EQ(mem.read(kBusy, 4), 7u) << "a write sets the count";
}

}  // namespace
