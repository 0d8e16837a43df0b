// The link manager's handlers of the HAL's beacon-filter (0x116, 0x117), keep-alive
// (0x124) and RSSI (0x11D, 0x132) messages, and the offload state the HAL sets in
// the BSS record (host-suspend flag, software filters, wake flag, absence schedule).
#include <cstring>

#include "cli_log.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_rssi.h"
#include "pwrsave_slm_msgs.h"
#include "slm_common.h"
#include "slm_main.h"

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_PWRSAVE;
constexpr uint32_t kMaxFilters = 15, kMaxChecks = 4;
constexpr uint16_t kRssiRsp = 529, kRoamRssiRsp = 540;
constexpr uint32_t kRssiRspLen = 24, kRoamRssiRspLen = 16;
constexpr uint8_t kKaNull = 1, kKaArp = 2;
constexpr uint32_t kEvNullOn = 1, kEvArpOn = 2, kEvArpOff = 3;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

tHalBssEntry* valid_bss(uint32_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS || !hal_table::bss_valid(halGetMacContext(), bssIdx)) return nullptr;
  return &hal_table::g_bss[bssIdx];
}
bool sta_connected(uint32_t bssIdx) { return slmCommonGetBssPrivInfo(bssIdx)->halRecord[SLM_BSS_REC_ASSOCIATED] != 0; }

void restart_null(tHalBssEntry* b) {
  slmPsStopNullKeepAliveTimer(b);
  slmPsStartNullKeepAliveTimer(b);
}

}  // namespace

// --- State the HAL sets -----------------------------------------------------------------------
void PwrSave_ClearWakeFlag(uint8_t bssIdx) {
  if (PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bssIdx)) p->uWakeState &= ~1u;
}
void PwrSave_SetHostSuspendOffload(uint8_t bssIdx, uint32_t on) {
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  if (!o) return;
  o->hostSuspend = on ? 1 : 0;
  PwrSave_OffloadUpdateRouting(bssIdx);
}
void PwrSave_SetSwMcBcFilter(uint8_t bssIdx, uint32_t kind, uint8_t value) {
  PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bssIdx);
  if (!p) return;
  if (kind == 1) p->ucSwMcFilter = value;
  if (kind == 2) p->ucSwBcFilter = value;
  PwrSave_OffloadUpdateRouting(bssIdx);
}
uint32_t PwrSave_IsNoaScheduled(uint8_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS) return 0;
  return slmCommonGetBssPrivInfo(bssIdx)->p2p.go.timerState != P2P_GO_TMR_STOPPED ? 1 : 0;
}

// --- Beacon filter -----------------------------------------------------------------------------
uint32_t slmPsAddBcnFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8];
  cliLogPrintf(kLog, 3, "Add Bcn Filter Msg Handler bssIdx:%d\r\n", bssIdx);
  if (len < 16) {
    cliLogPrintf(kLog, 2, "Add Bcn Filter Msg Handler Invalid MsgLen:%d\r\n", len);
    return 7;
  }
  if (!valid_bss(bssIdx)) {
    cliLogPrintf(kLog, 2, "Add Bcn Filter Msg Handler Invalid bssIdx:%d\r\n", bssIdx);
    return 17;
  }
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bssIdx);
  PwrSaveBcnFilter& f = o->bcnFilter;
  std::memset(f.elemMap, 0, sizeof f.elemMap);
  std::memset(f.elemMap2, 0xff, sizeof f.elemMap2);
  f.capValue = le16(m + 12);
  f.capMask = le16(m + 14);
  f.beaconInterval = le16(m + 9);
  p->uBcnIeFilterCount = 0;
  uint32_t remaining = len - 16;
  const uint8_t* g = m + 16;
  while (remaining != 0) {
    if (p->uBcnIeFilterCount >= kMaxFilters) return 19;
    if (remaining < 4) return 7;
    const uint8_t id = g[0];
    const uint32_t L = static_cast<uint32_t>(g[1] | g[2] << 8);
    if (L + 4 > remaining || L % 4 != 0) return 7;
    PwrSaveIeFilterEntry& e = p->aBcnIeFilter[p->uBcnIeFilterCount];
    std::memset(&e, 0, sizeof e);
    e.id = id;
    f.elemMap[id / 8] = static_cast<uint8_t>(f.elemMap[id / 8] | 1u << (id % 8));
    // The first four checks are kept; the next group starts after all of this one's.
    for (uint32_t at = 0; at < L && e.checks < kMaxChecks; at += 4) {
      const uint8_t* c = g + 4 + at;
      e.offset[e.checks] = c[0];
      e.value[e.checks] = c[1];
      e.ignoreMask[e.checks] = c[2];
      e.learned[e.checks] = c[3];
      ++e.checks;
    }
    ++p->uBcnIeFilterCount;
    g += L + 4;
    remaining -= L + 4;
  }
  return 0;
}

