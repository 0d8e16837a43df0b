// Production-test TX power control: the power-control modes (open loop, SCPC, closed
// loop, closed loop with the alternative table) with their gain tables, the power
// lookup table from the NV calibration, forced gain index and power, the packet
// generator's power index, the set-power and close-loop commands, the closed-loop and
// detector tests and the predistortion table.
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_clpc.h"
#include "phy_dpd_cal.h"
#include "phy_tx_power.h"
#include "ptt.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"

uint8_t pttGainTablesFrozen;
int32_t pttPlutDigAdjust;
int32_t owpcAdj;
uint32_t pttLastTpcMode, pttTpcModeRequests;

namespace {

constexpr const char* kLogSource = "pttTxPower";
constexpr uint32_t kTpcMode = 0xfb010008, kPdOffset = 0xfb01004c, kPlut = 0xfb010800;
constexpr uint32_t kGainA = 0xfb010c00, kGainB = 0xfb010c80, kTxfirCfg = 0xfb018000;
constexpr uint32_t kOfdmOffset = 0xfb01847c, k11bOffset = 0xfb018484;
constexpr uint32_t kModeCodes[4] = {2, 4, 5, 1};  // TPC mode register value of modes 0..3
constexpr uint8_t kXpaSteps[5] = {1, 2, 3, 30, 31};

uint32_t g_savedOfdm = 29, g_saved11b = 29;
uint8_t g_savedClosedLoop;

tHalMacContext* mac() { return halGetMacContext(); }
bool on_5g() { return phyCal_GetBand() != 0; }
bool ext_detector() { return (on_5g() ? phyRfConfig.clpc_ext_det_5Ge : phyRfConfig.clpc_ext_det_2_4G) != 0; }

uint32_t channel_index() {
  const uint32_t c = halPhyCtx.curRfChannelIdx;
  return c < PHY_RF_CHANNELS ? c : 0;
}
const uint8_t* nv_plut() { return mac()->hphy.nvCache + PHY_NV_PLUT + 256 * channel_index(); }

void fill_plut(int32_t d, bool count) {
  const uint8_t* t = nv_plut();
  uint32_t high = 0, low = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    int32_t v = t[i] - d;
    if (v > 127) {
      if (!count) WLAN_LOG(WLAN_MODULE_HAL, 5, "%s: %d: Effective PLUT entry too high (%d), setting 127>>1", "FillPlutFromNvCache", __LINE__, v);
      v = 127;
      ++high;
    } else if (v < 0) {
      if (!count) WLAN_LOG(WLAN_MODULE_HAL, 5, "%s: %d: Effective PLUT entry too low (%d), setting 0", "FillPlutFromNvCache", __LINE__, v);
      v = 0;
      ++low;
    }
    phyRegWrite(kPlut + 4 * i, static_cast<uint32_t>(v >> 1));
  }
  if (count) WLAN_LOG(WLAN_MODULE_HAL, 4, "cntbigger127=%d, cntsmaller0=%d", high, low);
}

bool generator_on() { return ptt.frameGenEnabled == 1 && ptt.phyDbgFrameGen == 1; }

uint32_t restart_generator(tHalMacContext* pMac) {
  if (pttStartStopTxPacketGen(pMac, 0) != 0) return 1;
  return pttStartStopTxPacketGen(pMac, 1);
}

int32_t bypass_value() { return rfGetChipVersion() == 13 && phyRfConfig.rfDovaULTvariant ? 0xf : 0x1d; }

}  // namespace

uint32_t pttCurMode(void) { return phyRegRead(kTpcMode) & 7; }

void pttTemperatureCompensation(uint32_t curMode) {
  if (curMode == 4) {
    if (phyRfConfig.scpcEnhancementEnable == 1) {
      phyTempCompDispatch(1);
    } else {
      tempCmpSwCountInterval = 1024;
      SCPCTempCompensation();
    }
  } else if (phyRfConfig.clpcTempCmpEnableNV == 1 && (curMode == 5 || curMode == 1)) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "clpcTempCmpEnableNV= %d, curMode=%d", phyRfConfig.clpcTempCmpEnableNV, curMode);
    phyTempCompDispatch(1);
  }
}

