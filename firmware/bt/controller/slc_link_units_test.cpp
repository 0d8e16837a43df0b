// The link jobs' microsecond conversions stay right past 80 ms, where the product
// of the multiply-and-shift no longer fits 32 bits.
#include <gtest/gtest.h>

#include "slc_link_units.h"

TEST(SlcLinkUnits, MicrosecondsBecomeTicksAndSlotsPast80Ms) {
  struct Case {
    uint32_t us, ticks, slots;
  };
  // The shift rounds down: 0xD20D / 2^24 is a hair above 1/312 and 0xD1B7 / 2^25 a
  // hair below 1/625, so a whole number of slots comes out one short. In 32 bits
  // 100 ms would give 64 ticks instead of 320.
  for (const Case& c : {Case{0, 0, 0}, Case{625, 2, 0}, Case{79'000, 253, 126}, Case{100'000, 320, 159},
                        Case{1'280'000, 4102, 2047}, Case{40'000'000, 128204, 63999}}) {
    SCOPED_TRACE(c.us);
    EXPECT_EQ(SLC_UsToTicks(c.us), c.ticks);
    EXPECT_EQ(SLC_UsToSlots(c.us), c.slots);
  }
}
