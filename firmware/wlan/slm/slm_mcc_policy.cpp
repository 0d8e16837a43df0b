// MCC adaptive policy maker: channel counters sampled at every switch (class
// A), per-station traffic counters from message 0x136 (class B), the per-slot
// load, CCA, noise and throughput they give, and every second class B sample a
// decision that may move credit between the two slots.
#include "slm_mcc.h"
#include "slm_mcc_policy.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_ra_sta.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

mccPolicyCfgRec mccPolicyCfg;
mccPolicyStateRec mccPolicyState;

namespace {
constexpr char kLogSource[] = "slm_mcc_policy.cpp";
constexpr uint32_t kClassARegs[MCC_CLASSA_COUNTERS - 1] = {0xfb0814cc, 0xfb0820c0, 0xfb080858, 0xfb080874,
                                                           0xfb080b98, 0xfb080f20, 0xfb0820d0, 0xfb0820c8};
constexpr uint32_t kTxBusy = 0xfb080f20;
mccPolicyCfgRec& C() { return mccPolicyCfg; }
mccPolicyStateRec& P() { return mccPolicyState; }

void defaults() {
  const uint8_t enabled = C().adaptiveSchedEnabled;
  C() = {};
  C().adaptiveSchedEnabled = enabled;
  C().algorithm = 1;
  C().chLoadLoWatermark = 5;
  C().chLoadMidWatermark = 30;
  C().chLoadHiWatermark = 70;
  C().chLoadMinimumDelta = 20;
  C().chMinCredentialChange = 20;
  C().chMaxCredential = 160;
  C().chMinCredential = 40;
  C().ccaLoWatermark = 30;
  C().ccaMidWatermark = 50;
  C().ccaHighWatermark = 80;
  C().correction = 4;
  C().minimumTputP2P = 180;
  C().holdCount = 3;
  C().noiseWeight = 100;
  C().minimumTput = 200;
  C().verboseLog = 0;
}

void snapshot(uint8_t s) {
  mccPolicySlot& p = P().slot[s];
  p.snap[0] = mcc_Now();
  for (uint32_t k = 0; k < MCC_CLASSA_COUNTERS - 1; ++k) p.snap[k + 1] = WLAN_Util_RegRead(kClassARegs[k]);
}

uint8_t wrap10(uint8_t v) { return v >= 10 ? 1 : static_cast<uint8_t>(v + 1); }
uint8_t prev10(uint8_t v) { return v <= 1 ? 10 : static_cast<uint8_t>(v - 1); }
bool p2p_slot(uint8_t s) {
  const uint8_t b = mcc_FirstBss(s);
  if (b >= MCC_MAX_BSS) return false;
  const uint8_t p = hal_table::g_bss[b].halBssPersona;
  return p == 2 || p == 3;
}

void class_a_averages() {
  uint64_t total = 0;
  uint64_t sum[MCC_MAX_SLOTS][MCC_CLASSA_COUNTERS] = {};
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s)
    for (const auto& sample : P().slot[s].samples)
      for (uint32_t k = 0; k < MCC_CLASSA_COUNTERS; ++k) sum[s][k] += sample[k];
  total = sum[0][0] + sum[1][0];
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    mccPolicySlot& p = P().slot[s];
    const uint64_t dwell = sum[s][0];
    p.dwellShare = total ? static_cast<uint32_t>(100 * dwell / total) : 0;
    p.ccaPct = dwell ? static_cast<uint32_t>(100 * sum[s][1] / dwell) : 0;
    p.noiseA = total ? static_cast<uint32_t>(76 * sum[s][2] / total) : 0;
    p.txLoadA = dwell ? static_cast<uint32_t>(100 * sum[s][6] / dwell) : 0;
    p.rxLoadA = dwell ? static_cast<uint32_t>(100 * sum[s][5] / dwell) : 0;
    if (C().verboseLog) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "slot %u dwell %u cca %u uc %u mpdu %u filter %u rxTime %u txpBusy %u", s,
               static_cast<uint32_t>(sum[s][0]), static_cast<uint32_t>(sum[s][1]), static_cast<uint32_t>(sum[s][2]),
               static_cast<uint32_t>(sum[s][3]), static_cast<uint32_t>(sum[s][4]), static_cast<uint32_t>(sum[s][5]),
               static_cast<uint32_t>(sum[s][6]));
      WLAN_LOG(WLAN_MODULE_SLM, 4, "slot %u dwell %u cca %u noise %u Tx-Tput %u Tx-load %u Rx-Load %u", s, p.dwellShare,
               p.ccaPct, p.noiseA, 0u, p.txLoadA, p.rxLoadA);
    }
  }
}

