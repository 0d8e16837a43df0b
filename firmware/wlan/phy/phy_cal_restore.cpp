// Puts the calibration results kept in `calTable` back into the hardware (TX LO,
// TX IQ, housekeeping IQ, RX IQ rows, HDET values) and keeps the per-band TX gain
// codes and the TPC gain-table slots of the same module.
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_clpc.h"
#include "rf_channel.h"
#include "selvarn_ctrl.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

// Moves results between `calTable` and the hardware, mostly for the band the chip is on at the
// time of the call. Restores read the entry of the current band and write registers or call the
// matching setter; saves go the other way. The 2.4 GHz HDET values are an exception, kept per
// channel in band 0's entry. Because band and frequency are read on each call, the channel must be
// set before a restore. TX gain codes, TPC table slots, the bias trim and the channel
// re-application complete the module.
constexpr const char* kLogSource = "phyCalRestore";
constexpr uint32_t kRxIqRows = 0xfb009000, kTxIqTable = 0xfb018800;
constexpr uint32_t kTpcSlots = 6, kTpcWords = 32;

// One slot holds 32 words from each of two register tables. Slots start at zero, so restoring one
// that was never saved writes zeros.
uint32_t g_tpc_a[kTpcSlots][kTpcWords], g_tpc_b[kTpcSlots][kTpcWords];

int16_t s16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// The pointer belongs to the band current at this call; after a band change it has to be fetched
// again.
uint8_t* entry() { return calTable[phyCal_GetBand()]; }
uint32_t freq() { return agcRead(RWLAN_AGC_CHANNEL_FREQ_REG) & 0x1fff; }

void write_hdet(uint32_t dco, uint32_t setting, uint32_t a, uint32_t b) {
  phyRegField(0xfb01004c, 10, 0, dco & 0x7ff);
  phyRegRmw(0xfb000e44, 0, 1u << 15);
  phyRegField(0xfb000e44, 12, 12, a & 1);
  phyRegField(0xfb000e44, 13, 13, b & 1);
  phyRegField(0xfb000e44, 11, 5, setting & 0x7f);
}

// Writes the same 8-word image into each of the 40 rows, or zeros when the image is null. Bit 0 of
// 0xfb008048 is held set around the writes, with a 20 us wait before the first one.
void rx_rows(const uint8_t* image) {
  phyRegRmw(0xfb008048, 0, 1);
  palSleepUsNoYield(20);
  for (uint32_t row = 0; row < 40; ++row)
    for (uint32_t w = 0; w < 8; ++w) phyRegWrite(kRxIqRows + 32 * row + 4 * w, image ? u32(image + 4 * w) : 0);
  phyRegRmw(0xfb008048, 1, 0);
}

}  // namespace

uint32_t phyDpdGainCodes[4];

void updateTxLoCorrectFromCacheToHw(void) {
  // The second correction set is used only when no NV was downloaded at cold boot and the external
  // PA is on; in every other case the first set applies.
  const bool noNv = !gNvDownloadedAtColdBoot, xpa = phyCal_GetXpaFlag() != 0;
  const uint8_t* e = entry();
  for (uint32_t k = 0; k < phy_cal::kTxLoEntries; ++k) {
    const uint8_t* p = e + phy_cal::kTxLo + 2 * k;
    if (noNv && xpa) {
      p = e + phy_cal::kTxLoXpa + 2 * k;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "%s: %d: LO_DEBUG: NoCBNV&&xPA(1) %d: %d, %d\n", "updateTxLoCorrectFromCacheToHw",
               __LINE__, k, p[0], p[1]);
    } else {
      WLAN_LOG(WLAN_MODULE_HAL, 4, "%s: %d: LO_DEBUG: CBNV||xPA(0) %d: %d, %d\n", "updateTxLoCorrectFromCacheToHw",
               __LINE__, k, p[0], p[1]);
    }
    phyTxLoSetCorrection(k, p[0], p[1]);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "%s: %d: LO_DEBUG: Final %d: %d, %d\n", "updateTxLoCorrectFromCacheToHw", __LINE__, k,
             p[0], p[1]);
  }
}

