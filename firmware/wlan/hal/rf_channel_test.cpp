// The RF channel table's lookups over 20 MHz rows, bonded rows and the sentinel.
#include <gtest/gtest.h>

#include <vector>

#include "rf_channel.h"

namespace {

TEST(RfChannel, IndexLookupsOverBothRunsAndTheSentinel) {
  struct Case {
    uint8_t channel;
    uint32_t cb, index;
  } cases[] = {{6, 0, 5},    {6, 1, 51},    {36, 7, 61},    {36, 3, INVALID_RF_CHANNEL}, {9, 1, INVALID_RF_CHANNEL},
               {5, 1, 50},   {2, 6, INVALID_RF_CHANNEL},    {14, 0, 13},  {14, 1, INVALID_RF_CHANNEL},
               {36, 2, INVALID_RF_CHANNEL}, {38, 2, 60},    {165, 0, 45}, {165, 4, INVALID_RF_CHANNEL},
               {161, 1, 81}, {240, 5, 14}};
  for (const Case& c : cases) EXPECT_EQ(rfGetChannelIndex(c.channel, c.cb), c.index) << +c.channel << "/" << c.cb;
  EXPECT_EQ(rfGetChannelSubBand(82), 0x7FFFFFFFu);
  EXPECT_EQ(rfGetChannelSubBand(14), 4u);
  EXPECT_EQ(rfGetChannelIdx(5190, 1), 60u);
  EXPECT_EQ(rfGetChannelIdx(5190, 0), INVALID_RF_CHANNEL);
  EXPECT_EQ(rfGetFreqByChannelNumber(7), 2442u);
  EXPECT_EQ(rfGetChannelNumberByFreq(2484), 14u);
  EXPECT_EQ(rfGetChannelNumberByFreq(2400), 0u);
  EXPECT_EQ(rfGetPrimaryChannel(61, 10), 48u);
  // Past the table, the sentinel included: 0, never a read beyond the last row.
  for (uint32_t i : {82u, 83u, INVALID_RF_CHANNEL}) {
    EXPECT_EQ(rfGetChannelNumber(i), 0u) << i;
    EXPECT_EQ(rfGetChannelFreqByIdx(i), 0u) << i;
  }
  // Frequencies rise within every run; bands match the rows' groups.
  EXPECT_EQ(rfGetChannelFreqByIdx(45), 5825u);
  EXPECT_EQ(rfGetChannelFreqByIdx(81), 5815u);
  EXPECT_EQ(rfChannelTable[28].channelNum, 64u);
  EXPECT_EQ(rfChannelTable[40].channelNum, 144u);
  EXPECT_EQ(rfChannelTable[77].channelNum, 142u);
}

// An independent model of the table, run by run: first channel, channel step, rows,
// first MHz, MHz step, sub-band.
struct Run {
  uint32_t channel, channelStep, rows, mhz, mhzStep, band;
};
constexpr Run kRuns[] = {
    {1, 1, 13, 2412, 5, 0},    {14, 0, 1, 2484, 0, 0},     {240, 4, 4, 4920, 20, 4}, {208, 4, 3, 5040, 20, 4},
    {36, 4, 8, 5180, 20, 1},   {100, 4, 12, 5500, 20, 2},  {149, 4, 5, 5745, 20, 3}, {3, 1, 9, 2422, 5, 0},
    {242, 4, 3, 4930, 20, 4},  {210, 4, 2, 5050, 20, 4},   {38, 4, 7, 5190, 20, 1},  {102, 4, 11, 5510, 20, 2},
    {151, 4, 4, 5755, 20, 3},
};

std::vector<rfChannelEntry> model_table() {
  std::vector<rfChannelEntry> rows;
  for (const Run& r : kRuns)
    for (uint32_t i = 0; i < r.rows; ++i)
      rows.push_back({static_cast<uint16_t>(r.mhz + i * r.mhzStep), static_cast<uint16_t>(r.channel + i * r.channelStep),
                      r.band});
  return rows;
}

// The first row of [first, end) of the model whose channel is `channel`.
uint32_t model_find(const std::vector<rfChannelEntry>& t, uint32_t first, uint32_t end, uint32_t channel) {
  for (uint32_t i = first; i < end; ++i)
    if (t[i].channelNum == channel) return i;
  return INVALID_RF_CHANNEL;
}

bool model_invalid(uint32_t ch, uint32_t cb) {
  return (ch >= 1 && ch <= 4 && cb == 3) || (ch >= 8 && ch <= 13 && cb == 1) ||
         (ch == 36 && (cb == 3 || cb == 6 || cb == 9 || cb == 10)) || (ch == 40 && cb == 10) ||
         (ch == 161 && cb == 7) || (ch == 165 && (cb == 1 || cb == 4 || cb == 7 || cb == 8));
}

// The centre channel's offset from the primary for a bonding state.
int model_offset(uint32_t cb) {
  switch (cb) {
    case 1: case 4: case 8: return 2;
    case 3: case 6: case 9: return -2;
    case 7: return 6;
    case 10: return -6;
    default: return 0;
  }
}

TEST(RfChannel, EveryRowAndLookupAgainstTheRuns) {
  const std::vector<rfChannelEntry> t = model_table();
  ASSERT_EQ(t.size(), RF_CHANNEL_ROWS);
  for (uint32_t i = 0; i < RF_CHANNEL_ROWS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rfChannelTable[i].targetFreq, t[i].targetFreq);
    EXPECT_EQ(rfChannelTable[i].channelNum, t[i].channelNum);
    EXPECT_EQ(rfChannelTable[i].band, t[i].band);
    EXPECT_EQ(rfGetChannelNumber(i), t[i].channelNum);
    EXPECT_EQ(rfGetChannelFreqByIdx(i), t[i].targetFreq);
    EXPECT_EQ(rfGetChannelSubBand(i), t[i].band);
    // Frequencies and channels are unique within each half: each row finds itself.
    const bool bonded = i >= RF_FIRST_BONDED_ROW;
    EXPECT_EQ(rfGetChannelIdx(t[i].targetFreq, bonded), i);
    EXPECT_EQ(rfGetChannelIdx(t[i].targetFreq, bonded ? 7 : 0), i);
    if (!bonded) {
      EXPECT_EQ(rfGetChannelIdxByFreq(t[i].targetFreq), i);
    }
    // The first row of all 82 wins: a 20 MHz row before its bonded twin.
    const uint32_t first = model_find(t, 0, RF_CHANNEL_ROWS, t[i].channelNum);
    EXPECT_EQ(rfGetFreqByChannelNumber(t[i].channelNum), t[first].targetFreq);
    EXPECT_EQ(rfGetChannelNumberByFreq(t[i].targetFreq), t[first].channelNum);
  }
  for (uint32_t freq : {0u, 2407u, 2411u, 2413u, 2485u, 5000u, 5830u, 65535u}) {
    EXPECT_EQ(rfGetChannelNumberByFreq(freq), 0u) << freq;
    EXPECT_EQ(rfGetChannelIdx(freq, 0), INVALID_RF_CHANNEL) << freq;
    EXPECT_EQ(rfGetChannelIdx(freq, 1), INVALID_RF_CHANNEL) << freq;
  }
  for (uint32_t channel : {0u, 15u, 35u, 37u, 65u, 99u, 145u, 148u, 166u, 255u, 256u + 6u})
    EXPECT_EQ(rfGetFreqByChannelNumber(channel), 0u) << channel;
}

