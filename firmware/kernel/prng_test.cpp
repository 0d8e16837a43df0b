#include "prng.h"

#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "kernel_test_support.h"

namespace {

uint8_t g_bytes[8];
uint32_t g_result;

void ReadEightBytes() { g_result = PrngML_getdata_lite(g_bytes, sizeof g_bytes); }

// The generator's status bit reads 0 until `ready_after` ticks (or for good): the read
// waits on virtual time and then delivers, or ends in the fatal path naming the wait.
FW_TEST(Prng, ReadWaitsOnVirtualTimeUntilTheGeneratorIsReady) {
  sim::Register& status = chip.memory().reg(sim::kPrngStatus);
  status.value = 0;
  chip.clock().schedule_in(2 * 19200, [&] { status.value = 1; });  // ready after 2 ms
  kernel_test::boot_kernel(chip, ReadEightBytes);
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(g_result, PRNG_SUCCESS);
  uint8_t zeros[8] = {};
  EXPECT_NE(std::memcmp(g_bytes, zeros, sizeof zeros), 0);
  EXPECT_GE(chip.clock().now(), 2u * 19200u);
}

FW_TEST(Prng, GeneratorThatNeverBecomesReadyIsFatal) {
  chip.memory().reg(sim::kPrngStatus).value = 0;
  kernel_test::boot_kernel(chip, ReadEightBytes);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "PRNG: no data ready in %d us");
  EXPECT_EQ(chip.halt().file, "prng");
}

}  // namespace
