#include "pwrsave_rssi_mon.h"

#include <cstring>

#include "cli_log.h"
#include "corex_timer.h"
#include "hal_feat_caps.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_ctx.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "slm_coex.h"
#include "pwrsave_rssi.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "wlan_util_io.h"

PwrSaveRssiClient gWlanRssiClients[1];

namespace {
// The coexistence state flag of the BSS's coexistence record: its missed beacons
// were the other radio's.
bool coex_flag(const tHalBssEntry* bss) {
  const slmCoexBssRecord* c = slmCoexGetBssRecord(bss->bssIdx);
  return c && c->stateFlag;
}

constexpr uint32_t kLog = 4;
constexpr uint32_t kErr = 2, kInfo = 3, kTrace = 4;
constexpr uint32_t kCoexPenaltyFirst = 15, kCoexPenaltyLast = 19;

// Set once the coexistence penalty was applied; cleared when the miss count drops
// below its range.
uint8_t g_coexPenaltyApplied;

bool valid(const tHalBssEntry* bss) { return bss->bssIdx < 2 && (bss->flags & 1); }

// The station roles: a station BSS or a P2P client.
bool station(const tHalBssEntry* bss) { return bss->systemRole == 3 || bss->halBssPersona == 2; }

PwrSaveBssPsInfo& ps(const tHalBssEntry* bss) { return *PwrSave_GetBssPsInfo(bss->bssIdx); }

uint32_t beacon_interval(const PwrSaveBssPsInfo& p) { return p.uBcnIntvWord >> 13 & 0xffff; }

void start_timer(tHalBssEntry* bss) {
  const uint32_t bi = bss->beaconInterval;
  CorexTimer_Start(&ps(bss).rssiMon.timer, bi + bi / 4, 0, 1, 0, PwrSaveBmps_RssiMonBcnMissCb, bss);
}

template <typename F>
void each_selected(tHalBssEntry* which, F f) {
  for (uint8_t b = 0; b < 2; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1) || !station(bss) || PwrSave_IsBssPwrActive(b) == 0) continue;
    if (which && which != bss) continue;
    f(bss);
  }
}

int8_t threshold(const tHalBssEntry* bss, uint32_t i) { return static_cast<int8_t>(bss->psParams.rssiThresholds[i]); }

void notify_client(tHalBssEntry* bss) {
  int8_t avg = 0;
  PwrSave_GetAvgRssi(bss, &avg);
  PwrSaveRssiClient& c = gWlanRssiClients[0];
  if (!(c.flags & PWRSAVE_RSSI_CLIENT_IN_USE) || c.bssIdx != bss->bssIdx || c.type != PWRSAVE_RSSI_CLIENT_NOTIFIED)
    return;
  if (c.RSSICount != 0) {
    if (++c.RSSICount >= c.rssiCalculationPeriod) c.RSSICount = 0;
    return;
  }
  if (c.rssiThreshould >= avg && c.callback) {
    c.callback(bss, avg);
    c.RSSICount = 1;
    cliLogPrintf(kLog, kTrace, "[wlanAntennaCtrl] calling client function done (avgRssi=%d)\n", avg);
  }
}

}  // namespace

void RssiMonTmrStart(tHalBssEntry* which) {
  each_selected(which, [](tHalBssEntry* bss) {
    start_timer(bss);
    ps(bss).rssiMon.flagWord &= ~PWRSAVE_RSSI_MON_SUSPENDED;
    cliLogPrintf(kLog, kInfo, "RssiMonTmrStart Bssidx: %d", bss->bssIdx);
  });
}

void RssiMonTmrStop(tHalBssEntry* which) {
  each_selected(which, [](tHalBssEntry* bss) {
    CorexTimer_Stop(&ps(bss).rssiMon.timer);
    ps(bss).rssiMon.flagWord |= PWRSAVE_RSSI_MON_SUSPENDED;
    cliLogPrintf(kLog, kInfo, "RssiMonTmrStop Bssidx: %d", bss->bssIdx);
  });
}

