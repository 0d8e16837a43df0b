// RDS reception under bit errors, through the host port (fm_rds_reception.h):
// at 1, 2 and 3 % bit errors over three seeds of two virtual minutes each, the
// host gets nothing the station never sent but what the block code itself
// cannot see, the right name comes within 5 s in most seeds up to 2 %, and
// libv4l2rds makes the station of the host's raw groups.
#include <gtest/gtest.h>

#include <cstdio>

#include "firmware_test.h"
#include "fm_rds_reception.h"

namespace {

void expect_reception(sim::Chip& chip, double ber) {
  fm_reception::Listener listener(chip);
  uint32_t ps_within_5s = 0;
  for (uint32_t seed : {1u, 2u, 3u}) {
    fm_reception::Tally t = listener.listen(fm_reception::station(ber, seed), 120);
    std::printf(
        "BER %.0f %% seed %u: PS %llu right %llu wrong, first at %.1f s; RT "
        "%llu right %llu cut %llu wrong; AF %llu "
        "right %llu wrong; PTYN %llu right %llu wrong; %llu raw groups; %llu "
        "of %llu blocks wrong but good\n",
        ber * 100, seed, (unsigned long long)t.ps_right, (unsigned long long)t.ps_wrong, t.first_right_ps_s,
        (unsigned long long)t.rt_right, (unsigned long long)t.rt_cut, (unsigned long long)t.rt_wrong,
        (unsigned long long)t.af_right, (unsigned long long)t.af_wrong, (unsigned long long)t.ptyn_right,
        (unsigned long long)t.ptyn_wrong, (unsigned long long)t.raw_groups, (unsigned long long)t.wrong_good_blocks,
        (unsigned long long)t.blocks);
    for (const std::string& w : t.wrong) std::printf("  %s\n", w.c_str());
    // Every wrong event has a wrong block behind it that the code could not
    // see.
    EXPECT_LE(t.wrong_events(), t.wrong_good_blocks) << seed;
    if (ber <= 0.01) {
      EXPECT_EQ(t.wrong_events(), 0u) << seed;
    }
    EXPECT_GE(t.ps_right, 1u) << seed;
    // A RadioText needs all seven of its groups good in one pass: at 3 % that
    // is rarer than two minutes.
    if (ber <= 0.02) {
      EXPECT_GE(t.rt_right, 1u) << seed;
    }
    EXPECT_GE(t.af_right, 1u) << seed;
    EXPECT_GE(t.ptyn_right, 1u) << seed;
    EXPECT_TRUE(t.ref_pi && t.ref_ps && t.ref_af) << seed;
    ps_within_5s += t.first_right_ps_s >= 0 && t.first_right_ps_s <= 5;
  }
  // Up to 2 % the right name comes within 5 s of the tune in most seeds.
  if (ber <= 0.02) {
    EXPECT_GE(ps_within_5s, 2u);
  }
}

}  // namespace

FW_TEST(FmRdsReception, OnePercentBitErrors) { expect_reception(chip, 0.01); }
FW_TEST(FmRdsReception, TwoPercentBitErrors) { expect_reception(chip, 0.02); }
FW_TEST(FmRdsReception, ThreePercentBitErrors) { expect_reception(chip, 0.03); }

// At 2 % the intake's block-error test at its default (item 48 byte 11 = 0x35:
// once three of the last four blocks needed a correction, only blocks that
// needed none are taken) holds back the name; a host that wants the name sooner
// turns the test off through SetItem, and the right name then comes within 5 s
// of the tune in at least 9 of 10 seeds, with nothing wrong published.
FW_TEST(FmRdsReception, TwoPercentWithTheBlockErrorTestOffNamesWithinFiveSeconds) {
  fm_reception::Listener listener(chip);
  ASSERT_TRUE(listener.set_item_byte(48, 16, 11, 0x34));
  uint32_t within_5s = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    fm_reception::Tally t = listener.listen(fm_reception::station(0.02, seed), 8);
    std::printf("BER 2 %% seed %u, block-error test off: right PS after %.1f s\n", seed, t.first_right_ps_s);
    EXPECT_EQ(t.wrong_events(), 0u) << seed;
    within_5s += t.first_right_ps_s >= 0 && t.first_right_ps_s <= 5;
  }
  EXPECT_GE(within_5s, 9u);
}