// True when the donor a is starved by the receiver b (newest entry h, previous q).
bool starved(uint8_t a, uint8_t b, uint8_t h, uint8_t q) {
  const mccPolicySlot &pa = P().slot[a], &pb = P().slot[b];
  const uint32_t ta = pa.tput[h], tb = pb.tput[h];
  if (p2p_slot(a) && ta < C().minimumTputP2P && ta < pa.tput[q]) return true;
  if (tb > pb.tput[q] && ta < pa.tput[q]) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[%u] %u -> %u [%u] %u -> %u", b, pb.tput[q], tb, a, pa.tput[q], ta);
    return true;
  }
  return tb >= ta + C().minimumTput;
}
}  // namespace

void mcc_PolicyMakerInit(void) {
  C().adaptiveSchedEnabled = static_cast<uint8_t>(halGetMacContext()->hal.mccAdaptiveSched ? 1 : 0);
  defaults();
  std::memset(&P(), 0, sizeof P());
  P().curActiveSlotIdx = MCC_NONE;
  P().historyIdx = 1;
  P().avgClassAHistoryCount = 1;
}

uint32_t mcc_PolicyMakerIsEnabled(void) { return C().adaptiveSchedEnabled; }
void mcc_PolicyMakerSetEnabled(uint8_t enabled) { C().adaptiveSchedEnabled = enabled ? 1 : 0; }

uint32_t mcc_PolicyMakerStart(uint8_t s) {
  if (!C().adaptiveSchedEnabled) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC Adaptive Scheduler is disabled. Cannot start Policy Maker\n");
    return 3;
  }
  if (s >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid slot %u", s);
    return 3;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC Adaptive Scheduler Start Slot %u", s);
  P().curActiveSlotIdx = s;
  P().slot[0].classASampleCount = P().slot[1].classASampleCount = 0;
  WLAN_Util_RegWrite(kTxBusy, 0);
  snapshot(s);
  return 0;
}

void mcc_PolicyMakerStop(void) {
  if (!C().adaptiveSchedEnabled) return;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Policy Maker Stop: curActiveSlotIdx %u", P().curActiveSlotIdx);
  P().curActiveSlotIdx = MCC_NONE;
}

void mcc_PolicyMakerNoteSwitch(uint8_t from, uint8_t to) {
  if (!C().adaptiveSchedEnabled) return;
  if (from >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid slot Id %u", from);
    return;
  }
  if (P().curActiveSlotIdx == MCC_NONE) {
    mcc_PolicyMakerStart(from);
    return;
  }
  if (from != P().curActiveSlotIdx) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Mimatch curActiveSlotIdx %u", P().curActiveSlotIdx);
    return;
  }
  mccPolicySlot& p = P().slot[from];
  ++p.numChannelSwitches;
  p.classASampleCount = wrap10(p.classASampleCount);
  uint32_t* sample = p.samples[p.classASampleCount - 1];
  sample[0] = mcc_Now() - p.snap[0];
  for (uint32_t k = 0; k < MCC_CLASSA_COUNTERS - 1; ++k) sample[k + 1] = WLAN_Util_RegRead(kClassARegs[k]) - p.snap[k + 1];
  if (P().slot[0].classASampleCount == 10 && P().slot[1].classASampleCount == 10) {
    P().avgClassAHistoryCount = wrap10(P().avgClassAHistoryCount);
    class_a_averages();
  }
  P().curActiveSlotIdx = to;
  if (to < MCC_MAX_SLOTS) {
    WLAN_Util_RegWrite(kTxBusy, 0);
    snapshot(to);
  }
}