void RssiMonTmrRestart(tHalBssEntry* bss) {
  if (!bss) {
    cliLogPrintf(kLog, kErr, "RssiMonTmr:Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, kErr, "RssiMonTmr:Invalid Bss Indx");
    return;
  }
  PwrSaveRssiMonBlock& m = ps(bss).rssiMon;
  if (m.flagWord & PWRSAVE_RSSI_MON_SUSPENDED) {
    cliLogPrintf(kLog, kTrace, "Cannot reset BssIdx: %d 's peerLinkRssiMonTimer.RssiMonTmr is suspended", bss->bssIdx);
    return;
  }
  CorexTimer_Stop(&m.timer);
  start_timer(bss);
}

void PwrSaveBmps_RssiMonBcnMissCb(void* arg) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  cliLogPrintf(kLog, kTrace, "RssiMonTmr: Bmiss");
  PwrSaveBmps_MonBssPeerRssi(bss);
  RssiMonTmrRestart(bss);
}

void PwrSaveBmps_MonBssPeerRssi(tHalBssEntry* bss) {
  static const char kName[] = "PwrSaveBmps_MonBssPeerRssi";
  if (!bss) {
    cliLogPrintf(kLog, kErr, "RssiMon:Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, kErr, "RssiMon:Invalid Bss Indx");
    return;
  }
  const uint8_t bssIdx = bss->bssIdx;
  if (mcc_IsForceSuspended(bssIdx)) {
    cliLogPrintf(kLog, kTrace, "RssiMonTmr: Bssidx : %d force suspended in MCC. Skip RSSI Monitoring", bssIdx);
    return;
  }
  PwrSaveBssPsInfo& p = ps(bss);
  PwrSaveRssiBlock& r = p.rssi;
  PwrSaveRssiMonBlock& m = p.rssiMon;
  const uint64_t lastBcn = slmCommonGetBssPrivInfo(bssIdx)->lastBeaconTsf;
  const bool beaconSeen = m.lastMonTsf == 0 || lastBcn == PWRSAVE_RSSI_NO_BEACON || m.lastMonTsf < lastBcn;
  cliLogPrintf(kLog, kTrace, "%s: bcnRcvd=%d consBcnMiss=%d NBeaconsAvg=%d", kName, beaconSeen ? 1 : 0,
               r.consBcnMiss, bss->psParams.numBcnPerRssiAvg);
  if (beaconSeen) {
    r.consBcnMiss = 0;
  } else {
    const uint32_t bi = beacon_interval(p);
    cliLogPrintf(kLog, kTrace, "Beacon interval: %lu", static_cast<unsigned long>(bi));
    // No interval known for the BSS: the miss time cannot be counted in beacons.
    if (bi == 0) {
      cliLogPrintf(kLog, kErr, "%s: Bssidx %d beacon interval 0, skip", kName, bssIdx);
      return;
    }
    r.consBcnMiss = static_cast<uint32_t>(m.lastMonTsf - lastBcn) / 1024 / bi;
    cliLogPrintf(kLog, kTrace, "Bssid: %d; %d; %x%x; %x%x %x", bssIdx, r.consBcnMiss,
                 static_cast<uint32_t>(m.lastMonTsf >> 32), static_cast<uint32_t>(m.lastMonTsf),
                 static_cast<uint32_t>(lastBcn >> 32), static_cast<uint32_t>(lastBcn), bi);
  }
  m.lastMonTsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(bssIdx));
  const uint32_t li = PwrSave_CurrentLi(bss);
  const uint32_t missThreshold = li > 1 ? li + 3 : 3;
  cliLogPrintf(kLog, kTrace, "Bcn ucDtimPeriod=%d Sta LI=%d ConfigConsBcnMiss=%d", p.uBssPsFlags >> 19 & 0xff, li,
               missThreshold);
  if (r.consBcnMiss >= missThreshold) {
    uint32_t penalties = r.lastBcnMissPenalty > r.consBcnMiss    ? 0
                         : r.lastBcnMissPenalty == r.consBcnMiss ? 1
                                                                 : r.consBcnMiss - r.lastBcnMissPenalty;
    if (penalties >= PWRSAVE_RSSI_MAX_PENALTIES) {
      cliLogPrintf(kLog, kErr, "penaltyCount(%d) suddenly crossed %d; ignore this", penalties,
                   PWRSAVE_RSSI_MAX_PENALTIES);
      penalties = 0;
    }
    if (r.consBcnMiss >= kCoexPenaltyFirst && r.consBcnMiss <= kCoexPenaltyLast && coex_flag(bss) &&
        !g_coexPenaltyApplied) {
      cliLogPrintf(kLog, kErr, "Penalize and Roam due to Missed Beacons in CoEx");
      for (uint32_t i = 0; i < PWRSAVE_RSSI_MAX_PENALTIES; ++i) PwrSaveUtilitySaveAvgRssi(bss, 1, 1);
      r.lastBcnMissPenalty = r.consBcnMiss;
      PwrSaveBmps_RssiMonitor(bss);
      m.filterCount = 0;
      g_coexPenaltyApplied = 1;
      return;
    }
    for (uint32_t i = 0; i < penalties; ++i) PwrSaveUtilitySaveAvgRssi(bss, 1, 0);
    if (r.consBcnMiss < kCoexPenaltyFirst) g_coexPenaltyApplied = 0;
    if (penalties > 0) r.lastBcnMissPenalty = r.consBcnMiss;
  }
  cliLogPrintf(kLog, kTrace, "Rssi filter count: %d rssi filter period:%d lastBcnMissPenalty:%d", m.filterCount,
               bss->psParams.rssiFilterPeriod, r.lastBcnMissPenalty);
  if (++m.filterCount >= bss->psParams.rssiFilterPeriod) {
    PwrSaveBmps_RssiMonitor(bss);
    m.filterCount = 0;
  }
  notify_client(bss);
}

