// The RF channel table's lookups over 20 MHz rows, bonded rows and the sentinel.
#include <gtest/gtest.h>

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

}  // namespace
