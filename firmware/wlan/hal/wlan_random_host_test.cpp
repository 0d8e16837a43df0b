// Seeded random host messages, STOP and IMPS requests among them, with stretches in
// which the host reads nothing for 10 s: the firmware never stops. One case per seed
// (seeds 1 and 2, 5,000 messages each); the benchmark runs seeds 1-10 x 50,000.
#include <gtest/gtest.h>

#include <cstdio>

#include "firmware_test.h"
#include "wlan_random_host.h"

namespace {

void seed_run(sim::Chip& chip, uint32_t seed) {
  const wlan_random_host::Result r = wlan_random_host::run(chip, seed, 5000);
  std::printf("seed %u: %u messages sent, %u stops, %u answers read\n", seed, r.sent, r.stops, r.answers);
  EXPECT_FALSE(r.halted) << "seed " << seed << ": " << r.halt;
  EXPECT_GT(r.stops, 0u) << "seed " << seed;
  EXPECT_GT(r.answers, 0u) << "seed " << seed;
}

FW_TEST(WlanRandomHost, Seed1NeverStopsTheFirmware) { seed_run(chip, 1); }
FW_TEST(WlanRandomHost, Seed2NeverStopsTheFirmware) { seed_run(chip, 2); }

}  // namespace