// Every channel number with every bonding state 0-12: the validity rule, the centre
// row, and the primary channel read back from that row.
TEST(RfChannel, EveryChannelAndBondingState) {
  const std::vector<rfChannelEntry> t = model_table();
  for (uint32_t ch = 0; ch < 256; ++ch)
    for (uint32_t cb = 0; cb <= 12; ++cb) {
      SCOPED_TRACE(ch * 100 + cb);
      EXPECT_EQ(rfIsValidBondedChannel(ch, cb), model_invalid(ch, cb) ? 0u : 1u);
      uint32_t want = INVALID_RF_CHANNEL;
      if (!model_invalid(ch, cb)) {
        if (cb == 0 || cb == 5)
          want = model_find(t, 0, RF_FIRST_BONDED_ROW, ch);
        else if (!(cb == 3 || cb == 6 || cb == 9) || ch >= 3)
          want = model_find(t, RF_FIRST_BONDED_ROW, RF_CHANNEL_ROWS, (ch + model_offset(cb)) & 0xff);
      }
      const uint32_t got = rfGetChannelIndex(static_cast<uint8_t>(ch), cb);
      EXPECT_EQ(got, want);
      if (got < RF_CHANNEL_ROWS && cb != 0 && cb != 5) {
        // The centre less the offset, modulo 2^16: the primary unless the 8-bit centre wrapped.
        EXPECT_EQ(rfGetPrimaryChannel(got, cb), static_cast<uint16_t>(t[got].channelNum - model_offset(cb)));
      }
    }
  // Undoing the offset of a state runs modulo 2^16 and needs no valid pairing.
  EXPECT_EQ(rfGetPrimaryChannel(0, 1), 0xffffu);
  EXPECT_EQ(rfGetPrimaryChannel(0, 7), 0xfffbu);
  EXPECT_EQ(rfGetPrimaryChannel(21, 5), 36u);
  EXPECT_EQ(rfGetPrimaryChannel(21, 11), 36u);
  EXPECT_EQ(rfGetPrimaryChannel(82, 3), 2u);
}

}  // namespace
