// The transmit engine's register side: the rate table behind its command word (bit 0
// start, bit 1 write, bits 3-20 the row's low 18 bits, bits 21-30 the row, the data
// register its bits 18-27; bit 31 ready again about 1 us later), the measurement result
// a write clears, and the beacon request's acknowledgement.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_tpe.h"
#include "clock_test_support.h"

namespace {

constexpr uint32_t kReady = 1u << 31;

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::TpeModel& tpe = chip.wlan().tpe();
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

TEST(ChipWlanTpe, RateTableRowsAreWrittenAndReadThroughTheCommandWord) {
  Rig r;
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4), kReady);
  r.m.write(sim::kTpeRateData, 4, 0x2a5);
  r.m.write(sim::kTpeRateCmd, 4, 5u << 21 | 0x1abcdu << 3 | 3);
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4) & kReady, 0u) << "busy";
  r.run(18);
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4) & kReady, 0u);
  r.run(1);
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4) & kReady, kReady);
  EXPECT_EQ(r.tpe.rate_row(5), 0x2a5u << 18 | 0x1abcd);
  EXPECT_EQ(r.tpe.rate_writes(), 1u);

  r.m.write(sim::kTpeRateData, 4, 0);
  r.m.write(sim::kTpeRateCmd, 4, 5u << 21 | 1);  // read row 5
  r.run(19);
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4), kReady | 5u << 21 | 0x1abcdu << 3 | 1);
  EXPECT_EQ(r.m.read(sim::kTpeRateData, 4), 0x2a5u);

  r.m.write(sim::kTpeRateCmd, 4, 6u << 21 | 0x1234u << 3 | 2);  // no start bit: nothing
  r.run(100);
  EXPECT_EQ(r.tpe.rate_row(6), 0u);
  r.m.write(sim::kTpeRateCmd, 4, 300u << 21 | 0x1234u << 3 | 3);  // past the 274 rows
  r.run(19);
  EXPECT_EQ(r.tpe.rate_writes(), 2u);
  EXPECT_EQ(r.tpe.rate_row(300), 0u);

  r.tpe.hold_rate_table(true);
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4) & kReady, 0u);
  r.m.write(sim::kTpeRateCmd, 4, 7u << 21 | 0x77u << 3 | 3);
  r.run(1000);
  EXPECT_EQ(r.tpe.rate_row(7), 0u) << "held";
  r.tpe.hold_rate_table(false);
  EXPECT_EQ(r.m.read(sim::kTpeRateCmd, 4) & kReady, kReady);
}

TEST(ChipWlanTpe, MeasurementClearsOnWriteAndBeaconRequestsAreAcknowledged) {
  Rig r;
  r.m.hw_set(sim::kTpeMeasResult, 0x80501234u);
  EXPECT_EQ(r.m.read(sim::kTpeMeasResult, 4), 0x80501234u);
  r.m.write(sim::kTpeMeasResult, 4, 0x5);
  EXPECT_EQ(r.m.read(sim::kTpeMeasResult, 4), 0u);

  constexpr uint32_t kRequest = 1u << 16, kAck = 1u << 17;
  r.m.write(sim::kTpeBeaconCtrl, 4, kRequest | kAck);  // the ack is not the firmware's
  EXPECT_EQ(r.m.read(sim::kTpeBeaconCtrl, 4), kRequest);
  r.run(18);
  EXPECT_EQ(r.m.read(sim::kTpeBeaconCtrl, 4) & kAck, 0u);
  r.run(1);
  EXPECT_EQ(r.m.read(sim::kTpeBeaconCtrl, 4) & kAck, kAck);
  r.tpe.hold_beacon_ack(true);
  r.m.write(sim::kTpeBeaconCtrl, 4, kRequest);
  r.run(1000);
  EXPECT_EQ(r.m.read(sim::kTpeBeaconCtrl, 4) & kAck, 0u) << "held";
  r.tpe.hold_beacon_ack(false);
  r.m.write(sim::kTpeBeaconCtrl, 4, 0);  // no request: no ack
  r.run(1000);
  EXPECT_EQ(r.m.read(sim::kTpeBeaconCtrl, 4), 0u);
}

}  // namespace
