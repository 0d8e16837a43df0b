// Coexistence hooks of the WLAN interrupts and the receive path: the PM-frame TX
// completion, the RXP events, the RX monitor of each receive batch and the frame
// hook, the PS-Poll response samples and the one-plus guard, the BT interval filter,
// the LTE RX statistics and their RX-path jobs, the RX activity evaluation, the
// control-frame rates, the channel change and the MCC indications.
#include <cstring>

#include "hal_rate_table.h"
#include "pwrsave_lock.h"
#include "slm_coex_util.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_rx.h"
#include "slm_sw_templates.h"
#include "slm_tx.h"

namespace {
constexpr const char* kLogSource = "slm_coex_isr";
using namespace slm_coex;

constexpr uint32_t kMoreDataMask = 0x1041041;
// The BT interval filter's weight: an exponential average over eight samples.
constexpr double kBtFilterWeight = 1.0 / 8;

slmCoexContextRec& C() { return slmCoexContext; }

uint32_t post_status_job(uint8_t type, uint32_t status) {
  const uint8_t p[4] = {static_cast<uint8_t>(status), 0, 0, 0};
  return post_job(type, p, sizeof p);
}

bool buffered_traffic(uint8_t s) {
  if (!in_ps(s)) return false;
  const uint32_t f = slmCommonGetBssPrivInfo(s)->pwr.uBssPsFlags;
  if ((f & 0x20) && !(f & 0x40)) return true;
  return !(f & 0x20) && bits(slmCommonGetBssPrivInfo(s)->ps.beaconWord, 8, 8);
}

void probe_off_noting_tsf(uint8_t s) {
  if (!S(s).dynActiveProbeOn) return;
  slmCoexDynActiveProbeOff(s);
  if (bss_valid(s)) slmCommonGetBssPrivInfo(s)->lastBeaconTsf = tsf(s);
}

void rx_reason7(bool on) {
  const uint32_t lock = PwrSaveUtility_EnterLock();
  const uint32_t bit = 1u << SLM_FWDP_COEX2, before = slmFwDataPathMask;
  slmFwDataPathMask = on ? before | bit : before & ~bit;
  if (on && before == 0) slmRxWqPlaceFwInDataPath(SLM_FWDP_COEX2);
  if (!on && before != 0 && slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_COEX2);
  PwrSaveUtility_ExitLock(lock);
}

void mcc_ind_timer_cb(void*) {
  slmCoexMccIndicationHandler(0, C().mccInd.a, C().mccInd.b, 2);
}

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

// --- TX completion and RXP events ----------------------------------------------------------
uint32_t slmCoexCombinedIntrHandler(tHalBssEntry* b, uint32_t status) {
  slmCoexContextRec& c = C();
  const uint8_t s = b ? b->bssIdx : SLM_COEX_SESSIONS;
  if (!b || s >= SLM_COEX_SESSIONS || !bss_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmCoexCombinedIntrHandler() Unknown Bss Ctxt");
    if (s >= SLM_COEX_SESSIONS) return 0;
  }
  if (c.suspended) return 0;
  static constexpr uint8_t kJobs[8] = {1, 3, 5, 7, 9, 11, 22, 25};
  switch (c.opMode) {
    case 0: {
      if (c.modeChangePending) return post_status_job(1, status);
      if (c.intervalFlag) {
        c.intervalFlag = 0;
        return 0;
      }
      slmCoexSessionInfo& x = S(s);
      if (x.pmCompletionDelay == -1) x.pmCompletionDelay = static_cast<int32_t>(now_us() - c.longP);
      if (c.pm1FrameState == 1) c.pm1FrameState = status == 0 ? 2 : 3;
      if (status == 0) {
        probe_off_noting_tsf(s);
        slmCoexTimerSet(10, COEX_TMR_LONG_PM_ACK);
      } else {
        slmCoexTimerSet(10, COEX_TMR_LONG_PM_FAIL);
      }
      return 0;
    }
    case 1:
      if (c.modeChangePending && !c.intervalFlag) return post_status_job(3, status);
      c.intervalFlag = 0;
      return 0;
    default:
      if (c.opMode >= 2 && c.opMode <= 7) return post_status_job(kJobs[c.opMode], status);
      return 0;
  }
}

void slmCoexRxpIntrHandler(tHalBssEntry* b, uint32_t type) {
  const uint8_t s = b ? b->bssIdx : SLM_COEX_SESSIONS;
  if (!b || !bss_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexRxpIntrHandler() Unknown Bss Ctxt");
    return;
  }
  slmCoexSessionInfo& x = S(s);
  const uint32_t t = static_cast<uint32_t>(tsf(s));
  x.eventTime = now_us();
  x.eventTsf = t;
  if (type == 2) x.lastBeaconTsf = t;
  if (x.postConnProtection && (x.p2pState == 0 || x.p2pState == 4))
    slm2CxmBeaconNotice(t, x.beaconIntervalUs, x.lastBeaconTsf, x.dtimPeriod, s, 1);
  if (in_ps(s) && !x.pmFrameRequest) return;
  if (type != 0) return;
  if (C().opMode == 0) {
    x.psPollRequest = 1;
    if (!mcc_ctx_blocks() && (buffered_traffic(s) || x.intervalState == 1) && !slmCoexTxPending()) {
      if (C().hints[0] == 1) slmSendPsPoll(1, s);
      else slmCoexDynActiveProbeOn(s);
    }
  } else if (C().opMode == 1 || C().opMode == 7) {
    x.psPollRequest = 1;
    x.psPollsOwed = 0;
  }
}

// --- RX monitoring --------------------------------------------------------------------------
uint32_t slmCoexPsPollSample(uint8_t s, uint32_t sample, uint32_t retry) {
  slmCoexSessionInfo& x = S(s);
  if (sample >= 1 && sample <= 7500) {
    x.psPollSamples[x.sampleNext] = retry ? 0 : sample;
    x.sampleNext = static_cast<uint8_t>((x.sampleNext + 1) % 10);
  }
  uint32_t first = 0, second = 0;
  for (uint32_t v : x.psPollSamples) {
    if (v > first) {
      second = first;
      first = v;
    } else if (v > second) {
      second = v;
    }
  }
  uint32_t g = (second ? second : first ? first : 7500) + x.extension;
  if (C().opMode == 7) {
    uint32_t minimum = 750;
    const slmCoexLteRxStats& l = x.lte;
    if (l.state == 1 && l.total >= 8) minimum = (l.cck5m + l.cckOther + l.mcs01) < 2 ? 1200 : 2000;
    if (g < minimum) g = minimum;
    else if (g > 1000) g = 1000;
  }
  x.oneplusGuard = g;
  return g;
}

uint16_t slmCoexBtIntervalFilter(uint8_t s, uint32_t sample) {
  auto& f = S(s).btFilter;
  if (f.count >= 25) {
    f.maximum = f.working = static_cast<uint32_t>(f.filtered);
    f.count = 0;
  }
  if (sample <= 5000) {
    f.filtered += (static_cast<double>(sample) - f.filtered) * kBtFilterWeight;
    ++f.count;
    if (sample > f.maximum) {
      f.working = f.maximum;
      f.maximum = sample;
    } else if (sample > f.working) {
      f.working = sample;
    }
  }
  f.working = f.working < 250 ? 250 : f.working > 5000 ? 5000 : f.working;
  S(s).btIntervalLen = static_cast<uint16_t>(f.working);
  return S(s).btIntervalLen;
}

void slmCoexRxMonitor(uint32_t time, const uint32_t* frameFlags, const uint32_t* dataCounts,
                      const uint32_t* frameCounts, uint32_t moreData) {
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
    if (!frameCounts || !frameCounts[s]) continue;
    slmCoexSessionInfo& x = S(s);
    const uint32_t flags = frameFlags ? frameFlags[s] : 0;
    const bool md = (flags & kMoreDataMask) || moreData;
    const uint32_t psPollTime = x.psPollSendTime;
    x.rxTime = time;
    x.psPollOutstanding = 0;
    x.psPollOutstandingCount = 0;
    if (dataCounts && dataCounts[s]) x.lastDataTime = time;
    const bool awake = !in_ps(s) || x.pmFrameRequest;
    if (C().opMode == 0) {
      if (md) {
        x.noMoreDataCount = 0;
        x.noMoreDataFlag = 0;
      } else if (++x.noMoreDataCount > 5) {
        x.noMoreDataFlag = 1;
      }
      slmCoexBtIntervalFilter(s, time - C().btTracker.startTime);
      if (awake) {
        if (md) {
          x.psPollRequest = 1;
          if (!mcc_ctx_blocks() && !slmCoexTxPending()) {
            if (C().hints[0] == 1) slmSendPsPoll(1, s);
            else slmCoexDynActiveProbeOn(s);
          }
        } else {
          x.psPollRequest = 0;
        }
      }
    } else if (C().opMode == 1 || C().opMode == 7) {
      slmCoexPsPollSample(s, time - psPollTime, 0);
      if (awake) {
        if (flags & kMoreDataMask) {
          x.psPollRequest = 1;
          x.psPollsOwed = 0;
          if (!slmCoexTxPending() && !mcc_ctx_blocks()) slmSendPsPoll(1, s);
        } else {
          x.psPollRequest = 0;
          if (x.psPollIntervals >= 10) x.psPollsOwed = 27;
        }
      }
    }
    probe_off_noting_tsf(s);
  }
}

