// The RF channel table: 82 rows {centre frequency, channel number, sub-band},
// 20 MHz channels first, then the centres of bonded channels, and the
// conversions between channel numbers, bonding states, frequencies and rows.
#pragma once

#include <cstdint>

struct rfChannelEntry {
  uint16_t targetFreq;
  uint16_t channelNum;
  uint32_t band;  // 0 2.4 GHz, 1 5 GHz low, 2 middle, 3 high, 4 4.9/5.0 GHz Japan
};
constexpr uint32_t RF_CHANNEL_ROWS = 82;
constexpr uint32_t RF_FIRST_BONDED_ROW = 46;
constexpr uint32_t INVALID_RF_CHANNEL = 0xBAD;
extern const rfChannelEntry rfChannelTable[RF_CHANNEL_ROWS];

// An index of 82 or more (INVALID_RF_CHANNEL included) reads as 0.
uint32_t rfGetChannelNumber(uint32_t index);
uint32_t rfGetChannelFreqByIdx(uint32_t index);
uint32_t rfGetChannelSubBand(uint32_t index);
uint32_t rfGetFreqByChannelNumber(uint32_t channel);
uint32_t rfGetChannelNumberByFreq(uint32_t freq);
uint32_t rfGetChannelIdx(uint32_t freq, uint32_t bonded);
// The 20 MHz channel-table index of a frequency (the off-channel requests' channel).
uint32_t rfGetChannelIdxByFreq(uint32_t freq);
uint32_t rfGetChannelIndex(uint8_t channel, uint32_t cbState);
uint32_t rfIsValidBondedChannel(uint32_t channel, uint32_t cbState);
// The primary 20 MHz channel of a centre-channel row under a bonding state.
uint16_t rfGetPrimaryChannel(uint32_t index, uint32_t cbState);