void phyTxIqRestoreFromCache(void) {
  // Clears the 192 table words first, so nothing from the previous band remains where the setter
  // does not write.
  for (uint32_t w = 0; w < 24 * 8; ++w) phyRegWrite(kTxIqTable + 4 * w, 0);
  const uint8_t* e = entry();
  for (uint32_t g = 0; g < phy_cal::kTxIqEntries; ++g) {
    const uint8_t* p = e + phy_cal::kTxIq + phy_cal::kTxIqBytes * g;
    int32_t c[10];
    // The setter takes one array of ten: a taps in 0..4, b taps in 5..9.
    for (uint32_t k = 0; k < 5; ++k) c[k] = s16(p + phy_cal::kTxIqA + 2 * k), c[5 + k] = s16(p + phy_cal::kTxIqB + 2 * k);
    phyTxIqSetCorrection(g, c, 0);
  }
}

void phyTxIqCopyToAllBands(void) {
  // Refreshes the current band's entry from the hardware before it serves as the source for the
  // others.
  phyTxIqSaveToCache();
  const uint8_t* from = entry() + phy_cal::kTxIq;
  for (auto& e : calTable)
    if (e + phy_cal::kTxIq != from) std::memmove(e + phy_cal::kTxIq, from, phy_cal::kTxIqEntries * phy_cal::kTxIqBytes);
}

void phyHkIqRestoreFromCache(void) {
  const uint8_t* e = entry();
  // The housekeeping filter has 3 taps per side, while the array has room for 5, so positions 3,
  // 4, 8 and 9 stay zero.
  int32_t c[10] = {};
  for (uint32_t k = 0; k < 3; ++k) c[k] = s16(e + phy_cal::kHkIqA + 2 * k), c[5 + k] = s16(e + phy_cal::kHkIqB + 2 * k);
  phyHkIqSet(c);
}

// Takes the taps from `phyHkIqGet` rather than from the cache and stores them for bands 0 and 1.
void phyHkIqCopyToBands(void) {
  int32_t c[10];
  phyHkIqGet(c);
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t k = 0; k < 3; ++k) {
      const int16_t a = static_cast<int16_t>(c[k]), q = static_cast<int16_t>(c[5 + k]);
      std::memcpy(calTable[b] + phy_cal::kHkIqA + 2 * k, &a, 2);
      std::memcpy(calTable[b] + phy_cal::kHkIqB + 2 * k, &q, 2);
    }
}

void phyRxIqClearRows(void) { rx_rows(nullptr); }
void phyRxIqRestoreRowsFromImage(void) { rx_rows(entry() + phy_cal::kRxIqImage); }

// The current band's cached power table (128 values, the low byte of each) into the
// power lookup.
void phyPowerTableRestore(void) {
  const uint8_t* e = entry() + phy_cal::kPowerTable;
  uint8_t bytes[128];
  // Each cached value takes two bytes with the low one first, so the even offsets give the low
  // bytes.
  for (uint32_t i = 0; i < 128; ++i) bytes[i] = e[2 * i];
  clpc_cal_load_plut(bytes);
}

void phyHdetFrontEndRestore(void) {
  // The value depends on chip version and RF variant, not on what the cache held; cache and
  // registers both receive it.
  const uint32_t v = rfGetChipVersion() == 13 && phyRfConfig.rfDovaULTvariant ? 15 : 29;
  uint8_t* e = entry();
  put32(e + phy_cal::kHdetFrontEnd0, v);
  put32(e + phy_cal::kHdetFrontEnd1, v);
  phyRegWrite(0xfb01847c, v);
  phyRegWrite(0xfb018484, v);
}

void phyHdetFrontEndSave(void) {
  uint8_t* e = entry();
  put32(e + phy_cal::kHdetFrontEnd0, phyRegRead(0xfb01847c));
  put32(e + phy_cal::kHdetFrontEnd1, phyRegRead(0xfb018484));
  const uint32_t v = rfGetChipVersion() == 13 && phyRfConfig.rfDovaULTvariant ? 15 : 29;
  put32(e + phy_cal::kHdetFrontEnd0, v);
  put32(e + phy_cal::kHdetFrontEnd1, v);
}

// Channel number from the frequency in MHz: 2412 gives 1, 2437 gives 6, 2472 gives 13, and 2484 or
// above gives 14. Up to 2407 the result is 0.
uint32_t phyCal_GetChannelIndex24(void) {
  const uint32_t f = freq();
  const uint32_t ch = f >= 2484 ? 14 : f > 2407 ? (f - 2407) / 5 : 0;
  return ch;
}

