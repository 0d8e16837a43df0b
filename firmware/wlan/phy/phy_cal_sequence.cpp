// The power-on calibration passes of the first PHY start: per calibration band and
// channel the RX DC offset, TX LO and TX IQ, predistortion and RX calibrations, the
// TX LO passes, the power lookup fills and the presence check with its boot-test
// report; on later starts the restore of the cached corrections.
#include <cstring>
#include <initializer_list>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_dpd_cal.h"
#include "phy_callees.h"
#include "phy_tx_power.h"
#include "rf_channel.h"
#include "selvarn_ctrl.h"
#include "wlan_log.h"

namespace {

// Measures receive and transmit corrections band by band, keeps them in calTable, and on later
// starts loads them back into the chip. HalPhy_CalibrateOrRestore picks the path:
// HalPhy_PowerOnCalSequence measures through calibrate_channel, while the other branch only
// reloads caches. The calTable row comes from phyCal_GetBand, which reads the programmed
// frequency, so a channel must be tuned before its row is used. set_current changes software state
// only and therefore follows the tuning to the same channel.
constexpr const char* kLogSource = "phyCalSequence";
constexpr uint32_t kProductBands = 2;  // byte of the NV fields

// Each list ends with 255, since phyTxLoCal and the presence check are given no length.
constexpr uint8_t kListA[] = {3, 4, 7, 10, 13, 16, 17, 19, 255};
constexpr uint8_t kListC[] = {3, 4, 5, 6, 8, 10, 11, 12, 14, 16, 17, 18, 255};
constexpr uint8_t kListL1[] = {1, 3, 4, 6, 8, 10, 13, 16, 17, 255};
constexpr uint8_t kListL2[] = {1, 3, 4, 5, 6, 8, 10, 11, 12, 14, 16, 17, 255};

tHalMacContext* mac() { return halGetMacContext(); }

void set_channel(tHalPhyGroup* phy, uint8_t c) {
  phyPrepareBand(phy, c);
  HalPhy_SetChannel(phy, c, 0);
}

void set_current(tHalPhyGroup* phy, uint8_t c, uint8_t beside) {
  phy->curCbState = 0;
  halPhyCtx.curRfChannelIdx = rfGetChannelIndex(c, 0);
  phy->curChannel = c;
  // In the calls below this equals the phyCal_GetBand number of the channel: 0 for 1 and 6, 1 for
  // 36, 3 for 161.
  halPhyCtx.beside = beside;
}

uint8_t product_bands(tHalPhyGroup* phy) {
  // The 0 goes into nvCache itself, so functions that read the byte directly, such as
  // halPhy_FillPlutAllBands, also take their 2.4 GHz-only branch on this chip version.
  if (rfGetChipVersion() == 13) phy->nvCache[kProductBands] = 0;
  return phy->nvCache[kProductBands];
}

// Full calibration channels by product bands.
struct Channels {
  const uint8_t* list;
  uint32_t n;
};
Channels full_channels(uint8_t bands) {
  // Static storage keeps the returned pointer valid after the call. A bands value above 2 gives
  // length 0, so the caller's loop calibrates nothing.
  static constexpr uint8_t k0[] = {6}, k1[] = {36, 100, 161, 6}, k2[] = {36, 100, 161};
  if (bands == 0) return {k0, 1};
  if (bands == 1) return {k1, 4};
  if (bands == 2) return {k2, 3};
  return {nullptr, 0};
}

int32_t mpi_of(uint32_t band) {
  int32_t v;
  // A byte offset in calTable carries no alignment promise, so the value is copied instead of read
  // through a cast pointer.
  std::memcpy(&v, calTable[band] + phy_cal::kMpiStart, 4);
  return v;
}
void set_mpi(uint32_t band, int32_t v) { std::memcpy(calTable[band] + phy_cal::kMpiStart, &v, 4); }

// Repeats the RX offset calibration on a second channel of the same calTable row: 52 (5260 MHz)
// shares row 1 with 36, and 140 (5700 MHz) shares row 2 with 100. The radio stays tuned to that
// second channel.
void after_5g_pass(tHalPhyGroup* phy, uint8_t c) {
  set_channel(phy, c);
  phyRxFilterCodeFromChip();
  phyRxDcoCal(2);
  phyCalMemory_StoreLnaCodes();
}

void calibrate_channel(tHalPhyGroup* phy, uint8_t c) {
  tPhyRfConfig& rf = phyRfConfig;
  const bool g24 = c <= 14;
  set_channel(phy, c);
  if (!g24) {
    phyRxFilterCodeFromChip();
    phyRxDcoCalHalfScale(5);
    phyCalMemory_StoreLnaCodes();
  }
  phyRxDcoCalHalfScale(5);
  const uint8_t* list = g24 && rf.extPA2G == 1 ? kListC : kListA;
  phyTxLoCal(list, 1, 1);
  phyTxIqCal(list, 1, 5, 1, 2, 1);
  // Predistortion, with at most one repeated run.
  const uint32_t b = phyCal_GetBand();
  // The failure counter runs on across channels, so this snapshot is what tells a failure of this
  // pass from earlier ones.
  const uint8_t f0 = calTable[b][phy_cal::kDpdFails];
  phyCalStatus.dpdRepairMode = 0;
  calTable[b][phy_cal::kDpdTry] = 0;
  int16_t m = 0;
  if (g24 && rf.scpcEnhancementEnable == 1)
    m = HalPhy_DpdCalAveraged(phy, 3, c);
  else
    HalPhy_DpdCalAtChannel(phy);
  // A repeat needs status 0; on 2.4 GHz the failure count must also have grown. With f0 = 1 and a
  // count still at 1, channel 6 is not repeated, while channel 36 is.
  if (calTable[b][phy_cal::kDpdRepeatStatus] == 0 && (!g24 || calTable[b][phy_cal::kDpdFails] > f0)) {
    calTable[b][phy_cal::kDpdTry] = g24 ? 2 : 1;
    phyCalStatus.dpdRepairMode = 1;
    set_channel(phy, c);
    HalPhy_DpdCalAtChannel(phy);
  }
  // A repeated run can store its own single value, so the mean of the averaged runs is put back.
  if (g24 && rf.scpcEnhancementEnable == 1) set_mpi(b, m);
  phyColdBootRxCal(mac());
  phyRxIqRestoreFromCache();
  // Runs only if the count did not grow over both the first run and the repeat.
  if (calTable[b][phy_cal::kDpdFails] <= f0) pttDpdChannelCal(15, 2, 12, clpcComboGain, 0, 0, 1);
  // Last in the pass, because it retunes the radio and the steps above need the row of channel c.
  if (c == 36) after_5g_pass(phy, 52);
  if (c == 100) after_5g_pass(phy, 140);
}

}  // namespace

