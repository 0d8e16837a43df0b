// The production-test dispatcher: one message decoded in place, one operation run on
// its body, the status stored in msgResponse. Fields of the body are little-endian at
// any alignment, so they are assembled and stored byte by byte.
#include <cstring>

#include "hal_context.h"
#include "hal_nv.h"
#include "hal_phy.h"
#include "hal_named_only.h"
#include "phy_cal.h"
#include "phy_callees.h"
#include "phy_rf_config.h"
#include "ptt.h"
#include "wlan_log.h"
#include "wlan_pal.h"

tPttMsgApiState pttMsgApi;

namespace {

constexpr const char* kLogSource = "pttMsgApi";
constexpr uint32_t kDumpReqBytes = 28;
constexpr uint16_t kNoAnswerVersion = 0x7fff;

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// PTT_MSG_DBG_DUMP: the five arguments as a HAL dump command that answers nobody.
uint32_t dbg_dump(tHalMacContext* pMac, const uint8_t* body) {
  void* buffer = nullptr;
  const uint32_t r = palAllocateCommandBuff(&buffer, kDumpReqBytes);
  if (r != 0 || !buffer) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "Failed to allocate tHalDumpCmdReqMsg");
    return r ? r : 1;
  }
  uint8_t* m = static_cast<uint8_t*>(buffer);
  std::memset(m, 0, kDumpReqBytes);
  put16(m, 121);
  put16(m + 2, kNoAnswerVersion);
  put32(m + 4, kDumpReqBytes);
  std::memcpy(m + 8, body, 20);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "PTT Dump command is used");
  if (!halMsg_DumpCommandReq) {
    palFreeCommandBuff(buffer);
    return 1;
  }
  return halMsg_DumpCommandReq(pMac, buffer, kDumpReqBytes);
}

uint32_t set_rx_disable_mode(tHalMacContext* pMac, const uint8_t* body) {
  uint8_t flags[5];
  std::memcpy(flags, body, 5);
  return pttSetRxDisableMode(pMac, flags);
}

uint32_t get_rx_pkt_counts(tHalMacContext* pMac, uint8_t* body) {
  uint32_t c[3] = {u32(body), u32(body + 4), u32(body + 8)};
  const uint32_t status = pttGetRxPktCounts(pMac, c);
  for (int i = 0; i < 3; ++i) put32(body + 4 * i, c[i]);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "\ntotalRxPackets=%ud, totalMacRxPackets=%ud totalMacFcsErrPackets=%ud", c[0], c[1],
           c[2]);
  return status;
}

uint32_t query_tx_status(tHalMacContext* pMac, uint8_t* body) {
  uint32_t c[9] = {};
  uint8_t busy = 0;
  const uint32_t status = pttQueryTxStatus(pMac, c, &busy);
  if (status == 0) {
    for (int i = 0; i < 9; ++i) put32(body + 4 * i, c[i]);
    body[36] = busy;
  }
  return status;
}

