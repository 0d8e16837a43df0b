// Channel setting: the baseband programme for a channel's frequency, bandwidth and
// primary position, the TX FIR filters, the gain tables, the chip-version
// programmes and the RF synthesiser, then the reload of the calibration results
// and TX power settings for the new band. Also the band preparation used before
// calibrations, the PHY mode switch and the channel groups of the gain tables.
#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_phy.h"
#include "phy_callees.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyConfig";
constexpr uint32_t kAgcVariantA = 0x20000000;
constexpr uint32_t kRssiOffsets = 29096;  // NV cache: entry 0's bRssiOffset[82], then gnRssiOffset[82]
constexpr uint32_t kRfChannelCount = 82;

// phyBasebandConfig_v2 packs these as code80 << 2 | code40 into a 5-bit field, so code40 must fit
// two bits and code80 three. State 7 has 5 and 3, giving 0x17.
struct PositionCodes {
  uint8_t cbBandwidth, code40, code80, codeA, codeB;
};
constexpr PositionCodes kPositions[12] = {
    {20, 0, 0, 0, 0}, {40, 3, 0, 0, 0}, {40, 0, 0, 2, 2}, {40, 1, 0, 1, 1}, {80, 0, 7, 2, 0}, {80, 0, 0, 2, 2},
    {80, 0, 1, 2, 1}, {80, 3, 5, 0, 0}, {80, 3, 7, 0, 1}, {80, 1, 1, 1, 0}, {80, 1, 3, 1, 1}, {40, 0, 0, 0, 0},
};
const PositionCodes& positions(uint32_t cbState) { return kPositions[cbState < 11 ? cbState : 11]; }

struct ChannelGroup {
  uint8_t first, last;
};
// Both ends are inclusive and the ranges leave gaps: channels such as 20, 70 or 208 belong to no
// group, so each search over this table needs its own fallback.
constexpr ChannelGroup kGroups[6] = {{1, 14}, {36, 44}, {45, 64}, {100, 112}, {113, 142}, {143, 169}};

bool variantA() { return halPhy_GetChipVersion() == kAgcVariantA; }
// The AGC "sat step" register: bit 7 marks 2.4 GHz.
void set_band_bit(uint32_t band) { agcField(RWLAN_AGC_SAT_STEP_REG, 7, 7, band == 0 ? 1 : 0); }

// Goes by channel number, while cur_band_ext_pa goes by phyCal_GetBand. Channel 240 therefore
// reads the 5 GHz flag here although its band is 0.
uint32_t internal_pa_for(uint8_t channel) {
  return (channel <= 14 ? phyRfConfig.extPA2G : phyRfConfig.extPA5G) ? 0 : 1;
}

bool cur_band_ext_pa() { return phyGetExtPaForBand(phyCal_GetBand()) != 0; }
bool cur_band_ext_lna() { return (phyCal_GetBand() == 0 ? phyRfConfig.extLNA2G : phyRfConfig.extLNA5G) != 0; }

}  // namespace

// Last word rfProgramChannelCode wrote to 0xfb000000, strobe bit included.
uint32_t rfSynthShadow;

uint32_t phyBandwidthOf(uint32_t cbState) {
  if (cbState == 0 || cbState >= 11) return 20;
  return cbState <= 3 ? 40 : 80;
}