void pttWriteDpdBypassValues(void) {
  const uint32_t v = static_cast<uint32_t>(bypass_value());
  phyRegWrite(kOfdmOffset, v);
  phyRegWrite(k11bOffset, v);
}

void pttDpdBypassUpdate(void) {
  const uint32_t band = phyCal_GetBand();
  const uint32_t mode = pttCurMode();
  // Predistortion runs on the 5 GHz bands whose calibrations succeeded at least as often
  // as they failed, in the modes that use it.
  const bool dpdAllowed = band != 0 && calTable[band][PHY_CAL_DPD_FAILS] <= calTable[band][PHY_CAL_DPD_SUCCESSES];
  if (dpdAllowed && mode != 1 && mode != 2) {
    phyRegRmw(kTxfirCfg, 1u << 3, 0);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "band=%d, at the end of set channel dpd by pass is false", band);
  } else {
    phyRegRmw(kTxfirCfg, 0, 1u << 3);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "band=%d, at the end of set channel dpd by pass is true", band);
  }
}

uint32_t pttSetTpcMode(uint32_t mode) {
  tHalMacContext* pMac = mac();
  mode &= 3;
  pttLastTpcMode = mode;
  ++pttTpcModeRequests;
  pttStopTransmitters(pMac);
  uint8_t a[32], b[32];
  std::memcpy(a, mode == 3 ? pttGainTableAlt : pttGainTableA, 32);
  std::memcpy(b, ext_detector() ? pttGainTableExtB : pttGainTableB, 32);
  uint32_t offset = phyRegRead(kPdOffset) & 0x7ff;
  if (mode >= 2) {
    FillPlutFromNvCache();
    phyRegField(0xfb010048, 1, 0, phyRfConfig.custom_clpc_range_select & 3);
    if (pMac->gDriverType == 1) {
      int32_t r[2] = {};
      pttCalPlut(r);
      offset = static_cast<uint32_t>(r[1]) & 0x7ff;
    }
  }
  phyRegWrite(kTpcMode, kModeCodes[mode]);
  phyRegField(kPdOffset, 10, 0, offset);
  pttPhyTest.testTpcClosedLoop = mode >= 2;
  if (!pttGainTablesFrozen && (mode == 1 || mode == 2)) {
    if (mode == 1) a[0] = static_cast<uint8_t>(clpcComboGain & 31);
    for (uint32_t i = 0; i < 32; ++i) {
      phyRegField(kGainB + 4 * i, 3, 0, b[i]);
      phyRegWrite(kGainA + 4 * i, a[i]);
    }
    if (pMac->gDriverType != 1 && phyCal_GetXpaFlag()) {
      const uint32_t set = mode == 1 || mode == 2 ? 0 : 1;
      for (uint32_t k = 0; k < 5; ++k) {
        phyRegField(kGainA + 4 * kXpaSteps[k], 4, 0, pttXpaSteps[set][k]);
        phyRegField(kGainB + 4 * kXpaSteps[k], 3, 0, pttXpaStepsB[set]);
      }
    }
  }
  phyRegWrite(0xfb010054, mode == 2 ? 3084 : mode == 3 ? 1300 : 780);
  if (!ext_detector()) phyRegField(0xfb010054, 5, 0, on_5g() ? 42 : mode == 3 ? 20 : 12);
  return 0;
}

uint32_t pttReapplyTpcMode(tHalMacContext* pMac) {
  const uint32_t cur = pttCurMode();
  pttSetTpcMode(0);
  pttSetTpcMode(cur == 4 ? 1 : cur == 5 ? 2 : cur == 1 ? 3 : 0);
  pttDpdBypassUpdate();
  pttConfigRxFilter(pMac);
  return 0;
}