uint32_t dispatch(tHalMacContext* pMac, uint32_t id, uint8_t* b) {
  switch (id) {
    case 0x3000:
      pttModuleInitDefaults(pMac);
      std::memcpy(b, &ptt, PTT_BODY_BYTES);
      return 0;
    case 0x3019: return halNv_BlankAllTables(pMac) ? 1 : 0;
    case 0x301f: {
      const uint32_t t = u32(b);
      if (halNv_RemoveTable(pMac, t) != 0) return 1;
      if (t == 2 || t == 3) pMac->hphy.nvTables[t] = nullptr;  // the cached pwrOptimum / regDomains
      return 0;
    }
    case 0x3020: return pttGetNvTable(pMac, u32(b), b + 4, PTT_BODY_BYTES - 4);
    case 0x3021: return pttSetNvTable(pMac, u32(b), b + 4, PTT_BODY_BYTES - 4);
    case 0x3022: return halNv_StoreTable(pMac, u32(b)) ? 1 : 0;
    case 0x3023: return halPhy_SetRegDomain(pMac, u32(b)) ? 1 : 0;
    case 0x3040: {
      uint32_t v = 0;
      const uint32_t s = pttReadRegister(u32(b), &v);
      if (s == 0) put32(b + 4, v);
      return s;
    }
    case 0x3041: return pttWriteRegister(u32(b), u32(b + 4));
    case 0x3044: return pttReadMemory(u32(b), b + 8, u32(b + 4));
    case 0x3045: return pttWriteMemory(u32(b), b + 8, u32(b + 4));
    case 0x304f: return pttEnableChains(pMac, u32(b));
    case 0x3050: return pttMsgSetChannel(pMac, u32(b), u32(b + 4));
    case 0x3071: return pttSetWaveform(pMac, b, u16(b + 2000));
    case 0x3072: {
      const uint32_t chain = u32(b);
      std::memset(b, 0, 4);
      return pttSetTxWaveformGain(pMac, chain, b[4]);
    }
    case 0x3073: b[0] = 0; return 0;
    case 0x3074:
    case 0x32c5: return pttStartWaveform(pMac, u32(b), u32(b + 4));
    case 0x3075: return pttStopWaveform(pMac);
    case 0x3076: phyCal_ForceRxGain(b[1] & 0x7f); return 0;
    case 0x3077: return pttSetTxPower(pMac, u32(b + 4));
    case 0x3081:
      // 802.11ac rates need the transceiver's 80 MHz support.
      if (u32(b + 8) > 54 && !rfIs11acSupported()) return 5;
      return pttConfigTxPacketGen(pMac, b);
    case 0x3082: return pttStartStopTxPacketGen(pMac, b[0]);
    case 0x3089: return query_tx_status(pMac, b);
    case 0x30a0: pttSetTpcMode(b[0]); return 0;
    case 0x30a1: return pttSetTxGainTable(pMac, u32(b), b[4], b[5], b + 8);
    case 0x30a2: return pttSetForcedTxGainIndex(pMac, b[0]);
    case 0x30a3: return pttFillTxGainTable(pMac, u32(b), b[4]);
    case 0x30a4: return pttSetTxGainIndexSource(pMac, u32(b));
    case 0x30a5: return pttSetForcedTxPower(pMac, static_cast<int16_t>(u16(b)));
    case 0x30a7: return pttGetTxPowerReport(pMac, b);
    case 0x30a9: return pttSetPowerLut(pMac, u32(b), b[4], b[5], b + 8);
    case 0x30aa: return pttGetPowerLut(pMac, u32(b), b + 4);
    case 0x30ab: return 0;
    case 0x30d0: phyCal_ForceRxGain(b[0]); ptt.agcEnabled = 0; return 0;
    case 0x30d1: return pttSetAgcEnable(pMac, b[0]);
    case 0x30d3: {
      const int8_t before = GetRxRssi(pMac);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "before: msgBody->GetRxRssi.rssi.rx[PHY_RX_CHAIN_0] = %d", before);
      b[0] = static_cast<uint8_t>(phyPtt_AdjustPowerIndex(before));
      WLAN_LOG(WLAN_MODULE_HAL, 4, "after: msgBody->GetRxRssi.rssi.rx[PHY_RX_CHAIN_0] = %d", static_cast<int8_t>(b[0]));
      return 0;
    }
    case 0x30d4: return set_rx_disable_mode(pMac, b);
    case 0x30e0: return get_rx_pkt_counts(pMac, b);
    case 0x30e2: pttResetRxPacketStatistics(pMac); return 0;
    case 0x30e3: {
      b[0] = static_cast<uint8_t>(pttGetUniCalRssi(pMac));
      WLAN_LOG(WLAN_MODULE_HAL, 4, "config value=%d, rssi = %d", pttMsgApi.rssiMode, static_cast<int8_t>(b[0]));
      return 0;
    }
    case 0x30e4: return pttSetRxConfig(pMac, u32(b));
    case 0x30f0: return pttDbgCli(pMac, b);
    case 0x3101: case 0x3102: case 0x3104: case 0x3110: case 0x3111: case 0x3116: case 0x3117:
    case 0x31ad: case 0x31ae: case 0x32ac: case 0x32b3: case 0x32b4: case 0x32b5: case 0x32b9:
    case 0x32ba: case 0x32bb: case 0x32bf: case 0x32c0: case 0x32c1: case 0x32c2: case 0x32c3:
    case 0x32c4:
      return pttCalAccess(pMac, id, b);
    case 0x3105: {
      int32_t r[2] = {};
      pttCalPlut(r);
      put16(b, static_cast<uint32_t>(r[0]));
      put16(b + 2, static_cast<uint32_t>(r[1]));
      return 0;
    }
    case 0x3202: put16(b + 1, 0); return 0;
    case 0x3203: {
      uint32_t v = 0;
      const uint32_t s = pttReadRegister(u32(b), &v);
      if (s == 0) put32(b + 12, (v & u32(b + 4)) >> (u32(b + 8) & 31));
      return s;
    }
    case 0x3204: {
      uint32_t v = 0;
      const uint32_t a = u32(b), mask = u32(b + 4), shift = u32(b + 8) & 31;
      const uint32_t s = pttReadRegister(a, &v);
      if (s != 0) return s;
      return pttWriteRegister(a, (v & ~mask) | ((u32(b + 12) << shift) & mask));
    }
    case 0x3205: put32(b, rfGetChipVersion()); return 0;
    case 0x32a1: return dbg_dump(pMac, b);
    case 0x32b1: return pttStartTone(pMac, u32(b), u32(b + 4));
    case 0x32b2: return pttStopTone(pMac);
    case 0x32b6: return pttSetDpdTable(pMac, b + 4);
    case 0x32b7: return pttGetDpdTable(pMac, b + 4);
    case 0x32b8: return pttSetTone(pMac, b, u16(b + 2000));
    case 0x32bc: return pttDpdCal(pMac, u32(b + 4));
    case 0x32c6: return pttSetRfGain(pMac, u32(b + 4));
    case 0x32c7:
      pttStartStopTxPacketGen(pMac, 0);
      pttSetTpcMode(0);
      return pttClpcHdetStart(pMac);
    case 0x32c8: return pttClpcHdetStop(pMac);
    case 0x32c9: return pttCloseTpcLoop(pMac, b[0]);
    case 0x32ca: return pttSwClpcCal(pMac, b);
    case 0x32cb: return pttClpcCalExt(pMac, u32(b), u32(b + 4), u32(b + 8), u32(b + 12), u32(b + 16));
    case 0x32cc:
      return pttStartTxQuick(pMac, u32(b), u32(b + 4), u32(b + 8), static_cast<int32_t>(u32(b + 12)), u32(b + 16));
    case 0x32cd:
      put16(b, 3);
      put16(b + 2, halGetHwInfoItem(3));
      return 0;
    default:
      // Ids without an operation (0x3220, 0x3222, 0x32a0, 0x32a2, 0x32bd, 0x32be and
      // the unlisted ones) leave the body as it is.
      return 0;
  }
}

}  // namespace

void pttProcessMsg(tHalMacContext* pMac, uint8_t* msg) {
  pttChannelCache = 0;
  pttDpdState = 0;
  dpdRunning = 0;
  pttPhyRecord.wakeFlag = 0;
  const uint32_t id = u16(msg);
  const uint32_t status = dispatch(pMac, id, msg + 8);
  put32(msg + 4, status);
}
