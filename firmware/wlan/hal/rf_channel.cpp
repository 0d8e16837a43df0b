// The RF channel table and its lookups; every scan runs from row 0 upward and
// the first match wins.
#include "rf_channel.h"

namespace {

constexpr rfChannelEntry row(uint16_t f, uint16_t c, uint32_t b) { return {f, c, b}; }

}  // namespace

const rfChannelEntry rfChannelTable[RF_CHANNEL_ROWS] = {
    // 20 MHz channels.
    row(2412, 1, 0), row(2417, 2, 0), row(2422, 3, 0), row(2427, 4, 0), row(2432, 5, 0), row(2437, 6, 0),
    row(2442, 7, 0), row(2447, 8, 0), row(2452, 9, 0), row(2457, 10, 0), row(2462, 11, 0), row(2467, 12, 0),
    row(2472, 13, 0), row(2484, 14, 0),
    row(4920, 240, 4), row(4940, 244, 4), row(4960, 248, 4), row(4980, 252, 4),
    row(5040, 208, 4), row(5060, 212, 4), row(5080, 216, 4),
    row(5180, 36, 1), row(5200, 40, 1), row(5220, 44, 1), row(5240, 48, 1), row(5260, 52, 1), row(5280, 56, 1),
    row(5300, 60, 1), row(5320, 64, 1),
    row(5500, 100, 2), row(5520, 104, 2), row(5540, 108, 2), row(5560, 112, 2), row(5580, 116, 2),
    row(5600, 120, 2), row(5620, 124, 2), row(5640, 128, 2), row(5660, 132, 2), row(5680, 136, 2),
    row(5700, 140, 2), row(5720, 144, 2),
    row(5745, 149, 3), row(5765, 153, 3), row(5785, 157, 3), row(5805, 161, 3), row(5825, 165, 3),
    // Centres of bonded channels.
    row(2422, 3, 0), row(2427, 4, 0), row(2432, 5, 0), row(2437, 6, 0), row(2442, 7, 0), row(2447, 8, 0),
    row(2452, 9, 0), row(2457, 10, 0), row(2462, 11, 0),
    row(4930, 242, 4), row(4950, 246, 4), row(4970, 250, 4),
    row(5050, 210, 4), row(5070, 214, 4),
    row(5190, 38, 1), row(5210, 42, 1), row(5230, 46, 1), row(5250, 50, 1), row(5270, 54, 1), row(5290, 58, 1),
    row(5310, 62, 1),
    row(5510, 102, 2), row(5530, 106, 2), row(5550, 110, 2), row(5570, 114, 2), row(5590, 118, 2),
    row(5610, 122, 2), row(5630, 126, 2), row(5650, 130, 2), row(5670, 134, 2), row(5690, 138, 2),
    row(5710, 142, 2),
    row(5755, 151, 3), row(5775, 155, 3), row(5795, 159, 3), row(5815, 163, 3),
};

uint32_t rfGetChannelNumber(uint32_t index) {
  return index < RF_CHANNEL_ROWS ? rfChannelTable[index].channelNum & 0xFFu : 0;
}

uint32_t rfGetChannelFreqByIdx(uint32_t index) { return index < RF_CHANNEL_ROWS ? rfChannelTable[index].targetFreq : 0; }

uint32_t rfGetChannelSubBand(uint32_t index) { return index < RF_CHANNEL_ROWS ? rfChannelTable[index].band : 0x7FFFFFFF; }

uint32_t rfGetFreqByChannelNumber(uint32_t channel) {
  for (const rfChannelEntry& e : rfChannelTable)
    if (e.channelNum == channel) return e.targetFreq;
  return 0;
}

uint32_t rfGetChannelNumberByFreq(uint32_t freq) {
  for (const rfChannelEntry& e : rfChannelTable)
    if (e.targetFreq == freq) return e.channelNum;
  return 0;
}

uint32_t rfGetChannelIdx(uint32_t freq, uint32_t bonded) {
  uint32_t first = bonded ? RF_FIRST_BONDED_ROW : 0, end = bonded ? RF_CHANNEL_ROWS : RF_FIRST_BONDED_ROW;
  for (uint32_t i = first; i < end; ++i)
    if (rfChannelTable[i].targetFreq == freq) return i;
  return INVALID_RF_CHANNEL;
}

uint32_t rfGetChannelIdxByFreq(uint32_t freq) { return rfGetChannelIdx(freq, 0); }

uint32_t rfIsValidBondedChannel(uint32_t channel, uint32_t cb) {
  if (channel >= 1 && channel <= 4 && cb == 3) return 0;
  if (channel >= 8 && channel <= 13 && cb == 1) return 0;
  if (channel == 36 && (cb == 3 || cb == 6 || cb == 9 || cb == 10)) return 0;
  if (channel == 40 && cb == 10) return 0;
  if (channel == 161 && cb == 7) return 0;
  if (channel == 165 && (cb == 1 || cb == 4 || cb == 7 || cb == 8)) return 0;
  return 1;
}

uint32_t rfGetChannelIndex(uint8_t channel, uint32_t cb) {
  if (!rfIsValidBondedChannel(channel, cb)) return INVALID_RF_CHANNEL;
  if (cb == 0 || cb == 5) {
    for (uint32_t i = 0; i < RF_FIRST_BONDED_ROW; ++i)
      if (rfChannelTable[i].channelNum == channel) return i;
    return INVALID_RF_CHANNEL;
  }
  uint8_t centre = channel;
  switch (cb) {
    case 1: case 4: case 8: centre = static_cast<uint8_t>(channel + 2); break;
    case 3: case 6: case 9:
      if (channel < 3) return INVALID_RF_CHANNEL;
      centre = static_cast<uint8_t>(channel - 2);
      break;
    case 7: centre = static_cast<uint8_t>(channel + 6); break;
    case 10: centre = static_cast<uint8_t>(channel - 6); break;
    default: break;
  }
  for (uint32_t i = RF_FIRST_BONDED_ROW; i < RF_CHANNEL_ROWS; ++i)
    if (rfChannelTable[i].channelNum == centre) return i;
  return INVALID_RF_CHANNEL;
}

uint16_t rfGetPrimaryChannel(uint32_t index, uint32_t cb) {
  uint16_t c = static_cast<uint16_t>(rfGetChannelNumber(index));
  switch (cb) {
    case 1: case 4: case 8: return static_cast<uint16_t>(c - 2);
    case 3: case 6: case 9: return static_cast<uint16_t>(c + 2);
    case 7: return static_cast<uint16_t>(c - 6);
    case 10: return static_cast<uint16_t>(c + 6);
    default: return c;
  }
}
