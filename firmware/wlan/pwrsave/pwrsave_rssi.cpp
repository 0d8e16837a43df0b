#include "pwrsave_rssi.h"

#include <cstring>

#include "cli_log.h"
#include "event.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "slm_coex.h"
#include "slm_mgmt_frame.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kLog = 4;
constexpr int32_t kSlots = PWRSAVE_RSSI_SLOTS;

// N, with a host value above the window's 20 slots taken as 20: a larger N would
// take the leaving sample from a slot the window never filled and corrupt the sum.
uint32_t window_of(const tHalBssEntry* bss) {
  const uint32_t n = bss->psParams.numBcnPerRssiAvg;
  return n > PWRSAVE_RSSI_MAX_AVG ? PWRSAVE_RSSI_MAX_AVG : n;
}

uint8_t beacon_rssi() { return static_cast<uint8_t>(WLAN_Util_RegRead(PWRSAVE_REG_BCN_RSSI) >> 16); }

uint32_t telescopic_li(const PwrSaveBssPsInfo& p) {
  const uint32_t level = (p.uBssPsCtrl >> 10 & 0xf) % 3;
  return p.aLiLevel[level].listenInterval;
}

void station_history(const tHalBssEntry* bss, uint8_t rssi) {
  if (bss->peerStaIdx >= HAL_NUM_STA) return;
  tHalStaEntry* sta = halGetStaTableGetStaInfo(bss->peerStaIdx);
  if (!sta) return;
  if (sta->rssiHistIdx >= 10) sta->rssiHistIdx = 0;
  sta->rssiHist[sta->rssiHistIdx++] = rssi;
}

}  // namespace

void PwrSave_ResetRssiSamples(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(bss->bssIdx)->rssi;
  r.ucRssiSampleIdx = 0;
  std::memset(r.aRssiSamples, 0, sizeof r.aRssiSamples);
  r.ucNumRssiSamples = r.rssiPtr = 0;
  r.rssiSum = 0;
  std::memset(r.acRssiAvgSamples, 0, sizeof r.acRssiAvgSamples);
}

namespace {
void push_sample(tHalBssEntry* bss, uint8_t value) {
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(bss->bssIdx)->rssi;
  r.ucRssiSampleIdx = static_cast<uint8_t>(r.ucRssiSampleIdx + 1 >= kSlots ? 0 : r.ucRssiSampleIdx + 1);
  r.aRssiSamples[r.ucRssiSampleIdx][0] = 1;
  r.aRssiSamples[r.ucRssiSampleIdx][1] = value;
}
// The coexistence state flag of the BSS's coexistence record: the missed beacon
// was the other radio's.
bool beacon_compromised(const tHalBssEntry* bss) {
  const slmCoexBssRecord* c = slmCoexGetBssRecord(bss->bssIdx);
  return c && c->stateFlag;
}
}  // namespace

void PwrSaveUtility_RecordRssiSample(tHalBssEntry* bss) { push_sample(bss, beacon_rssi()); }
void PwrSaveUtility_RecordRssiMiss(tHalBssEntry* bss) { push_sample(bss, PWRSAVE_RSSI_MISS_SAMPLE); }

void PwrSaveUtilitySaveAvgRssi(tHalBssEntry* bss, uint32_t penalty, uint32_t force) {
  static const char kName[] = "PwrSaveUtilitySaveAvgRssi";
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  PwrSaveRssiBlock& r = p.rssi;
  if (penalty && beacon_compromised(bss) && !force) {
    cliLogPrintf(kLog, 2, "%s: bmiss due to beacon compromise", kName);
    return;
  }
  const int32_t n = static_cast<int32_t>(window_of(bss));
  const int32_t stale = (static_cast<int32_t>(r.rssiPtr) - n + kSlots) % kSlots;
  if (stale < 0) {
    cliLogPrintf(kLog, 2, "%s: rssiPtr=%d ucNumBeaconRssiAvg=%d stalePtr=%d", kName, r.rssiPtr, n, stale);
    return;
  }
  cliLogPrintf(kLog, 4, "%s: stalePtr=%d staleRssi=%d rssiSum=%d", kName, stale, r.acRssiAvgSamples[stale], r.rssiSum);
  r.rssiSum -= r.acRssiAvgSamples[stale];
  uint8_t history = 0;
  if (penalty) {
    r.acRssiAvgSamples[r.rssiPtr] = PWRSAVE_RSSI_PENALTY;
  } else {
    const uint8_t rssi = beacon_rssi();
    const uint32_t li = telescopic_li(p);
    const uint32_t t = li > 1 ? li + 3 : 3;
    if (r.consBcnMiss >= t) {
      cliLogPrintf(kLog, 2, "%s: rcvd beacon after %d cons misses - replace penalty", kName, r.consBcnMiss);
      r.lastBcnMissPenalty = t;
      int32_t slot = (r.rssiPtr + kSlots - 1) % kSlots;
      for (int32_t i = 0; i < n - 1 && r.acRssiAvgSamples[slot] == PWRSAVE_RSSI_PENALTY; ++i) {
        r.rssiSum -= PWRSAVE_RSSI_PENALTY;
        r.acRssiAvgSamples[slot] = static_cast<int8_t>(rssi);
        r.rssiSum += static_cast<int8_t>(rssi);
        slot = (slot + kSlots - 1) % kSlots;
      }
    }
    r.acRssiAvgSamples[r.rssiPtr] = static_cast<int8_t>(rssi);
    history = rssi;
  }
  station_history(bss, history);
  r.rssiSum += r.acRssiAvgSamples[r.rssiPtr];
  cliLogPrintf(kLog, 4, "%s: rssiSum=%d, rssiPtr=%d rssi=%d", kName, r.rssiSum, r.rssiPtr, r.acRssiAvgSamples[r.rssiPtr]);
  r.rssiPtr = static_cast<uint8_t>(r.rssiPtr + 1 >= kSlots ? 0 : r.rssiPtr + 1);
  if (r.ucNumRssiSamples < n) ++r.ucNumRssiSamples;
}