tPhyCalStatus phyCalStatus;

void HalPhy_PowerOnCalSequence(tHalPhyGroup* phy) {
  tPhyRfConfig& rf = phyRfConfig;
  const uint8_t lna2 = rf.extLNA2G, lna5 = rf.extLNA5G;
  // Both external LNA settings read 0 for the whole sequence and are put back at its end, so any
  // new early return must restore them too.
  rf.extLNA2G = rf.extLNA5G = 0;
  const uint8_t bands = product_bands(phy);
  // With the flag at 0 no channel is measured, yet the final channel, the presence check and the
  // report below still happen.
  if (coldBootCalEnabled != 0) {
    phyCal_RfBiasTrim();
    phyRxIqClearRows();
    phyRxDcoInitCache();
    phyTxLoInitCache();
    for (auto& e : calTable) e[phy_cal::kDpdFails] = e[phy_cal::kDpdSuccesses] = 0;
    const Channels ch = full_channels(bands);
    for (uint32_t k = 0; k < ch.n; ++k) calibrate_channel(phy, ch.list[k]);
    // The second RX offset pair has no measurement of its own here; every row gets a copy of the
    // first pair.
    for (auto& e : calTable) e[phy_cal::kRxDco2I] = e[phy_cal::kRxDcoI], e[phy_cal::kRxDco2Q] = e[phy_cal::kRxDcoQ];
  }
  if (bands <= 2) {
    const uint8_t c = bands == 2 ? 36 : 6;
    set_channel(phy, c);
    set_current(phy, c, bands == 2 ? 1 : 0);
  } else {
    halPhyCtx.beside = 0;
  }
  uint8_t& missing = phyCalStatus.missingCalMask;
  phyCal_CheckCalDataPresent(mac(), 0, kListA, &missing);
  // Bit 1 is taken from the loop-back check alone, so whatever the data check put there is dropped
  // first.
  missing &= static_cast<uint8_t>(~2u);
  bool passed = false;
  // One good result out of up to three tries is enough; the loop stops at the first 0.
  for (int k = 0; k < 3 && !passed; ++k) passed = pttRxLoopbackGainCheck() == 0;
  if (!passed) missing |= 2;
  halReportBootTest(&missing);
  rf.extLNA2G = lna2;
  rf.extLNA5G = lna5;
}