// Tunes through phySetChannel, then puts the band's calibration results and power settings on top,
// since tuning rewrites some of the same registers. A refusal does not end the sequence: the later
// steps still run, and the caller learns of it from the return value 6.
uint32_t HalPhy_SetChannel(tHalPhyGroup* phy, uint8_t channel, uint32_t cbState) {
  const uint32_t idx = rfGetChannelIndex(channel, cbState);
  const uint32_t refused = phySetChannel(phy, channel, cbState);
  (void)idx;
  // Read after tuning, because it picks the calTable row and the bypass flag of the band just
  // entered.
  const uint32_t band = phyCal_GetBand();
  phyCal_SetBit14();
  if (channel > 14) {
    phyApplyRxFilterCodes();
  } else {
    phyRegField(0xfb000904, 7, 4, 0);
    phyRegField(0xfb000910, 7, 3, 0);
  }
  phySetAgcSkuField();
  phyRxIqRestoreFromCache();
  phyRxDcoRestoreFromCache();
  updateTxLoCorrectFromCacheToHw();
  phyTxIqRestoreFromCache();
  if ((band != 0 && phyRfConfig.clpc_bypass_dpd == 0) || (band == 0 && phyRfConfig.clpc_bypass_dpd_2G == 0)) {
    phyHdetFrontEndRestore();
    phyPowerTableRestore();
  }
  updateHdetValueFromCacheToHw();
  int32_t mpi;
  // Copied bytewise, so the stored value needs no particular alignment.
  std::memcpy(&mpi, &calTable[band][PHY_CAL_MPI_START], sizeof mpi);
  clpcCurrentMpi = mpi;
  // Both flags must be exactly 1; a value of 2 counts as off and leads to the initial attenuation.
  if (phyRfConfig.tempCmpTFuseEnable == 1 && phyRfConfig.TFuseEnableRaw == 1)
    SCPCTempCompensation();
  else
    phyScpcInitialAtten(0);
  clpc_cal_setup(phyRfConfig.isSCPC, -1, phyRfConfig.clpc_ext_coupler, 0);
  clpcPdadcRangeSelect = clpc_cal_determine_pdadec_range_select();
  set_band_bit(band);
  // phyRegRmw takes the mask to clear, then the mask to set: bit 1 becomes 0, bit 2 becomes 1 and
  // the other bits stay.
  phyRegRmw(0xfb018000, 1u << 1, 1u << 2);
  phyRegRmw(0xfb008048, 1u, 0);
  clpc_cal_setup(phyRfConfig.isSCPC, -1, phyRfConfig.clpc_ext_coupler, 0);
  clpcPdadcRangeSelect = clpc_cal_determine_pdadec_range_select();
  if (halPhyState.driverType != 0) phyAgcTune();
  if (phyRfConfig.scpcEnhancementEnable == 1 || phyRfConfig.clpcTempCmpEnableNV == 1) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "HalPhy_SetChannel clpcTempCmpEnableNV= %d, DS=%d", phyRfConfig.clpcTempCmpEnableNV,
             phyRfConfig.scpcEnhancementEnable);
    phyTempCompDispatch(1);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "RWLAN_CAL_IQ_CORR_MODE_REG=%d", phyRegRead(0xfb008048));
  // A refused channel leaves the radio where it was: callers that rely on the
  // tuning (channel switches) see it.
  return refused ? 6 : 0;
}

uint32_t phySetChannel(tHalPhyGroup* phy, uint8_t channel, uint32_t cbState) {
  const uint32_t internalPa = internal_pa_for(channel);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "phySetChannel=%d cb_state=%d\n", channel, cbState);
  const uint32_t idx = rfGetChannelIndex(channel, cbState);
  // Checked before the first register write, so a refused pair, such as channel 36 with state 3,
  // leaves the tuning and the recorded channel as they were.
  if (idx == INVALID_RF_CHANNEL || idx >= kRfChannelCount) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "Invalid Channel Number****\n");
    return 1;
  }
  phyCal_SetResetReg();
  // The index stands for the centre of the bonded channel, not the primary: channel 36 with state
  // 7 gives 42, hence 5210 MHz.
  const uint8_t centre = static_cast<uint8_t>(rfGetChannelNumber(idx));
  const uint32_t bandwidth = phyBandwidthOf(cbState);
  halSyncEnter();
  halSetPhyBandwidth(channel, cbState);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "*****Calling rfChIdToFreqCoversion***\n");
  const uint32_t freq = rfGetFreqByChannelNumber(centre);
  phyBasebandConfig_v2(freq, cbState, bandwidth);
  halSyncLeave();
  int16_t offset;
  // Two bytes per entry, 82 entries per array. Index 13 is read at 29096 + 26 from the first
  // array, index 14 at 29096 + 164 + 28 from the second.
  const uint32_t at = kRssiOffsets + (idx < 14 ? 0 : 2 * kRfChannelCount) + 2 * idx;
  std::memcpy(&offset, &phy->nvCache[at], sizeof offset);
  // Multiplying by 5243 and dividing by 2^19 is close to dividing by 100. Division, unlike a
  // shift, truncates negatives toward zero: 240 gives 2 and writes 65, -250 gives -2 and writes
  // 61.
  agcWrite(RWLAN_AGC_RC74_REG, static_cast<uint32_t>((offset * 5243) / (1 << 19) + 63));
  phySelectTxFirFilters(freq, cbState, bandwidth);
  phyLoadTxGainLut(channel, internalPa);
  phyLoadRxGainLut(freq);
  phyCal_RfBiasTrim();
  phyApplyChipProgram(phy, centre, bandwidth, internalPa);
  rfTuneChannel(phy, freq, bandwidth);
  phyCal_PulseResetReg();
  // Recorded once everything is programmed; phyConfigCurrentChannel later replays the channel from
  // these three values. curChannel holds the centre, not the primary that was asked for.
  phy->curCbState = cbState;
  halPhyCtx.curRfChannelIdx = idx;
  phy->curChannel = centre;
  return 0;
}