void updateHdetValue24FromCacheToHw(void) {
  const uint32_t f = freq();
  uint32_t ch = f == 2484 ? 14 : f > 2407 ? (f - 2407) / 5 : 0;
  // The cache has 15 slots, 0 to 14, so a larger result from the division is held at the last one.
  ch = ch > 14 ? 14 : ch;
  const uint8_t* e = calTable[0];
  const uint32_t dco = u32(e + phy_cal::kHdetDco24 + 4 * ch);
  // Each channel's settings take 12 bytes: the setting, then bit A and bit B, one u32 each.
  const uint8_t* t = e + phy_cal::kHdet24Settings + 12 * ch;
  write_hdet(dco, u32(t), u32(t + 4), u32(t + 8));
  WLAN_LOG(WLAN_MODULE_HAL, 4, "updateHdetValue24FromCacheToHw   ==>ch = %d = %d,(%d, %d, %d)", ch, dco, u32(t),
           u32(t + 4), u32(t + 8));
}

void updateHdetValueFromCacheToHw(void) {
  const uint32_t band = phyCal_GetBand();
  // With the 2.4 GHz option on, band 0 uses per-channel values. `phyHdetDcoSave` makes the same
  // choice, and the two must agree or a saved offset would not be found again.
  if (band == 0 && phyRfConfig.hdetcal2GEnable) {
    updateHdetValue24FromCacheToHw();
    return;
  }
  const uint8_t* e = calTable[band];
  const uint32_t dco = u32(e + phy_cal::kHdetDco), s = u32(e + phy_cal::kHdetSetting);
  const uint32_t a = u32(e + phy_cal::kHdetBitA), b = u32(e + phy_cal::kHdetBitB);
  write_hdet(dco, s, a, b);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "updateHdetValueFromCacheToHw   ==>band = %d = %d,(%d, %d, %d)", band, dco, s, a, b);
}

void phyHdetDcoSave(void) {
  // The offset is the low 11 bits, the same field that `write_hdet` fills.
  const uint32_t dco = phyRegRead(0xfb01004c) & 0x7ff, band = phyCal_GetBand();
  if (band == 0 && phyRfConfig.hdetcal2GEnable) {
    const uint32_t ch = phyCal_GetChannelIndex24();
    put32(calTable[0] + phy_cal::kHdetDco24 + 4 * (ch > 14 ? 14 : ch), dco);
  } else {
    put32(calTable[band] + phy_cal::kHdetDco, dco);
  }
}

// A nonzero custom gain from the configuration overrides the computed code. Otherwise the hot
// state is considered before the fuse option, so at 2.4 GHz a hot chip gets 15 even with the fuse
// option on.
uint32_t phyCal_GetTxGainCode(void) {
  const tPhyRfConfig& rf = phyRfConfig;
  const bool hot = phyTempState.hotEnable != 0, tfuse = rf.tempCmpTFuseEnable != 0;
  if (phyCal_GetBand() == 0) {
    const uint32_t code = hot ? 15 : tfuse ? 7 : 15;
    return rf.xcustom_rf_gain_2_4G ? rf.xcustom_rf_gain_2_4G : code;
  }
  // Above 5845 MHz the code is 10 whatever the temperature state; below that, 15 when hot, 10 with
  // the fuse option and 12 without.
  const uint32_t code = freq() > 5845 ? 10 : hot ? 15 : tfuse ? 10 : 12;
  return rf.xcustom_rf_gain_5G ? rf.xcustom_rf_gain_5G : code;
}

// The code is computed for the current band but stored for a whole group: slot 0 for 2.4 GHz,
// slots 1 to 3 together otherwise. Both groups are filled only after a call on each side.
void phyCal_FillTxGainCodes(void) {
  const uint32_t code = phyCal_GetTxGainCode();
  if (phyCal_GetBand() == 0)
    phyDpdGainCodes[0] = code;
  else
    phyDpdGainCodes[1] = phyDpdGainCodes[2] = phyDpdGainCodes[3] = code;
}