uint32_t mcc_PolicyMakerClassBStats(const uint8_t* msg, uint32_t len) {
  ++P().classBReceived;
  if (!C().adaptiveSchedEnabled || mccContext.sched.scheme == 4) return 0;
  if (len != MCC_CLASSB_LEN) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid len %u expected %u", len, MCC_CLASSB_LEN);
    ++P().classBDropped;
    return 3;
  }
  if (P().curActiveSlotIdx == MCC_NONE) return 0;
  P().classBSampleCount = P().classBSampleCount >= 2 ? 1 : static_cast<uint8_t>(P().classBSampleCount + 1);
  const uint32_t n = P().classBSampleCount - 1;
  if (n == 0)
    for (mccPolicySlot& p : P().slot) std::memset(p.acc, 0, sizeof p.acc);
  uint32_t duration;
  std::memcpy(&duration, msg + 8, 4);
  if (C().verboseLog)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "currTimestamp %u numChannelSwitch %u, elapsedTime %u", mcc_Now(),
             P().slot[0].numChannelSwitches + P().slot[1].numChannelSwitches, duration);
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t st = 0; st < HAL_NUM_STA; ++st) {
    if (!hal_table::sta_valid(pMac, st) || hal_table::g_sta[st].staType != 1) continue;
    uint32_t c[5];
    std::memcpy(c, msg + 12 + 20 * st, sizeof c);
    const uint32_t rate = halMacRaGetStaRate(pMac, st);
    if (C().verboseLog)
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[STA %2u] txBytes %8u txPkts %4u rxBytes %8u rxPkts %4u rxTime %4u TxRate %4u", st,
               c[0], c[1], c[2], c[3], c[4], rate);
    const uint8_t s = mcc_GetSlotOfBss(hal_table::g_sta[st].bssIdx);
    if (s >= MCC_MAX_SLOTS) {
      WLAN_LOG(WLAN_MODULE_SLM, 3, "Invalid slot STA[%u] bssIdx %u", st, hal_table::g_sta[st].bssIdx);
      continue;
    }
    uint32_t air = 0;
    if (rate == 0) WLAN_LOG(WLAN_MODULE_SLM, 4, "STA %u Avg TX TPUT 0", st);
    else air = c[0] / (13 * rate);
    uint32_t* a = P().slot[s].acc[n];
    a[0] += c[0];  // tx bytes
    a[1] += c[2];  // rx bytes
    a[2] += air;   // tx air time
    a[3] += c[4];  // rx time
  }
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    mccPolicySlot& p = P().slot[s];
    const uint32_t* a = p.acc[n];
    const uint32_t eff = static_cast<uint32_t>(uint64_t{p.dwellShare} * duration / 100);
    uint32_t rxLoad = 0, txLoad = 0;
    if (eff == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "duration %u percentChDwellTime %u effectiveDwellTime %u", duration, p.dwellShare,
               eff);
    } else {
      rxLoad = static_cast<uint32_t>(100ull * a[3] / eff);
      txLoad = static_cast<uint32_t>(100ull * a[2] / eff);
    }
    uint32_t load = rxLoad + txLoad, noise = 0;
    if (p.ccaPct >= load) {
      noise = C().noiseWeight * (p.ccaPct - load) / 100;
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "cca %u less than load %u", p.ccaPct, load);
    }
    if (noise <= 100) {
      if (noise < 100) load = 100 * load / (100 - noise);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "Noise %u greater than 100", noise);
    }
    const uint32_t tput = duration ? (a[0] + a[1]) / (13 * duration) : 0;
    p.sampleLoad[n] = load;
    p.sampleTput[n] = tput;
    p.sampleNoise[n] = noise;
  }
  if (P().classBSampleCount != 2) return 0;
  P().historyIdx = wrap10(P().historyIdx);
  const uint8_t h = P().historyIdx;
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    mccPolicySlot& p = P().slot[s];
    uint32_t load = (p.sampleLoad[0] + p.sampleLoad[1]) / 2;
    if (load > C().chLoadHiWatermark) load = C().chLoadHiWatermark;
    p.load[h] = load;
    p.tput[h] = (p.sampleTput[0] + p.sampleTput[1]) / 2;
    p.noise[h] = (p.sampleNoise[0] + p.sampleNoise[1]) / 2;
    p.cca[h] = p.ccaPct;
    if (C().verboseLog)
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLOT %u] Average load %4u tput %4u noise %4u", s, p.load[h], p.tput[h], p.noise[h]);
  }
  mcc_PolicyMakerDecide();
  return 0;
}

