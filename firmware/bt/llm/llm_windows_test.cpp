#include <gtest/gtest.h>

#include "llm_windows.h"

TEST(LlmWindows, ReservationsMeetOnlyWithCompatibleIntervalsAndOverlappingOffsets) {
  const struct {
    uint32_t t1, d1, w1, t2, d2, w2;
    uint8_t collide;
  } kCases[] = {
      {6, 0, 2, 16, 0, 2, 0},    // incompatible intervals are not judged
      {8, 0, 5, 8, 4, 4, 1},     // together wider than the interval
      {8, 0, 2, 8, 2, 2, 0},     // back to back
      {8, 0, 3, 8, 2, 2, 1},     // overlap
      {12, 14, 1, 36, 2, 1, 1},  // same phase 2 once the longer one is folded
      {12, 3, 2, 36, 28, 2, 1},  // 28 mod 12 = 4, inside 3..4
      {12, 3, 1, 36, 28, 2, 0},
      {36, 28, 2, 12, 3, 2, 1},  // the same with the sides swapped
      {0, 0, 1, 8, 0, 1, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(LLM_windowsCollide(c.t1, c.d1, c.w1, c.t2, c.d2, c.w2), c.collide)
        << c.t1 << "," << c.d1 << "," << c.w1 << " / " << c.t2 << "," << c.d2 << "," << c.w2;
  EXPECT_EQ(LLM_phaseInInterval(2 * 100 + 1, 40), 20u);       // slot 100 is 20 into 40
  EXPECT_EQ(LLM_phaseInInterval((1u << 27) | 61, 40), 30u);  // bit 27 ignored
  EXPECT_EQ(LLM_phaseInInterval(81, 0), 0u);
}