// cbState and bandwidth are separate inputs. The position codes and mode registers follow the
// cbState row, the filter words follow bandwidth, and phyPrepareBand makes them differ by passing
// 20 with the recorded state. freqMHz must be above 1280, or the quotient written to 0xfb00f008
// overflows its 12 bits.
void phyBasebandConfig_v2(uint32_t freqMHz, uint32_t cbState, uint32_t bandwidth) {
  const PositionCodes& p = positions(cbState);
  const bool a = variantA();
  phyRfConfig.cbBandwidth = p.cbBandwidth;
  phyRfConfig.setBandwidth = static_cast<uint8_t>(bandwidth);
  if (cbState == 4) WLAN_LOG(WLAN_MODULE_HAL, 4, "*****phyBasebandConfig cb_state=%d****\n", cbState);
  phyRegRmw(0xfb015000, 3u << 4, 1u << 3);
  palSleepUsNoYield(5);
  phyRegField(0xfb015030, 10, 0, 0x534);
  agcField(RWLAN_AGC_RC6C_REG, 5, 0, 0);
  // Baseband mode: bit 3 below 80 MHz, bit 2 below 40 MHz.
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, (p.cbBandwidth < 80 ? 8u : 0u) | (p.cbBandwidth < 40 ? 4u : 0u));
  // Each 3-bit part is 5 when that width is in use and 1 otherwise: 0x24d at 20 MHz, 0x26d at 40
  // MHz, 0xb6d at 80 MHz.
  const uint32_t wide40 = p.cbBandwidth > 20 ? 5 : 1, wide80 = p.cbBandwidth > 40 ? 5 : 1;
  agcField(RWLAN_AGC_BW_SELECT_REG, 11, 0, wide80 << 9 | wide80 << 6 | wide40 << 3 | 5);
  if (pttPhyRecord.th_edet_val != 0 && halGetMacContext()->hphy.regDomainIdx != 0) {
    agcWrite(RWLAN_AGC_RC68_REG, pttPhyRecord.th_edet_val);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "%s th_edet_val=%d", "phyBasebandConfig_v2", pttPhyRecord.th_edet_val);
  }
  phyRegField(0xfb012024, 4, 0, static_cast<uint32_t>(p.code80) << 2 | p.code40);
  phyRegRmw(0xfb013418, 0, 1);
  phyRegField(0xfb00f008, 11, 0, 5242880u / freqMHz);
  const bool narrow = bandwidth == 20;
  agcField(RWLAN_AGC_RDB4_REG, 5, 0, narrow ? 0x18 : 0x10);
  agcField(RWLAN_AGC_RDB8_REG, 5, 0, narrow ? 0x14 : 0x10);
  agcField(RWLAN_AGC_RD64_REG, 9, 0, 0xff);
  agcField(RWLAN_AGC_RD5C_REG, 7, 0, 0xff);
  agcField(RWLAN_AGC_RD60_REG, 7, 0, 0x50);
  agcField(RWLAN_AGC_RD68_REG, 7, 0, 0x1e);
  agcField(RWLAN_AGC_CHANNEL_FREQ_REG, 12, 0, freqMHz);
  // This and the saturation step below look up the current band, which follows the frequency just
  // programmed, so both must come after it.
  phySetAgcSkuField();
  agcField(RWLAN_AGC_RCD0_REG, 6, 0, 0x48);
  agcField(RWLAN_AGC_COARSE_STEP_REG, 5, 0, 0x19);
  agcField(RWLAN_AGC_RD00_REG, 7, 0, 0x46);
  agcField(RWLAN_AGC_RD54_REG, 7, 0, 0x5a);
  agcField(RWLAN_AGC_SAT_DELAY_REG, 5, 0, 10);
  // Six bits wide, so bit 7, the band mark kept by set_band_bit, survives.
  agcField(RWLAN_AGC_SAT_STEP_REG, 5, 0, cur_band_ext_pa() ? 0x25 : 0x2e);
  agcRmw(RWLAN_AGC_RC3C_REG, 0, 1u | 1u << 4);
  // Bandwidth-dependent front-end fields and the calibration block's filter words.
  agcField(RWLAN_AGC_RD2C_REG, 7, 0, narrow ? 0x1e : 0xc8);
  agcField(RWLAN_AGC_RD28_REG, 7, 0, narrow ? 6 : 0x20);
  // At 20 MHz the field keeps whatever the previous channel left there.
  if (!narrow) agcField(RWLAN_AGC_RC30_REG, 3, 0, bandwidth == 40 ? 0x5 : 0xa);
  phyRegWrite(0xfb008020, bandwidth == 20 ? 0x10 : bandwidth == 40 ? 0x20 : 0x40);
  phyRegWrite(0xfb008024, bandwidth == 20 ? 0x8 : bandwidth == 40 ? 0x10 : 0x20);
  phyRegWrite(a ? 0xfb008010 : 0xfb008014, bandwidth == 20 ? 3 : bandwidth == 40 ? 2 : 1);
  agcField(RWLAN_AGC_RE44_REG, 7, 0, 0);
  agcField(RWLAN_AGC_RE44_REG, 7, 0, bandwidth == 20 ? 0x20 : 0x40);
  agcRmw(RWLAN_AGC_RC14_REG, 0x1fu << 2, 3u);
  // Chip-version fields, the chip fix-up and the platform table.
  phyRegField(0xfb014018, 3, 0, a ? 2 : 6);
  phyCal_ApplyChipFixup();
  phyRegRmw(0xfb014004, 0, 1u << 2);
  phyCal_ApplyPlatformTable();
  // 0xfb016404 is changed with TX control held, as in phyBlockReset. After that reset, adding bit
  // 6 turns 0x1e39 into 0x1e79.
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 1u << 6);
  phyCal_ReleaseTxCtrl();
  phyRegWrite(0xfb013400, bandwidth == 80 ? 0x3 : bandwidth == 40 ? 0x1 : 0);
  phyRegWrite(0xfb013404, 0x20);
  phyRegRmw(0xfb013008, 0, 3u);
}