uint32_t mcc_PolicyMakerDecide(void) {
  const uint8_t h = P().historyIdx, q = prev10(h);
  mccPolicySlot &s0 = P().slot[0], &s1 = P().slot[1];
  uint32_t L[2] = {s0.load[h], s1.load[h]}, Cc[2] = {s0.cca[h], s1.cca[h]};
  const uint32_t T[2] = {s0.tput[h], s1.tput[h]};
  const int32_t K[2] = {mcc_GetCredential(0), mcc_GetCredential(1)};
  const int32_t step = C().chMinCredentialChange;
  int32_t nk[2] = {K[0], K[1]};
  uint8_t code = 1;
  if (K[0] != K[1] && C().correction) {
    const uint32_t d = static_cast<uint32_t>(K[0] > K[1] ? K[0] - K[1] : K[1] - K[0]) / C().correction;
    const int i = K[0] < K[1] ? 0 : 1;
    L[i] += L[i] * d / 100;
    Cc[i] += Cc[i] * d / 100;
  }
  bool decided = false;
  if (P().holdFlag) {
    if (++P().holdCounter < C().holdCount) {
      code = 9;
      decided = true;
    } else {
      P().holdCounter = 0;
      P().holdFlag = 0;
    }
  }
  const uint32_t lo = C().chLoadLoWatermark;
  if (!decided) {
    if (L[0] <= lo && L[1] <= lo) {
      if (++P().lowLoadCounter >= 3) {
        code = 2;
        nk[0] = nk[1] = 100;
        P().lowLoadCounter = 0;
      }
    } else {
      P().lowLoadCounter = 0;
      const uint32_t delta = L[0] > L[1] ? L[0] - L[1] : L[1] - L[0];
      const int busy = L[0] >= L[1] ? 0 : 1, idle = busy ^ 1;
      if (L[0] <= lo || L[1] <= lo) {
        if (delta >= C().chLoadMinimumDelta) {
          code = 3;
          nk[busy] += step;
          nk[idle] -= step;
        }
      } else if (P().decision[q].code == 3) {
        code = 4;
        nk[0] = nk[1] = 100;
        P().holdFlag = 1;
      } else if ((L[0] >= C().chLoadHiWatermark || Cc[0] >= C().ccaHighWatermark) && K[0] < 100) {
        code = 5;
        nk[0] += step;
        nk[1] -= step;
      } else if ((L[1] >= C().chLoadHiWatermark || Cc[1] >= C().ccaHighWatermark) && K[1] < 100) {
        code = 5;
        nk[1] += step;
        nk[0] -= step;
      } else {
        const int donor = K[0] <= K[1] ? 0 : 1, recv = donor ^ 1;
        if (starved(static_cast<uint8_t>(donor), static_cast<uint8_t>(recv), h, q)) {
          code = 7;
          nk[donor] += step;
          nk[recv] -= step;
          P().holdFlag = 1;
        } else if (delta > C().chLoadMinimumDelta && Cc[busy] > Cc[idle] && !(T[busy] > T[idle] + C().minimumTput)) {
          code = 6;
          nk[busy] += step;
          nk[idle] -= step;
        }
      }
    }
  }
  if (code != 1 && code != 9) {
    const int32_t mn = C().chMinCredential, mx = C().chMaxCredential;
    if (nk[0] >= mn && nk[0] <= mx && nk[1] >= mn && nk[1] <= mx && C().algorithm) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "slot 0 cred0 %u slot 1 cred 1 %u \n", nk[0], nk[1]);
      mcc_SetCredentialPair(0, static_cast<uint8_t>(nk[0]));
    }
  }
  P().decision[h] = {code, static_cast<uint8_t>(nk[0]), static_cast<uint8_t>(nk[1])};
  if (C().verboseLog) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[%d] Decision %u", h, code);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Slot-0 %4u->%4u cca %4u load %4u tput %u", K[0], nk[0], Cc[0], L[0], T[0]);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Slot-1 %4u->%4u cca %4u load %4u tput %u", K[1], nk[1], Cc[1], L[1], T[1]);
  }
  return code;
}