uint32_t PwrSave_GetAvgRssi(tHalBssEntry* bss, int8_t* avgDbm) {
  if (!bss || bss->bssIdx >= 2) {
    *avgDbm = -100;
    return 25;
  }
  const PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(bss->bssIdx)->rssi;
  const uint32_t n = r.ucNumRssiSamples < window_of(bss) ? r.ucNumRssiSamples : window_of(bss);
  if (n == 0) {
    *avgDbm = -100;
    return 25;
  }
  const uint32_t sum = static_cast<uint32_t>(r.rssiSum);
  // Rounded half up: with the remainder compared to n / 2 a single sample would
  // always gain 1 dB.
  uint32_t q = sum / n;
  if (2 * (sum % n) >= n) ++q;
  *avgDbm = static_cast<int8_t>(static_cast<int32_t>(q) - 100);
  return 0;
}

void PwrSaveUtility_ReportRssiEvent(uint8_t rssi, uint32_t samples) {
  uint8_t payload[5] = {rssi, static_cast<uint8_t>(samples), static_cast<uint8_t>(samples >> 8),
                        static_cast<uint8_t>(samples >> 16), static_cast<uint8_t>(samples >> 24)};
  event_send_payload(PWRSAVE_RSSI_EVENT, sizeof payload, payload);
}

void slmConfigureFwToFilterAllBcns(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  tHalBssPsParams& ps = bss->psParams;
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  cliLogPrintf(kLog, 2, "%s Bcn FilterPeriod - %d, LI = %d", "slmConfigureFwToFilterAllBcns", ps.bcnFilterPeriod,
               ps.fwListenInterval);
  p.rssi.savedBcnFilterPeriod = ps.bcnFilterPeriod;
  p.rssi.savedListenInterval = ps.fwListenInterval;
  p.rssi.savedFlags = static_cast<uint8_t>((p.rssi.savedFlags & ~4u) | (g.uPsFlags & PS_FLAG_TELESCOPIC_AWAKE ? 4u : 0u));
  ps.bcnFilterPeriod = 1;
  p.ucBcnFltPeriod = 1;
  ps.fwListenInterval = 1;
  g.uPsFlags &= ~PS_FLAG_TELESCOPIC_AWAKE;
  p.aLiLevel[0].listenInterval = 1;
  p.uBssPsCtrl &= ~(0xfu << 10);
}

void slmResetBeaconFilterConfiguration(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  tHalBssPsParams& ps = bss->psParams;
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  ps.bcnFilterPeriod = static_cast<uint8_t>(p.rssi.savedBcnFilterPeriod);
  p.ucBcnFltPeriod = ps.bcnFilterPeriod;
  ps.fwListenInterval = p.rssi.savedListenInterval;
  p.aLiLevel[0].listenInterval = ps.fwListenInterval;
  if (p.rssi.savedFlags & 4)
    g.uPsFlags |= PS_FLAG_TELESCOPIC_AWAKE;
  else
    g.uPsFlags &= ~PS_FLAG_TELESCOPIC_AWAKE;
  cliLogPrintf(kLog, 2, "%s Bcn FilterPeriod - %d, LI = %d", "slmResetBeaconFilterConfiguration", ps.bcnFilterPeriod,
               ps.fwListenInterval);
}

void PwrSaveUtility_ResumeQuietProcessing(void) {
  for (uint8_t b = 0; b < 2; ++b) {
    const uint32_t code = Common_restartQuietProcessing(b);
    if (code == 0)
      cliLogPrintf(kLog, 4, "%s BSSID - %d, QuietRetCode = %d", "PwrSaveUtility_ResumeQuietProcessing", b, code);
  }
}

namespace {
constexpr char kLevelLogSource[] = "PwrSave_Utility";
constexpr uint8_t kLevelSeverity[9] = {1, 1, 2, 3, 4, 5, 5, 5, 5};
uint16_t g_levelLogThreshold = PWRSAVE_LEVEL_LOG_THRESHOLD;
}  // namespace

void PwrSaveUtility_LevelLog(uint32_t, uint32_t level, const char* text) {
  if (!text || level > g_levelLogThreshold || level >= sizeof kLevelSeverity) return;
  WLAN_Log(kLevelLogSource, __LINE__, WLAN_MODULE_SLM, kLevelSeverity[level], "%s", text);
}