// Reprogrammes the recorded channel at 20 MHz whatever its own width; the channel argument merely
// picks the PA type. The radio stays at 20 MHz afterwards, until a channel is set again.
void phyPrepareBand(tHalPhyGroup* phy, uint8_t channel) {
  const uint32_t internalPa = internal_pa_for(channel);
  phyBlockReset();
  phyCal_SetResetReg();
  phyConfigCurrentChannel(phy, 20, internalPa);
  phyCal_PulseResetReg();
}

void phyBlockReset(void) {
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016400, 0, 0x3ffu);
  phyRegRmw(0xfb013000, 0, 0xfu);
  phyRegRmw(0xfb016000, 0, 0x7u);
  phyRegWrite(0xfb016408, 0);
  phyRegWrite(0xfb016408, 0x40);
  phyRegWrite(0xfb016404, 0);
  phyRegWrite(0xfb016404, 0x1e39);
  phyRegWrite(0xfb013008, 0);
  phyRegWrite(0xfb016008, 0);
  palSleepUsNoYield(1);
  phyCal_ReleaseTxCtrl();
}

// Does nothing when no valid channel index is recorded. Otherwise it repeats the programming part
// of phySetChannel from the recorded index and state, but at the caller's bandwidth and without
// the RSSI offset.
void phyConfigCurrentChannel(tHalPhyGroup* phy, uint32_t bandwidth, uint32_t internalPa) {
  const uint32_t idx = halPhyCtx.curRfChannelIdx;
  if (idx == INVALID_RF_CHANNEL || idx >= kRfChannelCount) return;
  const uint32_t cbState = phy->curCbState;
  const uint8_t channel = phy->curChannel;
  const uint32_t freq = rfGetFreqByChannelNumber(rfGetChannelNumber(idx));
  phyBasebandConfig_v2(freq, cbState, bandwidth);
  if (bandwidth == 20) phyRegField(0xfb014800, 3, 0, 14);
  phyRegWrite(0xfb01401c, freq < 3000 ? 25 : 28);
  phySelectTxFirFilters(freq, cbState, bandwidth);
  phyLoadTxGainLut(channel, internalPa);
  phyLoadRxGainLut(freq);
  phyRegRmw(0xfb015000, 0, 1u << 3);
  phyRegWrite(0xfb015008, 15);
  phyApplyChipProgram(phy, channel, bandwidth, internalPa);
  rfTuneChannel(phy, freq, bandwidth);
  for (uint32_t i = 0; i < 192; ++i) phyRegWrite(0xfb018800 + 4 * i, 0);
}