namespace {
struct CfgName {
  uint32_t index;
  const char* name;
};
constexpr CfgName kNames[] = {
    {0, "adaptiveSchedEnabled"}, {1, "algorithm"},         {2, "chMinCredential"},      {3, "chMaxCredential"},
    {4, "chMinCredentialChange"}, {5, "ccaLoWatermark"},   {6, "ccaMidWatermark"},      {7, "ccaHighWatermark"},
    {8, "correction"},           {9, "verboseLog"},        {10, "chLoadLoWatermark"},   {11, "chLoadMidWatermark"},
    {12, "chLoadHiWatermark"},   {13, "chLoadMinimumDelta"}, {14, "minimumTputP2P"},    {15, "noiseWeight"},
    {16, "minimumTput"},
};
uint32_t* wide(uint32_t index) { return index == 14 ? &C().minimumTputP2P : index == 16 ? &C().minimumTput : nullptr; }
uint8_t* narrow(uint32_t index) {
  switch (index) {
    case 0: return &C().adaptiveSchedEnabled;
    case 1: return &C().algorithm;
    case 2: return &C().chMinCredential;
    case 3: return &C().chMaxCredential;
    case 4: return &C().chMinCredentialChange;
    case 5: return &C().ccaLoWatermark;
    case 6: return &C().ccaMidWatermark;
    case 7: return &C().ccaHighWatermark;
    case 8: return &C().correction;
    case 9: return &C().verboseLog;
    case 10: return &C().chLoadLoWatermark;
    case 11: return &C().chLoadMidWatermark;
    case 12: return &C().chLoadHiWatermark;
    case 13: return &C().chLoadMinimumDelta;
    case 15: return &C().noiseWeight;
    default: return nullptr;
  }
}
uint32_t value_of(uint32_t index) {
  if (uint32_t* w = wide(index)) return *w;
  if (uint8_t* n = narrow(index)) return *n;
  return 0;
}
}  // namespace

void mcc_PolicyMakerSetConfig(uint32_t index, uint32_t value) {
  if (index == 17) {
    defaults();
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Restore default configuration");
    return;
  }
  if (index >= 17) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Unknown CFG %u", index);
    return;
  }
  if (uint32_t* w = wide(index)) *w = value;
  else *narrow(index) = static_cast<uint8_t>(value);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s %u", kNames[index].name, value_of(index));
}

void mcc_PolicyMakerDumpConfig(void) {
  for (const CfgName& n : kNames) WLAN_LOG(WLAN_MODULE_SLM, 4, "[%2u] %s %u", n.index, n.name, value_of(n.index));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[%2u] Restore default configuration", 17u);
}

void mcc_PolicyMakerDumpClassBStats(void) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "classB received %u dropped %u sample %u", P().classBReceived, P().classBDropped,
           P().classBSampleCount);
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s)
    for (uint32_t n = 0; n < 2; ++n) {
      const uint32_t* a = P().slot[s].acc[n];
      WLAN_LOG(WLAN_MODULE_SLM, 4, "slot %u [%u] tx %u rx %u txAir %u rxTime %u load %u tput %u noise %u", s, n, a[0],
               a[1], a[2], a[3], P().slot[s].sampleLoad[n], P().slot[s].sampleTput[n], P().slot[s].sampleNoise[n]);
    }
}

void mcc_PolicyMakerDumpStats(void) {
  mcc_PolicyMakerDumpConfig();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "curActiveSlotIdx %u", P().curActiveSlotIdx);
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    const mccPolicySlot& p = P().slot[s];
    WLAN_LOG(WLAN_MODULE_SLM, 4, "slot %u samples %u switches %u dwell %u cca %u noise %u txLoad %u rxLoad %u", s,
             p.classASampleCount, p.numChannelSwitches, p.dwellShare, p.ccaPct, p.noiseA, p.txLoadA, p.rxLoadA);
  }
  mcc_PolicyMakerDumpClassBStats();
  for (uint8_t h = 1; h <= 10; ++h)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[%u] load %u/%u tput %u/%u noise %u/%u decision %u %u/%u", h, P().slot[0].load[h],
             P().slot[1].load[h], P().slot[0].tput[h], P().slot[1].tput[h], P().slot[0].noise[h], P().slot[1].noise[h],
             P().decision[h].code, P().decision[h].k0, P().decision[h].k1);
}

uint32_t slmMccPolicyStatsMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag) {
  if (freeFlag) *freeFlag = 1;
  return mcc_PolicyMakerClassBStats(static_cast<const uint8_t*>(msg), length);
}
