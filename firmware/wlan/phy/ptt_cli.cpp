// The production test's debug command line: raw ADC capture, single calibrations with
// their read-backs, power-control experiments and predistortion dumps, chosen by the
// command word's high half (below 0x1000 the word is an ADC capture start).
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_clpc.h"
#include "phy_dpd_cal.h"
#include "phy_rf_config.h"
#include "phy_tx_power.h"
#include "ptt.h"
#include "wlan_log.h"

namespace {

constexpr const char* kLogSource = "pttDbgCli";
constexpr uint32_t kCaptureMax = 256;
constexpr uint32_t kNotSupported = 5;

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Sub-command 0x16: the TPC mode from the command line.
uint32_t close_tpc_loop(uint8_t* b, uint32_t a) {
  if (pttDpdState == 0) {
    pttWriteDpdBypassValues();
    WLAN_LOG(WLAN_MODULE_HAL, 4, "defautl to 1d for OLCP");
  } else {
    phyRegWrite(0xfb01847c, pttPhyRecord.clpcdpd_ofdmOffsetIdx);
    phyRegWrite(0xfb018484, pttPhyRecord.clpcdpd_11bOffsetIdx);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "clpcdpd_ofdmOffsetIdx=%d", pttPhyRecord.clpcdpd_ofdmOffsetIdx);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "dpdState = %d, input arg1=%d", pttDpdState, a);
  uint32_t mode = a;
  if (pttDpdState == 0) {
    pttSetTpcMode(a);
  } else if (a < 2) {
    mode = 1;
    pttSetTpcMode(1);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "openloop mode = 1");
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "CLI: pttCloseTpcLoop end");
  b[0] = static_cast<uint8_t>(mode);
  return 0;
}

void status_dump(tHalMacContext*, uint8_t* b) {
  const uint32_t v[7] = {pttPhyTest.testTpcClosedLoop, phyPttPower.powerCtrlMode,
                         static_cast<uint32_t>(phyPttPower.testForcedTxPower), phyPttPower.lastIndex,
                         phyPttPower.forcedIndex, ptt.forcedTxGain[0].coarsePwr, phyRegRead(0xfb010000)};
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->hphy.phy.test.testTpcClosedLoop = %d", v[0]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->hphy.phy.test.testTxGainIndexSource = %d", v[1]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->hphy.phy.test.testForcedTxPower = %d", static_cast<int16_t>(v[2]));
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->hphy.phy.test.testLastPwrIndex = %d", v[3]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->hphy.phy.test.testForcedTxGainIndex = %d", v[4]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->ptt.forcedTxGain[PHY_TX_CHAIN_0].coarsePwr = %d", v[5]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pMac->ptt.forcedTxGain[PHY_TX_CHAIN_0].finePwr = %d", ptt.forcedTxGain[0].finePwr);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "RWLAN_TPC_TXPWR_ENABLE_REG = %d", v[6]);
  for (int i = 0; i < 7; ++i) put32(b + 4 * i, v[i]);
}

// The first 256 samples of the predistortion capture ({I, Q} pairs), the I values and
// then the Q values, eight to a line with the line's first and last sample number.
void capture_dump() {
  for (uint32_t part = 0; part < 2; ++part) {
    if (part == 0) {
      WLAN_LOG(WLAN_MODULE_HAL, 4, "captured I samples");
    } else {
      WLAN_LOG(WLAN_MODULE_HAL, 4, "captured Q samples");
    }
    for (uint32_t i = 0; i < 256; i += 8) {
      const int16_t* s = dpdCaptureY + 2 * i + part;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "[%d-%d],%d\t,%d\t,%d\t,%d\t,%d\t,%d\t,%d\t,%d\n", i, i + 7, s[0], s[2],
               s[4], s[6], s[8], s[10], s[12], s[14]);
    }
  }
}

}  // namespace