// A mode is refused, without a return value, when it needs a receiver or transmitter that
// chainSelect lacks. Modes 0 to 2 need the receiver, modes 0, 1 and 3 the transmitter. Modes above
// 4 are recorded but skip the register sequence.
void phySetMode(tHalPhyGroup*, uint32_t mode) {
  auto rx = [](uint32_t m) { return m <= 2 ? 1 : 0; };
  auto tx = [](uint32_t m) { return m <= 1 || m == 3 ? 1 : 0; };
  const uint32_t chain = halPhyCtx.chainSelect;
  if (rx(mode) > rx(chain) || tx(mode) > tx(chain)) return;
  if (mode <= 4) {
    const uint32_t a = (mode == 2 || mode == 4) ? 3 : 0;
    phyRegRmw(0xfb013008, 0, 0x22u);
    phyRegWrite(0xfb012018, 0x301);
    phyRegWrite(0xfb012018, 1);
    phyRegWrite(0xfb012000, a == 3 ? 192 : 196);
    phyRegRmw(0xfb013008, 0x22u, 0);
  }
  rfModeHook(mode);
  halPhyCtx.phyMode = mode;
  phyCal_PulseResetReg();
}

uint32_t phyGetMode(tHalPhyGroup*) { return halPhyCtx.phyMode; }

// Replaces the whole register, which phyBasebandConfig_v2 also writes, so the value lasts until
// the next baseband programme.
void phySetBbMode(uint32_t value) {
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, value);
  phyCal_PulseResetReg();
}

uint32_t phyGetChannelGroup(uint8_t channel, uint32_t cbState) {
  const uint32_t idx = rfGetChannelIndex(channel, cbState);
  // An invalid pair is treated as channel 1 and lands in group 0, as does a valid channel outside
  // the ranges.
  const uint32_t c = idx >= kRfChannelCount ? 1 : rfGetChannelNumber(idx);
  uint32_t group = 0;
  for (uint32_t g = 0; g < 6; ++g)
    if (c >= kGroups[g].first && c <= kGroups[g].last) group = g;
  return group;
}

void phyLoadTxGainLut(uint8_t channel, uint32_t internalPa) {
  uint32_t build;
  // Version 13 selects build 2 or 3; other versions use the foundry bit as the index.
  if (rfGetChipVersion() == 13) {
    build = phyRfConfig.rfDovaULTvariant ? 3 : 2;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "*****load_tx_gainlut DOVA. channel %d****\n", channel);
  } else {
    build = rfGetFoundryBit();
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "gfoundry=%d", rfGetFoundryBit());
  const uint32_t (*source)[6] = phyTxGainDefault;
  for (uint32_t g = 0; g < 6; ++g) {
    if (channel < kGroups[g].first || channel > kGroups[g].last) continue;
    const uint8_t mode3 = channel <= 14 ? phyRfConfig.override_2G_CLPC_Mode3 : phyRfConfig.override_5G_CLPC_Mode3;
    // Table 0 serves the internal PA; with an external one the band's mode-3 override chooses 2
    // over 1. A channel in no group keeps the default table.
    source = phyTxGainTables[build][g][internalPa ? 0 : mode3 ? 2 : 1];
  }
  // Rows go in reversed: table row 0 fills the highest entry. Each entry spans eight words, the
  // last two zero.
  for (int i = PHY_TX_GAIN_ROWS - 1; i >= 0; --i) {
    const uint32_t* row = source[PHY_TX_GAIN_ROWS - 1 - static_cast<uint32_t>(i)];
    if (i == 0 && channel <= 14 && internalPa == 1 && halPhyState.driverType != 1) row = phyTxGainSpecial24;
    const uint32_t base = 0xfb015800 + 32 * static_cast<uint32_t>(i);
    for (uint32_t w = 0; w < 6; ++w) phyRegWrite(base + 4 * w, row[w]);
    phyRegWrite(base + 24, 0);
    phyRegWrite(base + 28, 0);
  }
}

void phyLoadRxGainLut(uint32_t freqMHz) {
  const bool band5 = freqMHz >= 4000;
  const bool lna = (band5 ? phyRfConfig.extLNA5G : phyRfConfig.extLNA2G) != 0;
  // Index is band times two plus the LNA flag, so 5 GHz with an external LNA uses table 3.
  const uint32_t (*table)[2] = phyRxGainTables[(band5 ? 2 : 0) + (lna ? 1 : 0)];
  for (int i = 47; i >= 0; --i) {
    const uint32_t* row = table[47 - i];
    const uint32_t base = 0xfb015400 + 16 * static_cast<uint32_t>(i);
    phyRegWrite(base, row[0] & 0xffff);
    phyRegWrite(base + 4, row[1] & 0xffff);
    phyRegWrite(base + 8, 0);
    phyRegWrite(base + 12, 0);
  }
}