void PwrSaveBmps_RssiMonitor(tHalBssEntry* bss) {
  static const char kName[] = "PwrSaveBmps_RssiMonitor";
  if (!bss || !valid(bss)) return;
  tHalBssPsParams& prm = bss->psParams;
  if (!(prm.uPsFeatures & PS_FEAT_RSSI_FILTER)) {
    cliLogPrintf(kLog, kTrace, "RssiFilter not enabled");
    return;
  }
  int8_t avg = 0;
  const uint32_t status = PwrSave_GetAvgRssi(bss, &avg);
  if (status != 0 || avg == 0) {
    cliLogPrintf(kLog, kErr, "PwrSaveUtilityGetAvgRssi returned with status=%d (avgRssi=%d)\n", status, avg);
    return;
  }
  PwrSaveUtility_ReportRssiEvent(static_cast<uint8_t>(avg), prm.numBcnPerRssiAvg);

  uint8_t job[SLM_JOB_LEN] = {PWRSAVE_JOB_FORWARD_TO_HAL, 0};
  uint8_t* msg = job + 4;
  const uint16_t head[3] = {PWRSAVE_RSSI_IND_MSG, PWRSAVE_RSSI_IND_LEN, gPwrSaveGlobalCtx.uFwStatusSeqNum++};
  std::memcpy(msg, head, sizeof head);
  msg[8] = bss->bssIdx;
  msg[9] = static_cast<uint8_t>(-avg);

  const int8_t t[3] = {threshold(bss, 0), threshold(bss, 1), threshold(bss, 2)};
  uint8_t& notify = prm.rssiThresholdFlags;
  cliLogPrintf(kLog, kTrace, "%s: uBssIdx=%d avgRssi=%d T1=%d,%d,%d T2=%d,%d,%d T3=%d,%d,%d", kName, bss->bssIdx, avg,
               t[0], notify >> 1 & 1, notify & 1, t[1], notify >> 3 & 1, notify >> 2 & 1, t[2], notify >> 5 & 1,
               notify >> 4 & 1);
  uint8_t found = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t rising = static_cast<uint8_t>(1u << (2 * i)), falling = static_cast<uint8_t>(rising << 1);
    if ((notify & falling) && t[i] > avg) found |= falling;
    if ((notify & rising) && t[i] < avg) found |= rising;
    if (found & (rising | falling)) msg[12 + i] = static_cast<uint8_t>(t[i]);
  }
  notify = static_cast<uint8_t>(notify & ~found);
  msg[15] = found;
  const bool gated = (WLAN_Util_RegRead(PWRSAVE_REG_RSSI_IND_GATE) & PWRSAVE_RSSI_IND_GATE_BIT) &&
                     halMsg_GetHostWlanFeatCaps(PWRSAVE_FEAT_RSSI_IND) == 0;
  cliLogPrintf(kLog, kTrace,
               "AP Rssi: %d postJob: %d bssidx:%d; Rssi=%d RssiThr %d %d %d; PosNotify %d %d %d; NegNotify %d %d %d "
               "refRssi: %d %d %d\r\n",
               avg, found && !gated ? 1 : 0, bss->bssIdx, avg, t[0], t[1], t[2], found & 1, found >> 2 & 1,
               found >> 4 & 1, found >> 1 & 1, found >> 3 & 1, found >> 5 & 1, static_cast<int8_t>(msg[12]),
               static_cast<int8_t>(msg[13]), static_cast<int8_t>(msg[14]));
  // Indications the host cannot take are not posted; the crossings are spent.
  if (gated || !found) return;
  cliLogPrintf(kLog, kInfo,
               "RssiNotify: %d bssidx:%d; RssiThr %d %d %d; PosNotify %d %d %d; NegNotify %d %d %d\r\n", avg,
               bss->bssIdx, t[0], t[1], t[2], found & 1, found >> 2 & 1, found >> 4 & 1, found >> 1 & 1,
               found >> 3 & 1, found >> 5 & 1);
  slmJobPost(job, 1);
}