void FillPlutFromNvCache(void) {
  const uint8_t* t = nv_plut();
  WLAN_LOG(WLAN_MODULE_HAL, 2, "FillPlutFromNvCache: curChannel = %d, plutIn[0] = %d, plutIn[255] = %d",
           mac()->hphy.curChannel, t[0], t[255]);
  fill_plut(static_cast<int8_t>(2 * pttPlutDigAdjust), false);
  for (uint32_t i = 0; i < 256; i += 16) WLAN_LOG(WLAN_MODULE_HAL, 5, "plutIn[%d]=%d", i, t[i]);
}

void FillPlutFromNvCacheTempCompCorr(int32_t userAdjust) {
  const int32_t d = static_cast<int8_t>(2 * pttPlutDigAdjust - 2 * userAdjust);
  if (d == 0) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "%s: %d: No adjustment and return", "FillPlutFromNvCacheTempCompCorr", __LINE__);
    return;
  }
  fill_plut(d, true);
}

void pttCalPlut(int32_t out[2]) {
  tHalMacContext* pMac = mac();
  const uint32_t savedMode = phyRegRead(kTpcMode), savedOffset = phyRegRead(kPdOffset);
  clpc_cal_hdet_setup(1);
  static const uint8_t addr[6] = {};
  phyDbgPktgen_Start(1, 7, 10, 2, 0, nullptr, 1, 10, 0, 0, 0, addr, addr, addr, 0);
  const uint32_t enable = halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS && on_5g() ? 0xfb000e08 : 0xfb000e18;
  phyRegRmw(enable, 0, 1u << 15);
  palSleepUsNoYield(100);
  uint32_t sum = 0;
  for (int i = 0; i < 8; ++i) {
    sum += phyRegRead(0xfb010034) & 0x7ff;
    palSleepUsNoYield(10);
  }
  const uint32_t avg = sum / 8;
  phyRegField(kPdOffset, 10, 0, avg);
  phyRegRmw(enable, 1u << 15, 0);
  if (pMac->gDriverType != 1) {
    phyRegRmw(0xfb004000, 0, 1u << 12);
    phyRegWrite(0xfb004058, 2);
  }
  ptt.numTestPackets = 0;
  ptt.payloadLength = 1000;
  out[0] = static_cast<int32_t>(phyRegRead(0xfb01004c) >> 16 & 0xffff);
  out[1] = static_cast<int32_t>(avg);
  FillPlutFromNvCache();
  phyRegWrite(kTpcMode, savedMode);
  phyRegWrite(kPdOffset, (savedOffset & ~0x7ffu) | avg);
}

uint32_t pttSetForcedTxGainIndex(tHalMacContext* pMac, uint32_t index) {
  if (index >= 32) return 1;
  const bool wasOn = generator_on();
  if (wasOn) pttStartStopTxPacketGen(pMac, 0);
  const uint32_t ceiling = nv_plut()[255] >> 2;
  phyPttPower.forcedIndex = static_cast<uint8_t>(index < ceiling ? index : ceiling);
  phyPttPower.powerCtrlMode = 1;
  if (wasOn) pttStartStopTxPacketGen(pMac, 1);
  return 0;
}

uint32_t pttSetTxGainIndexSource(tHalMacContext* pMac, uint32_t source) {
  if (source > 4) return 1;
  if (pttPhyTest.testTpcClosedLoop == 1 || phyRfConfig.isSCPC == 1) phyPttPower.powerCtrlMode = source;
  return restart_generator(pMac);
}