void slmCoexRxFrameHook(uint8_t s, const uint8_t* d, uint32_t* counters) {
  if (s >= SLM_COEX_SESSIONS || !d) return;
  slmCoexSessionInfo& x = S(s);
  const uint32_t w3 = rd32(d + 12);
  const uint32_t hdr = bits(w3, 16, 8);
  if ((hdr & ~3u) + 4 > SLM_BD_LEN) return;  // the header's first word lies in the BD
  const uint32_t at = hdr & ~3u;
  const uint8_t fc0 = d[at + 3], fc1 = d[at + 2];  // the first header word, byte-swapped
  const uint32_t type = bits(fc0, 2, 2), subtype = bits(fc0, 4, 4);
  if (type == 1) return;
  if (counters) ++counters[0];
  const uint32_t rate = rd32(d + 24) >> 23;
  if (fc1 & 0x08 && counters) ++counters[2];
  if (type != 2) return;
  const bool nullFrame = subtype == 4 || subtype == 12;
  if (!nullFrame) {
    if (counters) ++counters[1];
    if (slmFwDataPathMask & (1u << SLM_FWDP_COEX2)) slmCoexLteRxStatsFrame(s, rate, d[31]);
  }
  const uint8_t mode = C().opMode;
  if (mode == 0 && !nullFrame && rate < 287 && x.intervalState != 2) {
    if (rate >= x.psPollRate && !((x.opContext & COEX_CTX_CLIENT) && (x.wlanState & COEX_WLAN_ASSOC_DONE)))
      x.oneRateThresholdGuidance = 1;
    else if (rate <= x.altPsPollRate)
      x.oneRateThresholdGuidance = 0;
  } else if (mode == 1 || mode == 7) {
    if (nullFrame) {
      x.lastNullRxTime = now_us();
    } else {
      slmCoexRxHistory& h = x.history[x.historyNext];
      h = {now_us(), rate, bits(rd32(d + 16), 16, 16), 1, static_cast<uint8_t>(fc1 & 0x08 ? 1 : 0)};
      x.historyNext = static_cast<uint8_t>((x.historyNext + 1) % 10);
    }
  }
}