void phySetAgcSkuField(void) {
  if (phyRfConfig.hw_sku_id == 3 || phyRfConfig.hw_sku_id == 4)
    agcField(RWLAN_AGC_INIT_GAIN_REG, 6, 0, cur_band_ext_pa() ? 0x3c : 0x44);
  else
    agcWrite(RWLAN_AGC_INIT_GAIN_REG, cur_band_ext_lna() ? 0x3c : 0x46);
}

// The channel code is (f - 2407) / 5 below 2484 MHz and (f - 5000) / 5 above 4900 MHz, cut to a
// byte. 5210 MHz gives 42; 4920 MHz gives -16, kept as 240. 2484 MHz would give 15 by the formula,
// so it has its own case.
void rfTuneChannel(tHalPhyGroup* phy, uint32_t freqMHz, uint32_t bandwidth) {
  if (freqMHz > 5560) phyRegWrite(0xfb000d1c, 0x8800);
  phyRegWrite(0xfb00000c, 0x4441);
  int32_t code;
  if (freqMHz == 2484) code = 14;
  else if (freqMHz < 2484) code = (static_cast<int32_t>(freqMHz) - 2407) / 5;
  else if (freqMHz > 4900) code = (static_cast<int32_t>(freqMHz) - 5000) / 5;
  else code = 1;
  const uint32_t byte = static_cast<uint8_t>(static_cast<int8_t>(code));
  if (freqMHz >= 5001 && freqMHz <= 5320) phyRegWrite(0xfb0006ac, 0x51aa);
  else if (freqMHz >= 5321 && freqMHz <= 5599) phyRegWrite(0xfb0006ac, 0x55aa);
  else if (freqMHz >= 5600) phyRegWrite(0xfb0006ac, 0x57aa);
  rfProgramChannelCode(phy, byte);
  // Bits 5 to 3 are cleared for any bandwidth, bits 2 and 1 just for 20, 40 and 80, so another
  // value leaves those two as read.
  uint32_t mode = phyRegRead(0xfb000004) & ~(1u | 0x38u);
  if (bandwidth == 20) {
    mode = (mode & ~0x6u) | 1u << 3 | (phyRfConfig.nv_TxBBFSel9MHz == 0 ? 2u : 0u);
  } else if (bandwidth == 40) {
    mode = (mode & ~0x6u) | 3u << 3 | 2u << 1;
  } else if (bandwidth == 80) {
    mode = (mode & ~0x6u) | 4u << 3 | 3u << 1;
  }
  phyRegWrite(0xfb000004, mode);
  phyRegRmw(0xfb000a64, 0x3u << 10, 1u << 14 | 1u << 12 | 1u << 9 | 1u << 8 | 1u << 7 | 1u << 10);
  phyRegRmw(0xfb000ac4, 0xffu, 4u << 5 | 1u << 2 | 3u);
  phyRegField(0xfb000aa4, 12, 9, 8);
  phyRegField(0xfb000aac, 11, 8, 2);
}

// Bit 9 is the strobe: it is lowered, the code is written while it is low, then it is raised, with
// a pause after each write. Codes above 30 also carry bit 8, so 42 is written as 0x12a and then
// 0x32a.
void rfProgramChannelCode(tHalPhyGroup*, uint32_t code) {
  uint32_t v = phyRegRead(0xfb000000) & ~(1u << 9);
  phyRegWrite(0xfb000000, v);
  palSleepUsNoYield(10);
  v &= ~0x1ffu;
  v |= code <= 30 ? (code & 0x1ff) : (1u << 8 | (code & 0xff));
  phyRegWrite(0xfb000000, v);
  palSleepUsNoYield(10);
  v |= 1u << 9;
  phyRegWrite(0xfb000000, v);
  rfSynthShadow = v;
  palSleepUsNoYield(400);
}

// Needed after the chip programme, which writes these registers too. The codes fill four and five
// bits.
void phyApplyRxFilterCodes(void) {
  const uint32_t s = phyCal_GetSubBand();
  phyCal_RfBiasTrim();
  const uint16_t* codes = phyCal_RxFilterCodes(s);
  phyRegField(0xfb000904, 7, 4, codes[0]);
  phyRegField(0xfb000910, 7, 3, codes[1]);
}