uint32_t pttSetForcedTxPower(tHalMacContext* pMac, int32_t p) {
  if (p < -5000 || p > 5000) return 1;
  const int32_t top = nv_plut()[255];
  const int32_t max = 100 * ((top >> 3) + 6);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "after gated by plut, dbmPwrMax=%d, plutIn[255]=%d, isSCPC=%d", max, top,
           phyRfConfig.isSCPC);
  phyPttPower.testForcedTxPower = static_cast<int16_t>(p > max && phyRfConfig.isSCPC == 0 ? max : p);
  const bool wasEnabled = ptt.frameGenEnabled == 1;
  pttStartStopTxPacketGen(pMac, 0);
  pttPhyTest.forcedPowerApplied = 1;
  if (wasEnabled && ptt.phyDbgFrameGen == 1) pttStartStopTxPacketGen(pMac, 1);
  return 0;
}

uint32_t pttSetTxGainTable(tHalMacContext*, uint32_t chain, uint32_t first, uint32_t last, const uint8_t* v) {
  // The record keeps one chain's table; a second chain's would run over the flags behind it.
  if (chain != 0 || last >= 32) return 1;
  for (uint32_t i = first; i <= last; ++i) {
    ptt.txGainTable[i][0] = static_cast<uint8_t>(v[i - first] >> 4);
    ptt.txGainTable[i][1] = v[i - first] & 15;
  }
  return 0;
}

uint32_t pttFillTxGainTable(tHalMacContext*, uint32_t chain, uint8_t value) {
  if (chain != 0) return 1;
  for (auto& e : ptt.txGainTable) e[0] = static_cast<uint8_t>(value >> 4), e[1] = value & 15;
  phyPttPower.forcedIndex = 0;
  phyPttPower.powerCtrlMode = 1;
  return 0;
}

uint32_t pttSetPowerLut(tHalMacContext*, uint32_t chain, uint32_t first, uint32_t last, const uint8_t* v) {
  if (chain > 1) return 1;
  for (uint32_t i = first; i <= last && i < 256; ++i) phyRegWrite(kPlut + 4 * i, v[i - first]);
  return 0;
}

uint32_t pttGetPowerLut(tHalMacContext*, uint32_t chain, uint8_t* v) {
  if (chain > 1) return 1;
  for (uint32_t i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(phyRegRead(kPlut + 4 * i));
  return 0;
}

uint32_t pttSetRfGain(tHalMacContext*, uint32_t w) {
  const uint32_t rf = w >> 16, bb = w & 0xffff;
  // Older parts take the gain through the closed-loop gain setter, newer ones write
  // gain entry 0 directly.
  if (rfGetChipVersion() < 2)
    clpc_cal_set_gain(1, rf, bb, 0);
  else
    clpc_cal_set_gain_entry(0, rf, bb);
  return 0;
}

uint32_t pttGetTxPowerReport(tHalMacContext*, uint8_t* r) {
  if (!ptt.phyDbgFrameGen && !ptt.wfmEnabled) return 1;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "frameGenEnabled = %d,phyDbgFrameGen=%d, wfmEnabled=%d ", ptt.frameGenEnabled,
           ptt.phyDbgFrameGen, ptt.wfmEnabled);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "_clpc_ext_coupler = %d,clpc_isHwLoop=%d", phyRfConfig.clpc_ext_coupler,
           pttPhyTest.testTpcClosedLoop);
  const uint32_t pd = pttPhyTest.testTpcClosedLoop ? clpc_cal_read_pd() : clpc_cal_read_pd_avg();
  std::memset(r, 0, 16);
  for (int i = 0; i < 4; ++i) {
    r[i] = static_cast<uint8_t>(ptt.rate >> (8 * i));
    r[4 + i] = static_cast<uint8_t>(pttPhyTest.testCbState >> (8 * i));
  }
  r[8] = pttPhyTest.testChannel;
  r[9] = phyPttPower.lastIndex;
  r[14] = static_cast<uint8_t>(pd);
  r[15] = static_cast<uint8_t>(pd >> 8);
  return 0;
}