void HalPhy_CalibrateOrRestore(tHalPhyGroup* phy, uint8_t channel, uint32_t powerOnCal) {
  // The restore branch tunes no channel itself, so the row it restores follows the frequency
  // already programmed by then.
  phyPrepareBand(phy, channel);
  if (powerOnCal == 1) {
    phy->regGlobal = 0x7fffffff;  // the next bandwidth request is applied in full
    phyRegRmw(0xfb018000, 0, 0xe);
    phyRegRmw(0xfb010008, 5, 2);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Power on calibration is TRUE");
    HalPhy_PowerOnCalSequence(phy);
    for (uint32_t b = 0; b < 5; ++b)
      WLAN_LOG(WLAN_MODULE_HAL, 2, "band=%d, DPD failCnt=%d, SuccessCnt=%d\n", b, calTable[b][phy_cal::kDpdFails],
               calTable[b][phy_cal::kDpdSuccesses]);
  } else {
    HalPhy_LogCalTable();
    phyRxIqRestoreFromCache();
    updateTxLoCorrectFromCacheToHw();
    phyTxIqRestoreFromCache();
    for (uint32_t b = 0; b < 5; ++b) {
      const uint8_t* e = calTable[b];
      WLAN_LOG(WLAN_MODULE_HAL, 4,
               "band=%d, DPD failCnt=%d, SuccessCnt=%d, dpdColdBootRepeatCalStatus=%d, last_Ite_index=%d, try=%d (band %d)\n",
               b, e[phy_cal::kDpdFails], e[phy_cal::kDpdSuccesses], e[phy_cal::kDpdRepeatStatus],
               e[phy_cal::kDpdLastIteIndex], e[phy_cal::kDpdTry], e[phy_cal::kDpdBand]);
      int32_t w[20];
      std::memcpy(w, e + phy_cal::kDpdWords, sizeof w);
      WLAN_LOG(WLAN_MODULE_HAL, 4,
               "band=%d) %d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", b, w[0], w[1], w[2], w[3], w[4],
               w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19]);
    }
    const uint32_t b = phyCal_GetBand();
    // Row 0, used for 2.4 GHz, skips these two restores.
    if (b != 0) {
      phyHdetFrontEndRestore();
      phyPowerTableRestore();
    }
    clpcCurrentMpi = mpi_of(b);
    updateHdetValueFromCacheToHw();
  }
  phyRegRmw(0xfb018000, 2, 4);
}

void HalPhy_DpdCalAtChannel(tHalPhyGroup* phy) {
  // With an external amplifier in this band nothing is measured, and the counters and the stored
  // start value stay as they were.
  if (phyCal_GetXpaFlag()) return;
  const uint32_t b = phyCal_GetBand();
  // The full word is kept before bit 2 is cleared, so the earlier setting remains available in
  // phyCalStatus.
  phyCalStatus.savedTxCtrl = phyRegRead(0xfb015008);
  phyRegWrite(0xfb015008, phyCalStatus.savedTxCtrl & ~4u);
  if (phyRfConfig.scpcEnhancementEnable == 1) phyDpdGainCodes[b < 4 ? b : 0] = phyCal_GetTxGainCode();
  phyDpdCal(phy, phyCal_GetTxGainCode(), 1, 1, 1, 0, 0, b == 0 ? 15 : 0, 20, 1);
  phyRegRmw(0xfb018000, 0, 8);
}

