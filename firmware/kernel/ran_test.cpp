#include "ran.h"

#include <gtest/gtest.h>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"
#include "msg_const.h"

namespace {

TEST(Ran, ParkMillerMinimalStandardCheckValue) {
  ran_seed(1);
  uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = ran_next();
  EXPECT_EQ(v >> 1, 1043618065u);
  EXPECT_EQ(v & 1u, 0u);
}

TEST(Ran, MatchesModularProductAndSeedZeroIsRefused) {
  ran_seed(0x7FFFFFFEu);
  ran_seed(0);  // refused: the state stays
  uint64_t x = 0x7FFFFFFEu;
  for (int i = 0; i < 1000; ++i) {
    x = (x * 16807u) % 0x7FFFFFFFu;
    ASSERT_EQ(ran_next() >> 1, x);
  }
}

FW_TEST(Ran, InitAndSeedZeroAreLogged) {
  kernel_test::boot_kernel(chip, [] {
    msg_capture_start();
    ran_init();
    ASSERT_EQ(msg_capture_count(), 1u);
    EXPECT_STREQ(msg_capture_recent(0).text, "ran_init(): not implemented");
    EXPECT_EQ(msg_capture_recent(0).ss_mask, MSG_LEGACY_HIGH);
    const uint32_t sent = msg_capture_count();
    ran_seed(5);
    EXPECT_EQ(msg_capture_count(), sent);
    ran_seed(0);
    EXPECT_EQ(msg_capture_count(), sent + 1);
    EXPECT_STREQ(msg_capture_recent(0).text, "Setting of seed == 0 disallowed");
    EXPECT_EQ(msg_capture_recent(0).ss_mask, MSG_LEGACY_ERROR);
    EXPECT_STREQ(msg_capture_recent(0).desc->fname, "ran");
  });
  chip.run_until_idle();
}

TEST(Ran, DistAndHashStayInRange) {
  EXPECT_EQ(ran_dist(0, 10, 20), 10);
  EXPECT_EQ(ran_dist(0xFFFFFFFFu, 10, 20), 19);
  EXPECT_EQ(ran_dist(0x80000000u, 0, 1000), 500);
  for (uint32_t v = 0; v < 5000; v += 7) {
    EXPECT_EQ(ran_hash(v, 1, 0x55), 0u);
    EXPECT_LT(ran_hash(v, 37, 0x1234), 37u);
  }
  EXPECT_EQ(ran_hash(1, 65536, 0), 0x9E37u);
}

// The runtime's step wraps modulo 2^32.
TEST(Ran, RuntimeStep) {
  uint32_t seed = 0;
  rt_RandStep(&seed);
  EXPECT_EQ(seed, 0x5601F281u);
  seed = 0xFFFFFFFFu;
  rt_RandStep(&seed);
  EXPECT_EQ(seed, 0x5601F281u - 43721u);
  rt_RandStep(nullptr);
}

}  // namespace