void phyCal_LogTempCompState(void) {
  for (uint32_t b = 0; b < 4; ++b) {
    int32_t mpi;
    std::memcpy(&mpi, calTable[b] + phy_cal::kMpiStart, 4);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "<<<<< dpdgainlog[%d] = %d calTable[%d].MpiStart = %d", b, phyDpdGainCodes[b], b, mpi);
  }
  const tPhyRfConfig& rf = phyRfConfig;
  WLAN_LOG(WLAN_MODULE_HAL, 4,
           "<<<<< tempCmpTFuseEnable=%d, scpcTempCmpEnableNV = %d, TFuseEnableRaw = %d, coldBootTempLess0C = %d, "
           "coldBootCorrTemp = %d, RWLAN_TPC_GAIN_OFFSET1_REG = %x",
           rf.tempCmpTFuseEnable, rf.scpcTempCmpEnableNV, rf.TFuseEnableRaw, 0, phyTempState.current,
           phyRegRead(0xfb010050));
}

void phyTpcTableSaveRestore(uint32_t save, uint32_t slot) {
  // A slot number out of range shares slot 0 and would overwrite what was saved there.
  slot = slot >= kTpcSlots ? 0 : slot;
  if (save) {
    for (uint32_t k = 0; k < kTpcWords; ++k) {
      g_tpc_b[slot][k] = phyRegRead(0xfb010c80 + 4 * k);
      g_tpc_a[slot][k] = phyRegRead(0xfb010c00 + 4 * k);
    }
    return;
  }
  // A save reads the full 32 words, but a restore writes them back only when the low three bits of
  // the mode register are 1; otherwise just the first word of each table is written.
  const uint32_t n = (phyRegRead(0xfb010008) & 7) == 1 ? kTpcWords : 1;
  for (uint32_t k = 0; k < n; ++k) {
    phyRegWrite(0xfb010c80 + 4 * k, g_tpc_b[slot][k]);
    phyRegWrite(0xfb010c00 + 4 * k, g_tpc_a[slot][k]);
  }
}

// --- RF bias trim and channel re-application ---------------------------------------------

tPhyBiasTrim phyBiasTrim;

namespace {
constexpr uint32_t kBiasFuse = 0xfb0001b4;
constexpr uint32_t kBiasTrimEnable = 1u << 8;  // the fuse word's valid bit; the value is bits 7..0
}  // namespace

// Linear map, clamped to the 5-bit range and falling as the value rises. 136 gives 4901 / 338 =
// 14; 0 gives 12517, above the limit, so 31; 255 gives a negative number, so 0. The limit 10478 is
// exactly 31 * 338.
uint32_t phyCal_BiasTrimCode(uint32_t value) {
  const int32_t x = (static_cast<int32_t>(value) - 136) * -56 + 4901;
  return x < 0 ? 0 : x > 10478 ? 31 : static_cast<uint32_t>(x) / 338;
}

void phyCal_RfBiasTrim(void) {
  // Returns before the fuse is read, so a call made too early does not mark it as read and a later
  // one can still do the work.
  if ((phyRegRead(0xfb013c34) & 0xffff) < 2412) return;
  // The fuse is sensed once and its word kept; later calls reuse it and skip the sense pulse.
  if (!phyBiasTrim.read) {
    phyCal_FuseSensePulse();
    phyBiasTrim.fuse = phyRegRead(kBiasFuse);
    phyBiasTrim.read = 1;
  }
  // Without the valid bit neither register is written, and the bias stays as it was.
  if (!(phyBiasTrim.fuse & kBiasTrimEnable)) return;
  const uint32_t value = phyBiasTrim.fuse & 0xff;
  phyRegWrite(0xfb00020c, value);
  phyRegField(rfRegAddrTable[11], 15, 11, phyCal_BiasTrimCode(value));
}

// The CLPC mode-3 override the callers pass belongs to the power control's own
// set-up; the channel-setting steps do not take it.
void phyCal_ReapplyChannel(tHalMacContext* pMac, uint32_t internalPa, uint32_t) {
  // Until an RF channel has been chosen there is nothing to apply again. Afterwards the bandwidth
  // is derived from the current bonding state, so that state must be up to date before the call.
  if (halPhyCtx.curRfChannelIdx == INVALID_RF_CHANNEL) return;
  tHalPhyGroup* phy = &pMac->hphy;
  phyConfigCurrentChannel(phy, phyBandwidthOf(phy->curCbState), internalPa);
}