void slmCoexRxAccounting(uint8_t bssIdx, uint32_t bdIdx, slmCoexRxCounters* counters) {
  uint8_t b[SLM_BD_LEN];
  if (bssIdx >= SLM_COEX_SESSIONS || !counters || !slmCommonReadBd(bdIdx, b)) return;
  uint32_t n[3] = {};
  slmCoexRxFrameHook(bssIdx, b, n);
  counters->frames += n[0];
  counters->data += n[1];
  counters->retries += n[2];
  const uint32_t hdr = bits(rd32(b + 12), 16, 8) & ~3u;
  if (hdr + 4 <= SLM_BD_LEN && (b[hdr + 2] & 0x20)) counters->moreData = 1;
}

void slmCoexRxSummary(uint32_t, const slmCoexRxCounters* counters) {
  if (!counters) return;
  uint32_t flags[SLM_COEX_SESSIONS], data[SLM_COEX_SESSIONS], frames[SLM_COEX_SESSIONS];
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) {
    flags[s] = counters[s].moreData ? 1u : 0u;  // a bit of the more-data mask
    data[s] = counters[s].data;
    frames[s] = counters[s].frames;
  }
  slmCoexRxMonitor(now_us(), flags, data, frames, 0);
}

void slmCoexLteRxStatsFrame(uint8_t s, uint32_t rateIdx, uint8_t rssi) {
  if (s >= SLM_COEX_SESSIONS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "SLM Coex Rx Monitor: Incorrect bssIdx = %d", s);
    s = 0;
  }
  slmCoexSessionInfo& x = S(s);
  slmCoexLteRxStats& l = x.lte;
  l.rssiSum += static_cast<int8_t>(rssi) < 0 ? static_cast<uint32_t>(-static_cast<int8_t>(rssi)) : rssi;
  if (rateIdx <= 2) ++l.cck5m;
  else if (rateIdx <= 7) ++l.cckOther;
  else if (rateIdx <= 10) ++l.g12m;
  else if (rateIdx <= 15) ++l.gOther;
  else {
    const uint32_t mcs = rateIdx < HAL_RATE_ROWS ? uint32_t{gHalRateTable[rateIdx].ieMcsIdx} : 0xffu;
    if (mcs <= 1) ++l.mcs01;
    else if (mcs == 2) ++l.mcs2;
    else if (mcs <= 4) ++l.mcs34;
    else if (mcs <= 7) ++l.nHi;
    else {
      ++l.other;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "other rate = %d", rateIdx);
    }
  }
  ++l.total;
  const uint32_t now = now_us();
  const uint32_t window = C().fastEval ? 50000 : 500000;
  if (now - l.windowStart < window || !l.total) return;
  const uint16_t avg = static_cast<uint16_t>(l.rssiSum / l.total);
  const uint16_t old = l.state;
  if (C().fastEval && l.total > 50 && l.nHi * 4u > l.total * 3u) l.state = 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Rx Stats: RSSI   = %3d, Total = %4d, state: %d -> %d, guard = %d", avg,
           l.total, old, l.state, x.oneplusGuard);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Rx Stats: MCS2   = %3d, MCS3/4= %4d, 11NHi = %4d, 11N MCS0/1 = %d, Ohter = %d",
           l.mcs2, l.mcs34, l.nHi, l.mcs01, l.other);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Rx Stats: 11G12M = %3d, CCK5M = %4d, CCKOther = %d, 11G Other = %d", l.g12m,
           l.cck5m, l.cckOther, l.gOther);
  const bool low = l.mcs2 > 1 || l.mcs01 || l.cck5m || l.cckOther > 1 || (l.g12m > 1 && l.total > 20);
  if (low && l.state == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Rx Stats: Normal -> Low");
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Total = %d, MCS01 = %d, CCK5M = %d, 11G12M = %d, MCS2 = %d", l.total,
             l.mcs01, l.cck5m, l.g12m, l.mcs2);
    l.state = 1;
  } else if (!low && l.state == 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Rx Stats: Low -> Normal");
    l.state = 0;
  }
  slm2CxmWlanRxMonitorStub(avg, l.state, l.total, 0, s);
  if (C().fastEval) {
    C().fastEval = 0;
    rx_reason7(false);
  }
  const uint16_t state = l.state;
  l = slmCoexLteRxStats{};
  l.state = state;
  l.windowStart = now;
}