uint32_t slmPsRemBcnFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8], count = m[9];
  if (count > kMaxFilters) return 19;
  if (!valid_bss(bssIdx)) {
    cliLogPrintf(kLog, 2, "Rem Bcn Filter Msg Handler Invalid bssIdx:%d\r\n", bssIdx);
    return 17;
  }
  if (12u + count > len) return 7;
  PwrSaveBcnFilter& f = PwrSave_GetOffloadBss(bssIdx)->bcnFilter;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t id = m[12 + i];
    const uint8_t bit = static_cast<uint8_t>(1u << (id % 8));
    f.elemMap[id / 8] = static_cast<uint8_t>(f.elemMap[id / 8] & ~bit);
    f.elemMap2[id / 8] = static_cast<uint8_t>(f.elemMap2[id / 8] & ~bit);
  }
  return 0;
}

// --- Keep-alive ---------------------------------------------------------------------------------
uint32_t slmPsUpdateKeepAliveTimers(uint8_t bssIdx, uint32_t event) {
  tHalBssEntry* b = valid_bss(bssIdx);
  if (!b) return 0;
  PwrSaveKeepAlive& k = PwrSave_GetBssPsInfo(bssIdx)->keepAlive;
  if ((event == kEvNullOn && k.bArpKaEnabled) || (event == kEvArpOn && k.bNullKaEnabled)) {
    k.bNullKaEnabled = 0;
    k.bNullKaSuspended = 1;
    slmPsStopNullKeepAliveTimer(b);
    cliLogPrintf(kLog, 2, event == kEvNullOn ? "Keep Alive Null enabled ->Arp timer active, can't start timer now"
                                             : "Keep Alive Arp enabled ->Keep Alive Null disabled\r\n");
  } else if (event == kEvArpOff && k.bNullKaSuspended) {
    k.bNullKaEnabled = 1;
    k.bNullKaSuspended = 0;
    cliLogPrintf(kLog, 2, "Keep Alive Arp disabled ->Keep Alive Null enabled\r\n");
    if (!sta_connected(bssIdx)) {
      cliLogPrintf(kLog, 2, "Keep Alive being set when STA not connected \r\n");
      return 6;
    }
    restart_null(b);
  }
  return 0;
}

uint32_t slmPsSetKeepAliveMsgHandler(void* msg, uint32_t len, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8];
  cliLogPrintf(kLog, 3, "Enter Set Keep Alive Msg Handler %d\r\n", len);
  tHalBssEntry* b = valid_bss(bssIdx);
  if (!b) return 17;
  PwrSaveKeepAlive& k = PwrSave_GetBssPsInfo(bssIdx)->keepAlive;
  const uint16_t enable = le16(m + 12), type = le16(m + 14);
  const uint32_t period = le32(m + 16);
  uint32_t result = 0, event = 0;
  if (type == kKaNull && enable == 1) {
    cliLogPrintf(kLog, 3, "Enable Keep Alive NULL pkt, time period %d\r\n", period);
    k.bNullKaEnabled = 1;
    k.uNullKaPeriodS = period;
    event = kEvNullOn;
    if (sta_connected(bssIdx)) {
      restart_null(b);
    } else {
      cliLogPrintf(kLog, 2, "Keep Alive being set when STA not connected \r\n");
      result = 6;
    }
  } else if (type == kKaNull && enable == 0) {
    k.bNullKaSuspended = k.bNullKaEnabled = 0;
    k.uNullKaPeriodS = 0;
    slmPsStopNullKeepAliveTimer(b);
    cliLogPrintf(kLog, 3, "Keep Alive NULL pkt disabled\r\n");
  } else if (type == kKaArp && enable == 1) {
    cliLogPrintf(kLog, 3, "Enable Keep Alive ARP reply, Host IP address: %x\r\n", le32(m + 20));
    if (!sta_connected(bssIdx)) {
      cliLogPrintf(kLog, 2, "Keep Alive being set when STA not connected \r\n");
      return 6;
    }
    k.bArpKaEnabled = 1;
    k.arpHostIp = be32(m + 20);
    cliLogPrintf(kLog, 3, "Keep Alive ARP reply enabled, Dest IP address: %x\r\n", m[24]);
    k.arpDestIp = be32(m + 24);
    cliLogPrintf(kLog, 3, "Keep Alive ARP reply enabled, Dest MAC address: %x:%x\r\n", le32(m + 28), le16(m + 32));
    for (int i = 0; i < 3; ++i) k.arpDestMac[i] = static_cast<uint16_t>(m[28 + 2 * i] << 8 | m[29 + 2 * i]);
    k.uArpKaPeriodS = period;
    slmPsStopArpKeepAliveTimer(b);
    slmPsStartArpKeepAliveTimer(b);
    event = kEvArpOn;
  } else if (type == kKaArp && enable == 0) {
    cliLogPrintf(kLog, 3, "Keep Alive ARP reply disabled\r\n");
    k.bArpKaEnabled = 0;
    slmPsStopArpKeepAliveTimer(b);
    k.uArpKaPeriodS = 0;
    event = kEvArpOff;
  } else if (type != kKaNull && type != kKaArp) {
    cliLogPrintf(kLog, 2, "Set Keep Alive: invalid packet type %d\r\n", type);
  }
  if (event && slmPsUpdateKeepAliveTimers(bssIdx, event) != 0) result = 6;
  return result;
}

