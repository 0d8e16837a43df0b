// The narrow-band concealment as plain functions: the delayed good path, the
// repeated segment after the best match, the gains, the fade back in, the match
// search and the parameter checks.
#include "nbplc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bt_dbg.h"

namespace {

NBPLC_Params defaults() { return NBPLC_Params{30, 40, 250, 1, 1, 29, 98, 3, 100}; }

std::vector<int16_t> tone(uint32_t from, uint32_t n, double period = 37.0) {
  std::vector<int16_t> v(n);
  for (uint32_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * (from + i) / period)));
  return v;
}

// Nine good chunks of a tone: a full history.
void speak(const NBPLC_Params& p, NBPLC_State& s) {
  for (uint32_t f = 0; f < 9; ++f) {
    std::vector<int16_t> frame = tone(30 * f, 30);
    NBPLC_ProcessChunk(&p, &s, frame.data(), 30, 0);
  }
}

TEST(Nbplc, InitChecksItsParameters) {
  struct Row {
    uint8_t N, M, H, D, step, X;
    int32_t want;
  };
  const Row rows[] = {{30, 40, 250, 1, 1, 29, 0},  {29, 40, 250, 1, 1, 29, -1}, {61, 40, 250, 1, 1, 29, -1},
                      {30, 0, 250, 1, 1, 29, -2},  {30, 40, 250, 1, 1, 30, -3}, {30, 40, 58, 1, 1, 29, -4},
                      {30, 40, 251, 1, 1, 29, -5}, {30, 40, 250, 0, 1, 29, -6}, {30, 40, 250, 1, 0, 29, -7}};
  for (const Row& r : rows) {
    NBPLC_Params p = defaults();
    p.N = r.N, p.M = r.M, p.H = r.H, p.D = r.D, p.step = r.step, p.X = r.X;
    NBPLC_State s{};
    EXPECT_EQ(NBPLC_Init(&p, &s), r.want) << int(r.N) << " " << int(r.H) << " " << int(r.X);
  }
  NBPLC_Params p = defaults();
  NBPLC_State s{};
  ASSERT_EQ(NBPLC_Init(&p, &s), 0);
  EXPECT_EQ(s.gain, 0x7fff);
  EXPECT_EQ(s.compared, 40);
  EXPECT_EQ(s.xfadeStep, 1092);
}

// Good frames come out delayed by X samples, unchanged; 60 samples are two chunks.
TEST(Nbplc, GoodFramesAreTheInputDelayedByTheCrossFade) {
  NBPLC_Params p = defaults();
  NBPLC_State s{};
  ASSERT_EQ(NBPLC_Init(&p, &s), 0);
  std::vector<int16_t> all;
  std::vector<int16_t> out;
  for (uint32_t f = 0; f < 10; ++f) {
    std::vector<int16_t> frame = tone(60 * f, 60);
    all.insert(all.end(), frame.begin(), frame.end());
    NBPLC_Process(&p, &s, frame.data(), 60, 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  for (uint32_t i = 29; i < out.size(); ++i) ASSERT_EQ(out[i], all[i - 29]) << i;
  for (uint32_t i = 0; i < 29; ++i) EXPECT_EQ(out[i], 0);
}

// A lost chunk repeats what followed the best match of the last 40 samples; the gain
// stays full for three lost chunks, then falls by 98 a sample to 0.
TEST(Nbplc, LostChunksRepeatTheBestMatchThenFade) {
  NBPLC_Params p = defaults();
  NBPLC_State s{};
  ASSERT_EQ(NBPLC_Init(&p, &s), 0);
  speak(p, s);
  std::vector<int16_t> before(s.history, s.history + 250);
  const uint32_t pos = NBPLC_FindMatch(&p, &s, s.history + 250 - 40, 250 - 40 - 29 - 30 - 1);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(s.history[220 + i], before[40 + pos + i]) << i;
  for (uint32_t i = 0; i < 29; ++i) EXPECT_EQ(s.xfade[i], before[40 + pos + 30 + i]);
  EXPECT_EQ(s.lostCount, 1);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  EXPECT_EQ(s.gain, 0x7fff);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  EXPECT_EQ(s.gain, 0x7fff - 30 * 98);
  for (int i = 0; i < 20; ++i) NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  EXPECT_EQ(s.gain, 0);  // 335 samples take 32767 to 0
  EXPECT_EQ(s.lostCount, 24);
}

// The first good chunk after a loss fades in from the continuation with weights
// 1092, 2184, ...; the rest of it is as received.
TEST(Nbplc, FirstGoodChunkFadesIn) {
  NBPLC_Params p = defaults();
  NBPLC_State s{};
  ASSERT_EQ(NBPLC_Init(&p, &s), 0);
  speak(p, s);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  const std::vector<int16_t> xf(s.xfade, s.xfade + 29);
  std::vector<int16_t> in(30, 1000);
  NBPLC_ProcessChunk(&p, &s, in.data(), 30, 0);
  for (uint32_t i = 0; i < 29; ++i) {
    const int32_t w = 1092 * static_cast<int32_t>(i + 1);
    EXPECT_EQ(s.history[220 + i], static_cast<int16_t>(xf[i] + ((w * (1000 - xf[i])) >> 15))) << i;
  }
  EXPECT_EQ(s.history[249], 1000);
  EXPECT_EQ(s.lostCount, 0);
  EXPECT_EQ(s.xfadeRemaining, 0);
}

TEST(Nbplc, MatchSearchTakesTheEarliestBestAndAnEmptyRangeGivesXPlusOne) {
  NBPLC_Params p = defaults();
  p.M = 4;
  NBPLC_State s{};
  ASSERT_EQ(NBPLC_Init(&p, &s), 0);
  const int16_t t[4] = {100, 200, 300, 400};
  for (uint32_t at : {40u, 80u})
    for (uint32_t k = 0; k < 4; ++k) s.history[at + k] = t[k];
  EXPECT_EQ(NBPLC_FindMatch(&p, &s, t, 120), 40u);
  EXPECT_EQ(NBPLC_FindMatch(&p, &s, t, 29), 30u);
  // Every candidate equal: the first.
  NBPLC_State flat{};
  ASSERT_EQ(NBPLC_Init(&p, &flat), 0);
  EXPECT_EQ(NBPLC_FindMatch(&p, &flat, t, 120), 30u);
}

// After the lost limit the history stands still.
TEST(Nbplc, HistoryStandsStillAfterTheLostLimit) {
  NBPLC_Params p = defaults();
  p.lostLimit = 2;
  NBPLC_State s{};
  ASSERT_EQ(NBPLC_Init(&p, &s), 0);
  std::vector<int16_t> frame = tone(0, 30);
  for (int i = 0; i < 9; ++i) NBPLC_ProcessChunk(&p, &s, frame.data(), 30, 0);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  const std::vector<int16_t> held(s.history, s.history + 250);
  NBPLC_ProcessChunk(&p, &s, nullptr, 30, 1);
  EXPECT_EQ(std::vector<int16_t>(s.history, s.history + 250), held);
  EXPECT_EQ(s.lostCount, 2);
}

}  // namespace