uint32_t slmCoexLteRxPathJob(void* params) {
  uint32_t on;
  std::memcpy(&on, params, 4);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[LTE Coex] Place FW in data path: %d", on);
  C().fastEval = 0;
  rx_reason7(on == 1);
  return 0;
}

uint32_t slmCoexRssiMonitorJob(void*) {
  bool found = false;
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS && !found; ++s) {
    const uint8_t role = bss(s).systemRole;
    if (bss_valid(s) && (role == 1 || role == 3 || role == 6 || role == 7)) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[RSSI_MON]VALID BSSID %d BSS Role %d", s, role);
      S(s).lte.windowStart = now_us();
      found = true;
    }
  }
  if (!found) WLAN_LOG(WLAN_MODULE_SLM, 3, "[RSSI_MON]INVALID BSSID %d", SLM_COEX_SESSIONS);
  C().fastEval = 1;
  rx_reason7(true);
  return 0;
}

uint32_t slmCoexRxActivityEval(uint32_t period) {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  if (!c.wlanIntervalLen) return x.rxActivityState;
  const uint32_t a = WLAN_Util_RegRead(COEX_REG_RX_CNT_A), b = WLAN_Util_RegRead(COEX_REG_RX_CNT_B);
  const uint32_t da = a - x.rxCounterA, db = b - x.rxCounterB;
  uint8_t state = x.rxActivityState;
  if (state != 2 && (da >= 30 * period / 1280 || db >= 30 * period / 1280)) state = 2;
  else if (state != 1 && 20 * period / 1280 > da && 20 * period / 1280 > db) state = 1;
  if (state != x.rxActivityState) {
    slm2CxmWlanActivityStateStub(state, s);
    x.rxActivityState = state;
  }
  x.rxCounterA = a;
  x.rxCounterB = b;
  return x.rxActivityState;
}