int16_t HalPhy_DpdCalAveraged(tHalPhyGroup* phy, uint32_t count, uint8_t channel) {
  const uint32_t b = phyCal_GetBand();
  // Only 2.4 GHz averages: a count of 0 becomes 1 and 7 becomes 3, while any 5 GHz call runs once.
  // The caller must already be on the channel, because the row is read before the loop tunes.
  const uint32_t n = b == 0 ? (count == 0 ? 1 : count > 3 ? 3 : count) : 1;
  // Cleared first so that runs which store nothing, as with an external amplifier, average to 0
  // and not to an old value.
  set_mpi(b, 0);
  int16_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    set_channel(phy, channel);
    HalPhy_DpdCalAtChannel(phy);
    sum = static_cast<int16_t>(sum + mpi_of(b));
  }
  // The division truncates toward zero: 10, 11 and 13 sum to 34 and give 11.
  const int16_t mean = static_cast<int16_t>(sum / static_cast<int16_t>(n));
  clpcCurrentMpi = mean;
  set_mpi(b, mean);
  return mean;
}

void HalPhy_TxLoCalAllBands(tHalPhyGroup* phy) {
  // With downloaded NV data the function leaves before tuning, so channel and bookkeeping stay
  // untouched.
  if (gNvDownloadedAtColdBoot) return;
  const uint8_t bands = phy->nvCache[kProductBands];
  set_channel(phy, 6);
  phyTxLoCal(phyRfConfig.extPA2G == 1 ? kListL2 : kListL1, 1, 1);
  if (bands == 1 || bands == 2) {
    for (uint8_t c : {36, 100, 161}) {
      set_channel(phy, c);
      phyTxLoCal(kListL1, 1, 1);
    }
    set_current(phy, 161, 3);
  } else {
    set_current(phy, 6, 0);
  }
}

void HalPhy_TxLoCal24(tHalPhyGroup* phy) {
  if (gNvDownloadedAtColdBoot) return;
  set_channel(phy, 6);
  phyTxLoCal(phyRfConfig.extPA2G == 1 ? kListL2 : kListL1, 1, 1);
  set_current(phy, 6, 0);
}

void halPhy_FillPlutWithDpd(tHalMacContext* pMac) {
  const uint32_t x = phyRfConfig.clpc_ext_coupler, g = clpcComboGain;
  // During power-on calibration, or with a non-zero coupler value, the lookup fill is wrapped
  // between two predistortion calls that differ only in the last argument, 1 and then 0. The other
  // cases make a single call.
  const bool full = halPhyState.powerOnCal == 1 || x != 0;
  if (pMac->gDriverType == 0 && halPhyState.powerOnCal != 1 && halPhyCtx.clpcEnable != 1) {
    pttDpdChannelCal(15, 2, 12, g, x, x, 0);
    return;
  }
  if (!full) {
    pttDpdChannelCal(15, 2, 12, g, 0, 0, 0);
    return;
  }
  pttDpdChannelCal(15, 2, 12, g, x, x, 1);
  FillPlutFromNvCache();
  pttDpdChannelCal(15, 2, 12, g, x, x, 0);
}

void halPhy_FillPlutAllBands(tHalMacContext* pMac) {
  tHalPhyGroup* phy = &pMac->hphy;
  const uint8_t bands = phy->nvCache[kProductBands];
  static constexpr uint8_t k0[] = {6}, k1[] = {36, 100, 161, 6}, k2[] = {36, 100, 161};
  const Channels ch = bands == 0 ? Channels{k0, 1} : bands == 1 ? Channels{k1, 4} : bands == 2 ? Channels{k2, 3} : Channels{};
  for (uint32_t k = 0; k < ch.n; ++k) {
    set_channel(phy, ch.list[k]);
    FillPlutFromNvCache();
    halPhy_FillPlutWithDpd(pMac);
  }
  if (bands == 0 || bands == 1) {
    // No phyPrepareBand is needed, since the last filled channel was 6, in the same band.
    HalPhy_SetChannel(phy, 1, 0);
    set_current(phy, 1, 0);
  } else if (bands == 2) {
    set_current(phy, 161, 3);
  }
}