uint32_t pttGetTxPowerIndex(tHalMacContext* pMac, uint8_t* out) {
  int32_t offset = 0;
  const uint32_t cls = phyRateClass(ptt.rate);
  if (phyRfConfig.isSCPC == 0 && (cls == 1 || cls == 2)) {
    const int8_t code = cls == 1 ? phyRfConfig.rateClassPwrOffset1 : phyRfConfig.rateClassPwrOffset2;
    const int32_t k = ((static_cast<uint8_t>(code) & 0x0F) ^ 0x08) - 0x08;  // signed 4-bit
    offset = 50 * k;
  }
  int32_t index = 0;
  switch (phyPttPower.powerCtrlMode) {
    case 1: index = phyPttPower.forcedIndex; break;
    case 2: {
      int32_t p = phyPttPower.testForcedTxPower;
      if (p == -1) {
        int16_t d = 0;
        p = halPhyGetPwrFromRate2PwrTable(pMac, ptt.rate, &d) == 0 && d >= 1 && d <= 2499 ? d : 1000;
      }
      if (phyRfConfig.isSCPC) {
        uint8_t idx = 0;
        halPhyScpcPowerIdxForChannel(pMac, p, &idx, halPhyCtx.curRfChannelIdx);
        index = idx;
        WLAN_LOG(WLAN_MODULE_HAL, 4, "commanded power=%d, pwr idex=%d", p, index);
      } else {
        p += offset;
        p = p < 600 ? 600 : p > 2150 ? 2150 : p;
        index = 31 - (31 * (2200 - p)) / 1600;
      }
      break;
    }
    case 3: {
      uint32_t c = rfGetChannelIndex(pttPhyTest.testChannel, pttPhyTest.testCbState);
      if (c >= PHY_RF_CHANNELS) {
        WLAN_LOG(WLAN_MODULE_HAL, 2, "rfChannel Index Invalid = %d default to %d", c, 0);
        c = 0;
      }
      int16_t nv = 0;
      halPhyGetPwrFromRate2PwrTable(pMac, ptt.rate, &nv);
      int32_t p = nv + phyPttPower.testForcedTxPower + offset;
      p = p < 600 ? 600 : p > 2150 ? 2150 : p;
      if (phyRfConfig.isSCPC) {
        uint8_t idx = 0;
        halPhyScpcPowerIdxForChannel(pMac, p, &idx, c);
        index = idx;
      } else {
        index = p >= 2200 ? 31 : (p - 600) * 2 / 100;
      }
      break;
    }
    default: index = phyPttPower.lastIndex; break;
  }
  index = index < 0 ? 0 : index > 31 ? 31 : index;
  *out = static_cast<uint8_t>(index);
  phyPttPower.lastIndex = static_cast<uint8_t>(index);
  return 0;
}

uint32_t pttScpcSetPower(tHalMacContext* pMac, uint32_t w) {
  uint8_t psat = 0;
  pttGetPsat(pMac, &psat);
  pttStartStopTxPacketGen(pMac, 0);
  phyRegWrite(kGainA, clpcComboGain);
  phyRegWrite(kPlut, 15);
  phyRegWrite(0xfb010050, clpcInitOlOffset);
  pttWriteDpdBypassValues();
  const int32_t p = static_cast<int32_t>(w & 0xff);
  const int32_t r2p = p < 128 ? 50 * p + 600 : 600;
  const int32_t x = 100 * owpcAdj - 16 * (10 * psat - r2p - 600);
  int32_t mpi = x > 0 ? (x + 400) / 800 : (x - 400) / 800;
  mpi = mpi < 0 ? 0 : mpi > 31 ? 31 : mpi;
  WLAN_LOG(WLAN_MODULE_HAL, 4, " R2P_half=%d, MPI=%d, owpcAdj=%d", p, mpi, owpcAdj);
  phyPttPower.powerCtrlMode = 1;
  phyPttPower.forcedIndex = static_cast<uint8_t>(mpi);
  const uint32_t status = pttStartStopTxPacketGen(pMac, 1);
  const uint32_t en = phyRegRead(0xfb010000);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "TPC enable %d %d %d", en & 1, en >> 1 & 1, en >> 2 & 1);
  return status;
}