// --- Control-frame rates ----------------------------------------------------------------------
void slmCoex_evalCoexCtrlFrmPhyRates(uint8_t s) {
  if (!bss_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoex_evalCoexCtrlFrmPhyRates() Unknown Bss Ctxt (%u)", s);
    return;
  }
  slmCoexSessionInfo& x = S(s);
  // The lowest rate both rate sets of the self station hold; 8 without one.
  const tHalStaEntry& self = hal_table::g_sta[bss(s).selfStaIdx < HAL_NUM_STA ? bss(s).selfStaIdx : 0];
  uint32_t rate = 287;
  for (uint32_t w = 0; w < 9 && rate == 287; ++w) {
    const uint32_t both = rd32(self.rateInfo + 4 * w) & rd32(self.rateInfo + 36 + 4 * w);
    if (both) rate = 32 * w + static_cast<uint32_t>(__builtin_ctz(both));
  }
  if (rate == 287) rate = 8;
  x.psPollRate = x.altPsPollRate = static_cast<uint8_t>(rate);
  x.cts2sRate = 8;
  const uint8_t band = bss(s).rfBand;  // the station entry's band code: 2.4 GHz only here
  (void)band;
  const uint32_t other[5] = {1, 3, 1, 1, 3};
  std::memcpy(x.rateWords, other, sizeof x.rateWords);
  x.fallbackRate = 1;
  C().arbitration = 0;
  const uint32_t fb = x.fallbackRate;
  const bool inBoth = fb < 288 && ((rd32(self.rateInfo + 4 * (fb / 32)) & rd32(self.rateInfo + 36 + 4 * (fb / 32))) >> (fb % 32) & 1);
  const bool flagged = fb < HAL_RATE_POWER_ROWS && (gHalRateTable[fb].property & HAL_RATE_DISABLED);
  if (!inBoth || flagged) x.fallbackRate = x.altPsPollRate;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[COEX] PS-POLL and CTS2S rates (%d %d %d %d)", x.psPollRate, x.altPsPollRate,
           x.fallbackRate, x.cts2sRate);
  slmPsPollSetRate(C().opMode == 1 ? x.fallbackRate : x.psPollRate, s);
  slmUpdateCtsTemplate(x.cts2sRate, s);
}