uint32_t PwrSaveBmps_RssiMonRegisterClient(const PwrSaveRssiClient* client) {
  PwrSaveRssiClient& c = gWlanRssiClients[0];
  if (c.flags & PWRSAVE_RSSI_CLIENT_IN_USE) return PWRSAVE_RSSI_CLIENT_TAKEN;
  c.type = client->type;
  c.callback = client->callback;
  c.bssIdx = client->bssIdx;
  c.rssiCalculationPeriod = client->rssiCalculationPeriod;
  c.rssiThreshould = client->rssiThreshould;
  c.RSSICount = 0;
  c.flags = (client->flags & 3u) | PWRSAVE_RSSI_CLIENT_IN_USE;
  cliLogPrintf(kLog, kTrace,
               "[wlanAntennaCtrl] RSSICount %d,gWlanRssiClients[index].rssiThreshould "
               "%d,gWlanRssiClients[index].rssiCalculationPeriod",
               c.RSSICount, c.rssiThreshould);
  return 0;
}

uint32_t PwrSaveBmps_RssiMonSetThreshold(uint32_t clientId, int32_t threshold) {
  if (clientId == 0 && (gWlanRssiClients[0].flags & PWRSAVE_RSSI_CLIENT_IN_USE)) {
    PwrSaveRssiClient& c = gWlanRssiClients[0];
    cliLogPrintf(kLog, kTrace, "[wlanAntennaCtrl] changed rssiThreshould from %d, to %d, for ClientID %d",
                 c.rssiThreshould, threshold, clientId);
    c.rssiThreshould = static_cast<int8_t>(threshold);
  } else {
    cliLogPrintf(kLog, kErr, "[wlanAntennaCtrl] ClientID %d, not valid", clientId);
  }
  return 1;
}

uint32_t PwrSaveBmps_RssiMonClearClient(uint32_t clientId) {
  if (clientId == 0) gWlanRssiClients[0].flags &= ~PWRSAVE_RSSI_CLIENT_IN_USE;
  return 1;
}