uint32_t pttSetTxPower(tHalMacContext* pMac, uint32_t w) {
  const uint32_t p = w & 0xff;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "comboGain=%d, R2P_half=%d", w, p);
  if (phyRfConfig.isSCPC == 0 && pttCurMode() == 2) {
    uint32_t g = w;
    if (p > 128) g = (w & 0xffff0000u) | (static_cast<uint32_t>(-static_cast<int32_t>(w & 0x3f)) & 0xffff);
    return pttSetTxWaveformGain(pMac, 0, static_cast<uint8_t>(g));
  }
  if (phyRfConfig.isSCPC == 1) return pttScpcSetPower(pMac, w);
  return 0;
}

uint32_t pttCloseTpcLoop(tHalMacContext* pMac, uint8_t tpcClose) {
  if (tpcClose == 1 && halPhyCtx.clpcEnable != 1) return 1;
  pttSaveRestoreTxSettings(pMac, 1);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "before: msgBody->CloseTpcLoop.tpcClose=%d", tpcClose);
  const uint8_t mode3 = on_5g() ? phyRfConfig.override_5G_CLPC_Mode3 : phyRfConfig.override_2G_CLPC_Mode3;
  if (mode3 && tpcClose == 2) tpcClose = 3;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "after: msgBody->CloseTpcLoop.tpcClose=%d", tpcClose);
  if (tpcClose <= 1) {
    pttWriteDpdBypassValues();
  } else {
    phyRegWrite(kOfdmOffset, g_savedOfdm);
    phyRegWrite(k11bOffset, g_saved11b);
  }
  pttSetTpcMode(tpcClose);
  phyRfConfig.isSCPC = tpcClose == 1 ? 1 : 0;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "close mode = msgBody->CloseTpcLoop.tpcClose=%d, dpd_stat=%d, isSCPC=%d", tpcClose,
           pttDpdState, phyRfConfig.isSCPC);
  pttDpdBypassUpdate();
  pttSaveRestoreTxSettings(pMac, 0);
  pttTemperatureCompensation(pttCurMode());
  pttMsgApi.tpcCloseCache = tpcClose;
  return 0;
}

uint32_t pttClpcHdetStart(tHalMacContext* pMac) {
  g_savedClosedLoop = pttPhyTest.testTpcClosedLoop;
  if (g_savedClosedLoop == 0) {
    static const uint8_t list[] = {0, 0xff};
    phyTxLoCal(list, 0, 1);
    palSleepUsNoYield(20000);
  }
  if (ext_detector() || rfGetChipVersion() >= 2) {
    phyRegField(0xfb010048, 1, 0, phyRfConfig.custom_clpc_range_select & 3);
    pttStartStopTxPacketGen(pMac, 0);
    clpc_cal_hdet_setup(1);
    const uint32_t idx = clpc_cal_get_max_pwr_idx();
    ptt.rate = 7;
    ptt.payloadLength = 1000;
    ptt.interFrameSpace = 10;
    ptt.preamble = 2;
    ptt.crc = 1;
    ptt.numTestPackets = 0;
    phyDbgPktgen_Start(idx & 31, 7, 1000, 2, 0, nullptr, 0, 10, 0, 0, 0, ptt.addr1, ptt.addr2, ptt.addr3, 1);
    palSleepUsNoYield(100);
    ptt.frameGenEnabled = 1;
    phyRegRmw(0xfb000e18, 1u << 15, 0);
    palSleepUsNoYield(100);
  } else {
    clpc_cal_set_gain(0, 0, 0, 0);
    phyPttPower.lastIndex = 31;
  }
  pttPhyTest.testTpcClosedLoop = 1;
  return 0;
}