// --- RSSI ----------------------------------------------------------------------------------------
uint32_t slmPsGetRssiMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  uint8_t* r = slmNewRsp(kRssiRsp, kRssiRspLen);
  if (!r) return 2;
  r[13] = m[8];
  r[14] = m[9];
  std::memcpy(r + 16, m + 12, 8);
  uint32_t status = 0;
  tHalBssEntry* b = slmCommonGetStaBssCtx(m[8]);
  if (!b || !valid_bss(b->bssIdx)) {
    cliLogPrintf(kLog, 2, "Get RSSI Msg Handler Invalid StaIdx:%d\r\n", m[8]);
    status = 17;
  } else {
    const PwrSaveRssiBlock& ring = PwrSave_GetBssPsInfo(b->bssIdx)->rssi;
    if (ring.ucRssiSampleIdx >= PWRSAVE_RSSI_SLOTS) {
      cliLogPrintf(kLog, 2, "RssiPtr Invalid: %d", ring.ucRssiSampleIdx);
      status = 20;
    } else {
      uint32_t a = 0, sumA = 0, bCount = 0, sumB = 0;
      for (const auto& s : ring.aRssiSamples) {
        if (s[0] != 1) continue;
        if (s[1] > 7) ++a, sumA += s[1];
        if (s[1] > 8) ++bCount, sumB += s[1];
      }
      if (a == 0) {
        cliLogPrintf(kLog, 2, "Invalid number of valid samples");
        status = 20;
      } else {
        auto rounded = [](uint32_t sum, uint32_t n) { return sum / n + (sum % n >= n / 2 ? 1 : 0); };
        const uint32_t meanA = rounded(sumA, a);
        const uint32_t mean = bCount > 1 ? rounded(sumB, bCount) : meanA;
        const int8_t rssi = static_cast<int8_t>(static_cast<int32_t>(mean) - 100);
        const auto& v = ring.aRssiSamples;
        cliLogPrintf(kLog, 3, "RSSI ** %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", v[0][1], v[1][1],
                     v[2][1], v[3][1], v[4][1], v[5][1], v[6][1], v[7][1], v[8][1], v[9][1], v[10][1], v[11][1],
                     v[12][1], v[13][1], v[14][1], v[15][1], v[16][1], v[17][1], v[18][1], v[19][1]);
        cliLogPrintf(kLog, 3, "avgRssi %d, ucNumValidSamples %d, ucAvgRssi %d", rssi, a, meanA);
        PwrSaveUtility_ReportRssiEvent(static_cast<uint8_t>(rssi), a);
        r[12] = static_cast<uint8_t>(rssi);
      }
    }
  }
  r[8] = static_cast<uint8_t>(status);
  return slmSendMsgToHal(r, kRssiRspLen, 0, 0);
}

uint32_t slmPsGetRoamRssiMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  uint8_t* r = slmNewRsp(kRoamRssiRsp, kRoamRssiRspLen);
  if (!r) return 2;
  r[13] = m[8];
  tHalBssEntry* b = slmCommonGetStaBssCtx(m[8]);
  if (!b || !valid_bss(b->bssIdx)) {
    cliLogPrintf(kLog, 2, "Get Roam RSSI Msg Handler Invalid StaIdx:%d\r\n", m[8]);
    r[8] = 17;
  } else {
    int8_t avg = 0;
    const bool ok = PwrSave_GetAvgRssi(b, &avg) == 0;
    if (ok && avg != 0) cliLogPrintf(kLog, 3, "uStatus OK and avgRssi non-zero");
    r[12] = ok ? static_cast<uint8_t>(avg) : 0;
  }
  return slmSendMsgToHal(r, kRoamRssiRspLen, 0, 0);
}