// --- Channel and MCC indications ---------------------------------------------------------------
void slmCoexChannelChangeInfo(uint8_t channel) {
  if (channel == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[SLM] slmCoexChannelChangeInfo: Invalid Channel Number:(%u). Not reported to CxM",
             channel);
    return;
  }
  C().currentChannel = channel;
  for (auto& x : C().session)
    if (x.wlanState & COEX_WLAN_CONNECTING) x.channel = channel;
  slm2CxmWlanChannelStub(channel);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexChannelChangeInfo: Channel Number reported to CxM:(%u).", channel);
}

uint32_t slmCoexMccIndicationHandler(uint32_t type, uint8_t a, uint8_t b, uint32_t timeMs) {
  slmCoexContextRec& c = C();
  if (type == 0 && timeMs >= 3) {
    c.mccInd.a = a;
    c.mccInd.b = b;
    CorexTimer_Start(&c.mccInd.timer, timeMs - 2, 0, 0, 0, mcc_ind_timer_cb, nullptr);
    return 0;
  }
  if (a >= SLM_COEX_SESSIONS || b >= SLM_COEX_SESSIONS) return 0;
  slmCoexMccUpdateContextInfo(type, a, b, 1000 * timeMs);
  if (type <= 2) {
    static constexpr uint32_t kCxmType[3] = {2, 0, 1};
    slm2CxmMccIndication(kCxmType[type], b, 1000 * timeMs);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexMccIndicationHandler Processed type:(%u)", type);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[SLM] slmCoexMccIndicationHandler Invalid Indication type:(%u)", type);
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[SLM] slmCoexMccIndicationHandler. No reporting to CxM - Indication type:(%u)", type);
  }
  if (c.opMode == 0 && type == 2) {
    const uint8_t s = slmCoex_getActiveSessionBssIdx();
    const slmCoexSessionInfo& x = S(s);
    if (c.mccContext == 0 && on_2g(s)) {
      if (x.wlanControlMethod == 2 && c.currentInterval == 3) {
        if (c.nextIntervalEndTsf > tsf(s)) slmSendCts2Self(static_cast<uint32_t>(c.nextIntervalEndTsf - tsf(s)), s);
      } else if (x.wlanControlMethod == 1 && c.currentInterval == 1 && x.intervalState == 1 && !c.endOfWlanTime &&
                 !slmCoexTxPending()) {
        slmSendPsPoll(1, s);
      }
    } else if (c.mccContext == 1) {
      slmCoexSetRxPath(0);
    }
  }
  return 0;
}

// The first body octet of a received frame: descriptor word 3 holds the header's
// offset (bits 16-23) and the body's offset from it (bits 24-31); the BD's words are
// byte-swapped. An offset past the BD gives 0.
uint32_t slmGetActionCategory(const uint8_t* bd) {
  const uint32_t w3 = rd32(bd + 12);
  const uint32_t at = bits(w3, 16, 8) + bits(w3, 24, 8);
  if ((at & ~3u) + 4 > SLM_BD_LEN) return 0;
  return bd[(at & ~3u) + 3 - (at & 3)];
}