uint32_t pttClpcHdetStop(tHalMacContext* pMac) {
  pttStopWaveform(pMac);
  clpc_cal_end();
  pttPhyTest.testTpcClosedLoop = g_savedClosedLoop;
  return 0;
}

uint32_t pttSwClpcCal(tHalMacContext* pMac, const uint8_t* body) {
  const uint32_t step = body[0];
  if (step == 0) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "before call sw clpc cal setup");
    pttStartStopTxPacketGen(pMac, 0);
    clpc_cal_sw_cal_setup(1, body[4]);
    phyPttPower.powerCtrlMode = 1;
    phyPttPower.forcedIndex = body[4] & 31;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "start frame gen");
    return pttStartStopTxPacketGen(pMac, 1);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "cal sw clpc cal operation");
  const int32_t cmd = static_cast<int8_t>(body[4]);
  clpc_cal_sw_cal_step(1, cmd, body + 8, 0, 31, 1);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "after call sw clpc cal");
  WLAN_LOG(WLAN_MODULE_HAL, 4, "clpcMode = %d, txCmdPwr=%d, pwrMax_pwrMin=%d, set=%d", 1, cmd, 31, 1);
  return 0;
}

uint32_t pttClpcCalExt(tHalMacContext* pMac, uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  clpcSwCal.pdReadOut = d;
  clpc_cal_set_gain(mode, a, b, c);
  if (mode == 1) {
    pttStartStopTxPacketGen(pMac, 0);
    palSleepUsNoYield(1000);
    const int32_t idx = static_cast<int32_t>(clpc_cal_get_max_pwr_idx()) - static_cast<int32_t>(a);
    phyDbgPktgen_Start(static_cast<uint32_t>(idx < 0 ? 0 : idx) & 31, 7, 1000, 2, 0, nullptr, 0, 10, 0, 0, 0,
                       ptt.addr1, ptt.addr2, ptt.addr3, 1);
    ptt.frameGenEnabled = 1;
    phyRegRmw(0xfb000e18, 1u << 15, 0);
    palSleepUsNoYield(100);
  }
  return 0;
}

uint32_t pttDpdCal(tHalMacContext* pMac, uint32_t) {
  if ((on_5g() ? phyRfConfig.clpc_bypass_dpd : phyRfConfig.clpc_bypass_dpd_2G) != 0) return 0;
  phyDpdCal(&pMac->hphy, clpcComboGain, 0, 0, 0, 0, 0, on_5g() ? 0 : 15, 20, 1);
  return 0;
}

uint32_t pttGetDpdTable(tHalMacContext*, uint8_t* arrays) {
  for (uint32_t i = 0; i < 128; ++i) {
    uint32_t w[4];
    for (uint32_t k = 0; k < 4; ++k) w[k] = phyRegRead(0xfb019000 + 16 * i + 4 * k);
    const uint32_t raw[5] = {w[0] & 0xfff, (w[0] >> 12 & 0xf) | (w[1] & 0xff) << 4,
                             (w[1] >> 8 & 0xff) | (w[2] & 0xf) << 8, w[2] >> 4 & 0xfff, w[3] & 0xfff};
    for (uint32_t k = 0; k < 5; ++k) {
      const int32_t v = phyCal_SignExtend(raw[k], 12);
      arrays[256 * k + 2 * i] = static_cast<uint8_t>(v);
      arrays[256 * k + 2 * i + 1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
    }
  }
  return 0;
}

uint32_t pttSetDpdTable(tHalMacContext*, const uint8_t* arrays) {
  for (uint32_t i = 0; i < 128; ++i) {
    int32_t v[5];
    for (uint32_t k = 0; k < 5; ++k)
      v[k] = static_cast<int16_t>(arrays[256 * k + 2 * i] | arrays[256 * k + 2 * i + 1] << 8);
    phyDpdWriteTableEntry(i, v[0], v[1], v[2], v[3], v[4]);
  }
  return 0;
}
