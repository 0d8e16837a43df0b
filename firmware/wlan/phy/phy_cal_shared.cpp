// The calibration helpers the channel programming and the waveform engine call:
// the calibration band and sub-band from the programmed frequency, the
// calibration reset, the TX control hold, the fixed TX gain, the calibration tone
// and its waveform memory, the chip fix-up and the I/Q inversion bits. Also the
// per-band calibration cache and the state of later parts that the PHY start clears.
#include "hal_context.h"
#include "hal_phy.h"
#include "wlan_pal.h"

namespace {

// Gives the calibration code its band numbers, derived from the frequency in the AGC register, and
// short register sequences for gain, tone and waveform. Nothing caches the band, so each query
// follows the latest tuning. phyCal_HoldTxCtrl and phyCal_ReleaseTxCtrl form a pair that shares
// the two variables here.
bool g_tx_held;
uint32_t g_tx_saved;

uint32_t channel_freq() { return agcRead(RWLAN_AGC_CHANNEL_FREQ_REG) & 0x1fff; }
bool tx_ctrl_bits_set() {
  return (phyRegRead(0xfb016400) & (1u << 6)) != 0 && (phyRegRead(0xfb016404) & (1u << 9)) != 0;
}
// Limits to the signed 10-bit range of a waveform sample.
int32_t clamp10(int32_t v) { return v < -512 ? -512 : v > 511 ? 511 : v; }

}  // namespace

// Rows are raw bytes addressed through phy_cal offsets. phyCal_GetBand yields 0 to 3, so row 4 is
// reached only by loops over the table.
uint8_t calTable[PHY_CAL_BANDS][PHY_CAL_ENTRY_BYTES];
tPhyTxPwrOverride phyTxPwrOverride;
uint32_t pttChannelCache, pttDpdState, dpdRunning;

uint32_t phyCal_GetBand(void) {
  const uint32_t f = channel_freq();
  // Upper limits are exclusive: 5500 MHz is already band 2 and 5730 MHz band 3, while 6000 MHz and
  // above fall back to 0.
  if (f < 5000 || f >= 6000) return 0;
  if (f < 5500) return 1;
  if (f < 5730) return 2;
  return 3;
}

uint32_t phyCal_GetXpaFlag(void) { return phyCal_GetBand() ? phyRfConfig.extPA5G : phyRfConfig.extPA2G; }
uint32_t phyCal_GetScpcEnable(void) { return phyCal_GetBand() ? phyRfConfig.scpcUser5G : phyRfConfig.scpcUser2G; }

uint32_t phyCal_GetSubBand(void) {
  const uint32_t f = channel_freq();
  if (f < 5000) return 0;
  if (f < 5260) return 1;
  if (f < 5500) return 2;
  if (f < 5660) return 3;
  if (f < 5765) return 4;
  return f < 6000 ? 5 : 0;
}

uint32_t phyCal_SetResetReg(void) {
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 1);
  return 0;
}

uint32_t phyCal_PulseResetReg(void) {
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 1);
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 0);
  return 0;
}

void phyCal_HoldTxCtrl(void) {
  // Unless both control bits are set nothing is saved. Holds do not nest, as a second one would
  // save the cleared register.
  if (!tx_ctrl_bits_set()) return;
  g_tx_saved = phyRegRead(0xfb015008);
  phyRegWrite(0xfb015008, 0);
  palSleepUsNoYield(1);
  g_tx_held = true;
}

void phyCal_ReleaseTxCtrl(void) {
  if (g_tx_held && tx_ctrl_bits_set()) phyRegWrite(0xfb015008, g_tx_saved);
  // Dropped even when nothing was written back, so a stale value cannot be restored later.
  g_tx_held = false;
}

void phyCal_SetTxGain(uint32_t gainIdx, int32_t power) {
  const uint32_t saved = phyRegRead(0xfb013008);
  phyRegWrite(0xfb013008, saved | 0xa2);
  // The index sits above a 6-bit power part: index 5 and power -3 give 320 | 36 = 356. Power must
  // stay within -39 to 24, or it spills into the index bits.
  const uint32_t field = (gainIdx << 6 | static_cast<uint8_t>(static_cast<int8_t>(39 + power))) & 0x7ff;
  phyRegField(0xfb010000, 10, 0, field);
  phyRegField(0xfb010004, 10, 0, field);
  phyRegWrite(0xfb010014, 1);
  palSleepUsNoYield(5);
  phyRegWrite(0xfb013008, saved);
}

void phyCal_ToneOn(void) {
  phyRegRmw(0xfb001400, 0, 1u << 15);
  phyRegWrite(0xfb015008, 0);
  phyRegRmw(0xfb015000, 1u << 7, 0x44);
}

void phyCal_ToneOff(void) {
  auto first = [] {
    phyRegRmw(0xfb015000, 1u << 6, 0x84);
    phyRegRmw(0xfb015000, 0xc4, 0);
    phyRegWrite(0xfb015008, 0xffff);
  };
  first();
  // Repeats the steps of phyCal_ToneOn with the masks for 0xfb001400 swapped, which reverses its
  // bit 15 change. 0xfb015008 ends at 0xffff, not at its value before the tone.
  phyRegRmw(0xfb001400, 1u << 15, 0);
  phyRegWrite(0xfb015008, 0);
  phyRegRmw(0xfb015000, 1u << 7, 0x44);
  first();
}

void phyCal_LoadWaveform256(const uint32_t* table, uint32_t n) {
  const uint32_t saved = phyRegRead(0xfb000400);
  phyRegWrite(0xfb000400, 0);
  for (uint32_t k = 0; k < n; ++k) {
    // The table holds n I/Q pairs. Halving truncates toward zero before the clamp: -3 becomes -1,
    // written as 0x3ff, and 1200 becomes 600, then 511.
    const int32_t i = static_cast<int32_t>(table[2 * k]) / 2, q = static_cast<int32_t>(table[2 * k + 1]) / 2;
    phyRegWrite(0xfb001800 + 8 * k, static_cast<uint32_t>(clamp10(i)) & 0x3ff);
    phyRegWrite(0xfb001800 + 8 * k + 4, static_cast<uint32_t>(clamp10(q)) & 0x3ff);
  }
  phyRegWrite(0xfb000400, saved);
  phyRegRmw(0xfb001420, 0, 1u << 13);
}

void phyCal_ApplyChipFixup(void) {
  const uint32_t v = halPhy_GetChipVersion();
  if (v >= 0x20000000 && v <= 0x20060000) phyRegWrite(0xfb014024, 0x214);
}

void phyCal_SetBit14(void) {
  if (phyRfConfig.invert_I_or_Q != 1) return;
  phyRegRmw(0xfb018470, 0, 1);
  agcRmw(RWLAN_AGC_RC10_REG, 0, 1u << 14);
}

void phyCal_Set5gReg(void) {
  // Depends on the tuned band, so it has an effect only after a 5 GHz channel is programmed, and
  // only for driver type 1.
  if (phyRfConfig.set5gRegEnable == 1 && phyCal_GetBand() != 0 && halGetMacContext()->gDriverType == 1)
    phyRegWrite(0xfb0006a4, 0x5c0);
}