uint32_t pttDbgCli(tHalMacContext* pMac, uint8_t* b) {
  const uint32_t w0 = u32(b), w1 = u32(b + 4), w2 = u32(b + 8);
  if (w0 < 0x1000) {
    // The start indexes the 1,024-sample capture buffer.
    if (w1 == 0 || w1 > kCaptureMax) return 1;
    return phyAdcCapture(w0 & 0x3ff, w1, w2, b + 12) != 0 ? 1 : 0;
  }
  switch (w0 >> 16) {
    case 0x1: {
      uint8_t cal[32] = {};
      put32(cal + 4, w1);
      const uint32_t s = pttCalAccess(pMac, 0x3102, cal);
      put32(b, cal[0]);
      put32(b + 4, cal[1]);
      put16(b + 12, w1);
      put16(b + 14, w0);
      put16(b + 16, cal[0]);
      put16(b + 18, cal[1]);
      return s;
    }
    case 0x2: {
      uint8_t cal[16] = {};
      put32(cal + 12, w1);
      pttCalAccess(pMac, 0x32b3, cal);
      std::memcpy(b + 12, cal, 12);
      put16(b + 24, 0xffff);
      put16(b + 26, 0x5555);
      put16(b + 28, 0xffff);
      put16(b + 30, 0x5555);
      return 0;
    }
    case 0x3: {
      const uint8_t g[1] = {static_cast<uint8_t>(w1)};
      phyHkTxLoCal(g, 1, 0, 1, 0);
      phyTxLoGetCorrection(b + 12, w1);
      return 0;
    }
    case 0x4: halPhy_Start(pMac, nullptr); return 0;
    case 0x5:
      pttStartStopTxPacketGen(pMac, 0);
      pttSetTpcMode(0);
      pttClpcHdetStart(pMac);
      return 0;
    case 0x6:
      pttSetRfGain(pMac, w1);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "rfGain = %d", w1);
      return 0;
    case 0x7:
    case 0x13: {
      const uint32_t raw = w0 >> 16 == 0x7 ? clpc_cal_read_pd() : clpc_cal_read_detector();
      WLAN_LOG(WLAN_MODULE_HAL, 4, "rawAdc = %d", raw);
      put32(b + 4, raw);
      return 0;
    }
    case 0x8: pttClpcHdetStop(pMac); return 0;
    case 0x9:
      for (uint32_t k = 0; k < 16; ++k) {
        phyRegField(0xfb000e4c, 7, 4, (16 * w1 + k) & 0xf);
        put16(b + 12 + 2 * k, clpc_cal_read_pd());
      }
      return 0;
    case 0xa: {
      const uint32_t m = phyRegRead(0xfb010008);
      put32(b + 16, phyPttPower.powerCtrlMode);
      put32(b + 20, static_cast<uint32_t>(phyPttPower.testForcedTxPower));
      put32(b + 24, phyPttPower.forcedIndex);
      put32(b + 28, m & 7);
      put32(b + 32, m >> 3 & 1);
      return 0;
    }
    case 0xb: {
      const uint8_t* d = pMac->hphy.nvTables[3];
      if (!d) return 0;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "domain(A) = %d", pMac->hphy.regDomainIdx);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "domain(B) = %d", d[0]);
      for (uint32_t i = 0; i < 256; ++i) WLAN_LOG(WLAN_MODULE_HAL, 5, "i = %d, value=%d", i, d[i]);
      std::memcpy(b + 7, d, 58);
      return 0;
    }
    case 0xd: pttSetTpcMode(w1 & 0xff); return 0;
    case 0xe: pttSetTxGainIndexSource(pMac, w1); return 0;
    case 0xf: pttSetForcedTxGainIndex(pMac, w1 & 0xff); return 0;
    case 0x10:
    case 0x17: pttSetForcedTxPower(pMac, static_cast<int16_t>(w1 & 0xffff)); return 0;
    case 0x14: pttClpcCalExt(pMac, 1, 8, 3, 0, 0); return 0;
    case 0x15: pttClpcCalExt(pMac, 0, 8, 3, w1 & 0xffff, 0); return 0;
    case 0x16: return close_tpc_loop(b, w1);
    case 0x19: status_dump(pMac, b); return 0;
    case 0x20: {
      int32_t r[2] = {};
      pttCalPlut(r);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "hdetCalValues.hdetDcoOffset = %d", r[1]);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "hdetCalValues.hdetDcocCode = %d", r[0]);
      put16(b + 12, static_cast<uint32_t>(r[1]));
      put16(b + 14, static_cast<uint32_t>(r[0]));
      return 0;
    }
    case 0x60:
      pttDpdCal(pMac, w1);
      pttDpdState = 1;
      capture_dump();
      return 0;
    case 0x90: {
      uint8_t* arrays = halPhyCtx.workBuffer;
      if (!arrays) return 0;
      pttGetDpdTable(pMac, arrays);
      for (uint32_t i = 0; i < 128; ++i) {
        auto at = [arrays, i](uint32_t k) { return static_cast<int16_t>(arrays[256 * k + 2 * i] | arrays[256 * k + 2 * i + 1] << 8); };
        WLAN_LOG(WLAN_MODULE_HAL, 5,
                 " dpd_utils_read_cal_values((tANI_U8) i=%d, threshold=%d,aoffset=%d, again=%d, poffset=%d, pgain=%d ",
                 i, at(0), at(1), at(2), at(3), at(4));
      }
      WLAN_LOG(WLAN_MODULE_HAL, 4, "source %d index %d ofdm %d 11b %d", phyPttPower.powerCtrlMode,
               phyPttPower.forcedIndex, phyRegRead(0xfb01847c), phyRegRead(0xfb018484));
      return 0;
    }
    case 0x92:
      if (w1) {
        phyRegRmw(0xfb018000, 0, 1u << 3);
        WLAN_LOG(WLAN_MODULE_HAL, 4, " dRWLAN_TXFIR_CFG_DPD_BYPASS = 1");
      } else {
        phyRegRmw(0xfb018000, 1u << 3, 0);
        WLAN_LOG(WLAN_MODULE_HAL, 4, " dRWLAN_TXFIR_CFG_DPD_BYPASS = 0");
      }
      return 0;
    case 0x93:
      phyPttPower.powerCtrlMode = 1;
      phyPttPower.forcedIndex = static_cast<uint8_t>(w1);
      WLAN_LOG(WLAN_MODULE_HAL, 4, " testTxGainIndexSource = %d, testForcedTxGainIndex = %d", 1, w1 & 0xff);
      return 0;
    case 0x94:
      pttWriteDpdBypassValues();
      WLAN_LOG(WLAN_MODULE_HAL, 4, " RWLAN_TXFIR_GAIN_OFFSET_OFDM_REG ==> 19");
      WLAN_LOG(WLAN_MODULE_HAL, 4, " RWLAN_TXFIR_GAIN_OFFSET_11B_REG ==> 19");
      return 0;
    case 0x95: pttScpcSetPower(pMac, w1); return 0;
    case 0x100: pttDpdSetupForChannel(pMac, 12); return 0;
    case 0x101: pttGetRfConfig(pMac); return 0;
    case 0x103: pttStartTxQuick(pMac, 0, w1, 0, 7, 4000); return 0;
    default: return kNotSupported;
  }
}