void halPhy_StoreHdetDco24(tHalMacContext* pMac) {
  tHalPhyGroup* phy = &pMac->hphy;
  const uint32_t t0 = phyRegRead(0xfb0815d4);
  if (phyRfConfig.hdetcal2GEnable) {
    phyPrepareBand(phy, 1);
    // Slots are indexed by channel number, four bytes each, so channel 14 lands 56 bytes in and
    // slot 0 is not written. One phyPrepareBand serves all fourteen channels.
    for (uint8_t ch = 1; ch <= 14; ++ch) {
      HalPhy_SetChannel(phy, ch, 0);
      int32_t pair[2] = {};
      pttCalPlut(pair);
      std::memcpy(calTable[0] + phy_cal::kHdetDco24 + 4 * ch, &pair[1], 4);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "calTable[%d].hdetDcoStore24[%d] = hdetDco=%d", 0, ch, pair[1]);
      const uint32_t r = phyRegRead(0xfb01004c);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "RWLAN_TPC_PDADC_OFFSET_VALUE (%x)=%x, ", 0xfb01004cu, r & 0x7ff);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "attnVal=%d,  tiaVal=%d, biasVal=%d", phyRegRead(0xfb000e38), phyRegRead(0xfb000e48),
               phyRegRead(0xfb000e3c));
    }
    HalPhy_SetChannel(phy, 1, 0);
    set_current(phy, 1, 0);
  }
  // Unsigned subtraction keeps the difference right even if the counter wraps once in between.
  WLAN_LOG(WLAN_MODULE_HAL, 4, "***************delta time = %d", phyRegRead(0xfb0815d4) - t0);
}

void halPhy_ScpcPowerOnCal(tHalMacContext* pMac, uint8_t c) {
  tPhyRfConfig& rf = phyRfConfig;
  phyPrepareBand(&pMac->hphy, c);
  phyTempSensorFuseRead();
  phyScpcStart();
  phyCal_FillTxGainCodes();
  phyCal_LogTempCompState();
  rf.scpcTempCmpActive = rf.tempCmpTFuseEnable == 1 && rf.TFuseEnableRaw == 1;
  phyScpcInitialAtten(0);
  // isSCPC is raised just for the SCPCTempCompensation call, with the reference already set, and
  // is 0 again on return.
  rf.isSCPC = 1;
  rf.scpcTempRef = 1024;
  SCPCTempCompensation();
  rf.isSCPC = 0;
  phyCal_LogTempCompState();
}

void HalPhy_LogCalTable(void) {
  const uint32_t b = phyCal_GetBand();
  // Shows the first 24 byte pairs of the current band's row; the loop further down covers all five
  // rows.
  for (uint32_t k = 0; k < 24; ++k)
    WLAN_LOG(WLAN_MODULE_HAL, 4, "\ncalTable[%d] TxLoCorrectionValue[%d] = %x, %x", b, k,
             calTable[b][phy_cal::kTxLo + 2 * k], calTable[b][phy_cal::kTxLo + 2 * k + 1]);
  const uint32_t r = phyRegRead(0xfb000e00);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "RFIC_WLAN_TX5G_LO_MIX_DA_GAIN_OVRWRT_REG=%x=%x", 0xfb000e00u, r);
  for (uint32_t e = 0; e < 5; ++e)
    WLAN_LOG(WLAN_MODULE_HAL, 4, "calTable[%d] dco %d,%d %d,%d mpi %d", e, calTable[e][0], calTable[e][1],
             calTable[e][phy_cal::kRxDco2I], calTable[e][phy_cal::kRxDco2Q], mpi_of(e));
}
