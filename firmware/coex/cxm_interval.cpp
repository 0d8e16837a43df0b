// Interval scheduler core: the running descriptor, the start of one interval and
// of a chain for a policy setting, the stop, the durations by profile, the
// resolvers, drift correction, recovery detection, the WLAN power-off and
// power-on steps, the TSF helpers and the configured values.
#include <cstring>
#include <initializer_list>

#include "cxm_interval.h"
#include "cxm_lte.h"
#include "cxm_state.h"

namespace {
constexpr const char* kLogSource = "cxm_interval";

bool in(uint8_t v, std::initializer_list<uint8_t> set) {
  for (uint8_t s : set)
    if (s == v) return true;
  return false;
}
// Entries with handle 0 count as free, so a profile word left in one doesn't make a link look like
// A2DP.
bool link_has_a2dp() {
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle && (e.profile & ACL_PROFILE_A2DP)) return true;
  return false;
}

// A configured value: a word of group 8 of CxM_State (index 0..17), a profile
// word, or none (the fixed default).
enum class Source : uint8_t { Group8, ProfileExtra, None };
struct ConfiguredValue {
  const char* name;
  Source source;
  uint8_t index;
  uint32_t fallback;  // used when the source word is 0, and for Source::None
};
// Indexed directly by CxM_Configured, so the rows must stay in the order of that enum. An
// enumerator added without a row still compiles: the missing row is zero-filled and reads word 0
// of group 8 with a fallback of 0.
constexpr ConfiguredValue kConfiguredValues[CXM_CFG_COUNT] = {
    {"A2DP nominal", Source::Group8, 13, 60000},
    {"HID nominal", Source::Group8, 15, 30000},
    {"HID extension target", Source::Group8, 16, 30000},
    {"extension maximum", Source::Group8, 8, 250000},
    {"SCO value", Source::None, 0, 2},
    {"link-critical word", Source::Group8, 11, 1},
    {"set-up WLAN length", Source::Group8, 2, 10000},
    {"set-up Bluetooth length", Source::Group8, 6, 30000},
    {"page WLAN length", Source::Group8, 3, 10000},
    {"page Bluetooth length", Source::Group8, 5, 30000},
    {"HID pair WLAN length", Source::Group8, 14, 90000},
    {"HID pair Bluetooth length", Source::Group8, 9, 45000},
    {"ANT length", Source::None, 0, 40000},
    {"DHCP Bluetooth window", Source::None, 0, 30000},
    {"DHCP WLAN window", Source::None, 0, 30000},
};

// Lengths by profile. Columns 0 to 2 go to wlanDefaultLen, extStep and dynLongWlanNomLenUs,
// columns 3 to 7 to dflt[0..4]. Rows 1 and 2 are zero only to keep the index equal to the profile;
// CxM_INTERVAL_SetDurations never loads them.
constexpr uint32_t kDurationRows[6][8] = {
    {25000, 15000, 45000, 60000, 100, 10, 130000, 120000}, {0}, {0},
    {25000, 15000, 45000, 120000, 20, 10, 130000, 120000},
    {30000, 15000, 25000, 60000, 100, 10, 130000, 120000},
    {30000, 15000, 35000, 50000, 100, 15, 130000, 120000}};
}  // namespace

// The running interval and the lengths the chain works with. The descriptor d is replaced as a
// whole under intervalMutex, and whatever the next interval must inherit has to be copied into the
// new descriptor first.
CxM_IntervalInfoType CxM_IntervalInfo;
CxM_IntervalStatsType CxM_IntervalStats;
CxM_BtSamplesType CxM_BtSamples;

// A source word of 0 means "not configured" and yields the fallback, so a length of 0 can't be
// configured. With durations[13] at 0 the A2DP nominal is 60000; with 45000 there it is 45000.
uint32_t CxM_INTERVAL_Configured(CxM_Configured which) {
  if (which >= CXM_CFG_COUNT) return 0;
  const ConfiguredValue& v = kConfiguredValues[which];
  uint32_t word = 0;
  if (v.source == Source::Group8) word = CxM_State.durations[v.index];
  else if (v.source == Source::ProfileExtra) word = CxM_State.profile.extraDurations[v.index & 1];
  return word ? word : v.fallback;
}

// --- TSF helpers ------------------------------------------------------------------------
void CxM_TSF_Add(const uint32_t a[2], const uint32_t b[2], uint32_t out[2]) {
  // TSF pairs hold the low word first. Adding in 64 bits carries between the words: {0xffffffff,
  // 0} plus {1, 0} gives {0, 1}. The sum is complete before out is written, so out may be one of
  // the inputs.
  uint64_t s = (uint64_t{a[1]} << 32 | a[0]) + (uint64_t{b[1]} << 32 | b[0]);
  out[0] = static_cast<uint32_t>(s);
  out[1] = static_cast<uint32_t>(s >> 32);
}
void CxM_TSF_Add32(const uint32_t a[2], uint32_t b, uint32_t out[2]) {
  const uint32_t w[2] = {b, 0};
  CxM_TSF_Add(a, w, out);
}
uint32_t CxM_TSF_Less(const uint32_t a[2], const uint32_t b[2]) {
  return (uint64_t{a[1]} << 32 | a[0]) < (uint64_t{b[1]} << 32 | b[0]) ? 1 : 0;
}
// Gives -1 when a lies before b, not the signed distance. A caller that casts the result to
// unsigned must settle the order with CxM_TSF_Less first, as the drift correction does.
int64_t CxM_TSF_Sub(const uint32_t a[2], const uint32_t b[2]) {
  if (CxM_TSF_Less(a, b)) return -1;
  return static_cast<int64_t>((uint64_t{a[1]} << 32 | a[0]) - (uint64_t{b[1]} << 32 | b[0]));
}

// --- Descriptors ------------------------------------------------------------------------
void CxM_INTERVAL_InitDescriptor(CxM_IntervalDescriptor* d) {
  // Clears only the lengths and the two flags. Type, owner, handler and times keep what they held,
  // so a descriptor on the stack needs its own zero initialisation as well.
  d->duration = d->max = d->nominal = d->prot = 0;
  d->grant = d->cts2s = 0;
}

// Setup overwrites the running descriptor completely. A next interval that must keep the recorded
// end time, last start and first-WLAN mark has to fetch them here before it is handed to setup.
void CxM_INTERVAL_CopyTimes(CxM_IntervalDescriptor* d) {
  const CxM_IntervalDescriptor& r = CxM_IntervalInfo.d;
  std::memcpy(d->endTime, r.endTime, sizeof d->endTime);
  std::memcpy(d->lastStart, r.lastStart, sizeof d->lastStart);
  d->firstWlan = r.firstWlan;
}

// One-shot: it works only while firstInterval is 1 and clears it afterwards. It reads the nominal
// length from the running descriptor, so setup must have stored the new one already. With a TSF of
// {100, 0} and a nominal of 60000 the expected end becomes {60100, 0}; type 19 is left out and
// leaves the flag set.
void CxM_INTERVAL_recordInterval(void) {
  auto& iv = CxM_IntervalInfo;
  if (iv.firstInterval == 1 && iv.d.type != 19) {
    uint32_t tsf[2];
    CxM_CP_WlanReadTsf(&tsf[0], &tsf[1]);
    CxM_TSF_Add32(tsf, iv.d.nominal, iv.d.endTime);
    iv.firstInterval = 0;
  } else {
    CXM_LOG(CXM_DBG, "CxM_INTERVAL_recordInterval: Not the first Interval");
  }
}

// Takes intervalMutex itself, and setup calls it only after releasing that mutex. With the grants
// feature on, the nominal length is converted at 19.2 ticks per microsecond and queued as an LTE
// grant instead of calling the WLAN callback; that path returns 0, as does an unregistered WLAN.
uint32_t CxM_CP_WlanStartInterval(uint32_t nominal, uint32_t max, uint32_t prot, uint32_t cts2s) {
  uint32_t result = 0;
  cxm_lock(CxM_State.intervalMutex);
  if (cxm_registered(REG_WLAN) && (CxM_State.wwanFeature & CXM_FEATURE_GRANTS))
    // LTE grants per subframe: the interval becomes an immediate WLAN grant window.
    CxM_DP_lteQueueWlanGrant(0, static_cast<uint32_t>(nominal * 19.2), 0x85);
  else if (cxm_registered(REG_WLAN))
    result = CxM_WlanCallbacksRecord.coexWlanStartInterval(nominal, max, prot, cts2s,
                                                           (CxM_State.btState & BT_HDC) ? 1 : 0,
                                                           CxM_ANT_OverlapsWlan());
  cxm_unlock(CxM_State.intervalMutex);
  return result;
}

// Makes D the running interval, then does what depends on it: end timer, priority threshold,
// accumulated time, WLAN grant and owner history. The descriptor has to be stored first because
// the later steps read iv.d and iv.state, not D.
void CxM_INTERVAL_setup(const CxM_IntervalDescriptor* D, uint32_t a) {
  auto& iv = CxM_IntervalInfo;
  auto& st = CxM_State;
  cxm_lock(st.intervalMutex);
  iv.d = *D;
  // Must come before the table lookup, which would otherwise index past the handler for type 21.
  if (iv.d.type > 21) iv.d.type = 21;
  iv.d.endHandler = CxM_INTERVAL_HandlerTable[iv.d.type];
  iv.sniffProtectInProgress = 0;
  iv.running = 1;
  // Owners above 3 run as state 0, and this state, not the raw owner, selects the priority
  // threshold below.
  iv.state = iv.d.owner <= 3 ? iv.d.owner : 0;
  cxm_unlock(st.intervalMutex);
  // A duration of 0 arms nothing, so the chain rests until something else calls setup. The timer's
  // result is not used: when no timer is free the descriptor still stands, but no end handler will
  // run for it.
  if (iv.d.duration) (void)CxM_TIMER_Assign(iv.d.duration, 0, iv.d.endHandler, a, 0);

  cxm_lock(st.policy.priorityMutex);
  st.policy.threshold = CxM_CP_GetPriorityThreshold(st.policy.curBtc, iv.state, CxM_WlanAux.mode);
  cxm_unlock(st.policy.priorityMutex);

  uint8_t b = st.policy.curBtc;
  bool bt_owner = iv.d.owner == CXM_OWNER_BT;
  switch (b) {
    case 5:
      if (bt_owner) {
        // Only the first interval of a streaming A2DP chain notes its expected end time; later
        // calls find firstInterval already cleared.
        if (link_has_a2dp() && st.a2dp.streaming && iv.firstInterval == 1) CxM_INTERVAL_recordInterval();
        iv.btAccumulatedTime = 0;
      } else if (iv.d.owner == CXM_OWNER_WLAN) {
        // An accumulated time of 0 marks the first WLAN part after a Bluetooth one, so the run's
        // start is noted before the duration is added. Parts of 25000 and 15000 in a row give
        // 40000 with the start of the first; the start of a chain later uses it to tell whether
        // WLAN ran recently.
        if (iv.btAccumulatedTime == 0) iv.wlanRunStart = CxM_CLOCK_GetLive();
        iv.btAccumulatedTime += iv.d.duration;
      }
      break;
    case 12:
      if (bt_owner) iv.btAccumulatedTime = 0;
      break;
    case 6: case 15: case 17:
      // Here any owner other than WLAN clears the sum, while setting 5 clears it only for
      // Bluetooth and leaves it alone for other owners.
      if (iv.d.owner == CXM_OWNER_WLAN) iv.btAccumulatedTime += iv.d.duration;
      else iv.btAccumulatedTime = 0;
      break;
    case 2: case 7: case 14: break;
    default: CXM_LOG(CXM_DBG, "CxM_INTERVAL_setup(), no processing for policy setting (%u)", b); break;
  }

  if (iv.d.grant) {
    uint32_t now = CxM_CLOCK_Get();
    CxM_SniffRecord* s = CxM_INTERVAL_GetNextSniff(now);
    // The WLAN start goes out immediately unless an armed sniff still has its window ahead or
    // open, that is, now lies before nextSniff plus its duration. Settings 2, 6 and 15 skip this
    // protection.
    bool at_once = b == 2 || b == 15 || b == 6 || !s || !s->armed ||
                   !cxm_before(now, s->nextSniff + s->duration);
    if (at_once) {
      (void)CxM_CP_WlanStartInterval(iv.d.nominal, iv.d.max, iv.d.prot, iv.d.cts2s);
    } else {
      // No WLAN start is sent here; the protection handler is entered directly and finds its limit
      // in protectEnd. A nominal of 60000 us puts that limit 1152000 ticks from now. Clearing
      // armed keeps a later setup from protecting the same sniff a second time.
      iv.sniffProtectInProgress = 1;
      iv.d.protectEnd = now + cxm_us_to_ticks(iv.d.nominal);
      s->armed = 0;
      CxM_INTERVAL_long_sniff_protect_scheduling_hlr(0);
    }
  }

  // A ring of 16 owners. The index moves before the write, so ownerIndex points at the newest
  // entry, and after 15 it returns to 0.
  auto& h = CxM_PolicyHistory;
  h.ownerIndex = static_cast<uint16_t>((h.ownerIndex + 1) % 16);
  h.owner[h.ownerIndex] = iv.d.owner;

  CXM_LOG(CXM_DBG, "CxM_INTERVAL_setup(), setting (%u) owner (%u) type (%u) duration (%u) grant (%u)", b, iv.d.owner,
          iv.d.type, iv.d.duration, iv.d.grant);
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_setup(), Nom (%u) Max (%u) Prot (%u) cts2sFlag (%u) btAccumulatedTime (%u)",
          iv.d.nominal, iv.d.max, iv.d.prot, iv.d.cts2s, iv.btAccumulatedTime);
  if (link_has_a2dp())
    CXM_LOG(CXM_DBG, "CxM_INTERVAL_setup(), end time (%u %u) last start (%u %u) first wlan int (%u)", iv.d.endTime[0],
            iv.d.endTime[1], iv.d.lastStart[0], iv.d.lastStart[1], iv.d.firstWlan);
  CXM_LOG(CXM_DBG, "SET_PRIORITY_THRESHOLD() threshold (%u) setting owner context (%u %u %u)", st.policy.threshold, b,
          iv.d.owner, static_cast<uint32_t>(CxM_WlanSession.mccContext));
}

// Ends the chain for good: the timers go first, then the descriptor is emptied, so no end handler
// stays armed for an interval that no longer exists. The power-off step differs in keeping the
// type and leaving a resting WLAN interval behind.
void CxM_INTERVAL_Stop(void) {
  auto& iv = CxM_IntervalInfo;
  cxm_lock(CxM_State.intervalMutex);
  CxM_TIMER_Reset();
  iv.d = {};
  iv.running = 0;
  iv.state = 0;
  iv.sniffProtectInProgress = 0;
  cxm_unlock(CxM_State.intervalMutex);
}

// Re-scheduling has no work of its own: the chain re-times itself at each end.
void CxM_INTERVAL_Reschedule(void) { CXM_LOG(CXM_DBG, "CxM_INTERVAL_Reschedule()"); }

// Profiles 1, 2 and anything from 6 up keep the lengths already loaded. Profile 0 sets a default
// of 25000, a step of 15000 and a dynamic long length of 45000.
void CxM_INTERVAL_SetDurations(uint32_t p) {
  auto& iv = CxM_IntervalInfo;
  if (p < 6 && (p == 0 || p >= 3)) {
    const uint32_t* row = kDurationRows[p];
    iv.wlanDefaultLen = row[0];
    iv.extStep = row[1];
    iv.dynLongWlanNomLenUs = row[2];
    for (int i = 0; i < 5; ++i) iv.dflt[i] = row[3 + i];
  }
  // Runs for a rejected profile too, so these two defaults follow the length in force; the drift
  // correction adds the first one when it rebuilds a short WLAN part.
  CxM_IntervalStats.dflt[0] = CxM_IntervalStats.dflt[1] = iv.dynLongWlanNomLenUs;
}

uint32_t CxM_INTERVAL_ScoBlankingThreshold(uint32_t duration_us) { return duration_us; }

void CxM_INTERVAL_InitSampleRings(void) {
  std::memset(CxM_IntervalInfo.sampleRings, 0, sizeof CxM_IntervalInfo.sampleRings);
  std::memset(CxM_IntervalInfo.sampleIndex, 0, sizeof CxM_IntervalInfo.sampleIndex);
}
void CxM_INTERVAL_SnapshotCounters(void) {
  std::memcpy(CxM_State.counters2, CxM_State.counters, 16 * sizeof(uint32_t));
}

// --- Resolvers ----------------------------------------------------------------------------
void CxM_Interval_resolveDynamicShortParams(void) {
  auto& iv = CxM_IntervalInfo;
  if (CxM_CP_IsMcc()) CxM_State.scoWindow.twoEv3 = 0xff;
  CxM_IntervalStats.linkCritical = CxM_INTERVAL_Configured(CXM_CFG_LINK_CRITICAL);
  iv.scoRetryLimit = CxM_IntervalStats.linkCritical ? 10 : 0;
  iv.scoBlock[0] = 8;
  iv.scoBlock[1] = 30;
  // With the fixed value 2 the limit is 10737418. Blocks of 1 << 22 reach 8388608 after two and
  // pass the limit with the third, which is why three SCO slots in a row are blocked before one
  // goes through.
  iv.scoBlock[2] = CxM_INTERVAL_Configured(CXM_CFG_SCO_VALUE) * 5368709u;
  CXM_LOG(CXM_DBG, "CxM_Interval_resolveDynamicShortParams() DHCP (%u) block (%u, %u)", iv.scoBlankingThresholdDHCP,
          iv.scoBlock[0], iv.scoBlock[2]);
}

// Counts the whole steps by which t exceeds the default WLAN length. With 25000 and 15000, a t of
// 250000 gives 15 and 60000 gives 2. The first test prevents unsigned wrap for a t at or below the
// default, the second a division by 0 before the lengths are loaded.
uint32_t CxM_INTERVAL_ExtCount(uint32_t t) {
  auto& iv = CxM_IntervalInfo;
  return (t > iv.wlanDefaultLen && iv.extStep) ? (t - iv.wlanDefaultLen) / iv.extStep : 0;
}

// Later rules override earlier ones: configured A2DP values first, then the HID values when an
// active HID link has no critical A2DP beside it, and last the fixed pair for A2DP with heavy
// RFCOMM. The lengths must be loaded before this, since each extension count is derived from them.
void CxM_Interval_resolveDynamicLongParams(void) {
  auto& iv = CxM_IntervalInfo;
  iv.a2dpNominal = CxM_INTERVAL_Configured(CXM_CFG_A2DP_NOMINAL);
  CxM_IntervalStats.linkCritical = CxM_INTERVAL_Configured(CXM_CFG_LINK_CRITICAL);
  iv.extCount = CxM_INTERVAL_ExtCount(CxM_INTERVAL_Configured(CXM_CFG_EXT_MAXIMUM));
  bool hid_without_a2dp = CxM_CP_AclActiveHid() && !CxM_CP_AclA2dpCritical();
  if (hid_without_a2dp) {
    if (CxM_State.btWindow.mode == 0) {
      iv.a2dpNominal = 30000;
      iv.extCount = CxM_INTERVAL_ExtCount(120000);
    } else {
      iv.a2dpNominal = CxM_INTERVAL_Configured(CXM_CFG_HID_NOMINAL);
      iv.extCount = CxM_INTERVAL_ExtCount(CxM_INTERVAL_Configured(CXM_CFG_HID_EXT_TARGET));
    }
  }
  for (int i = 0; i < 2; ++i) {
    const CxM_AclEntry& e = CxM_State.acl[i];
    if ((e.profile & (ACL_PROFILE_A2DP | ACL_PROFILE_RFCOMM_HEAVY)) == (ACL_PROFILE_A2DP | ACL_PROFILE_RFCOMM_HEAVY)) {
      iv.a2dpNominal = 90000;
      iv.extCount = CxM_INTERVAL_ExtCount(60000);
    }
  }
  CXM_LOG(CXM_DBG, "CxM_Interval_resolveDynamicLongParams() max (%u) ext (%u)", iv.a2dpNominal, iv.extCount);
  CXM_LOG(CXM_DBG, "CxM_Interval_resolveDynamicLongParams() WLAN max (%u) DHCP (%u)", iv.wlanDefaultLen,
          iv.dynLongBtExtAllowedDHCP);
}

// --- Drift correction and recovery detection ---------------------------------------------
void CxM_INTERVAL_driftCorrection(uint32_t* E, uint32_t* L) {
  auto& iv = CxM_IntervalInfo;
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_driftCorrection: expectedIntrvlEndTimeLo:%u, expectedIntrvlEndTimeHi:%u, duration:%u ",
          E[0], E[1], *L);
  uint32_t T[2];
  CxM_CP_WlanReadTsf(&T[0], &T[1]);
  const uint32_t incoming = *L;
  int64_t length = *L;
  uint32_t d = 0;
  bool taken_off;
  if (CxM_TSF_Less(E, T)) {
    uint64_t over = static_cast<uint64_t>(CxM_TSF_Sub(T, E));
    // Saturates rather than truncates: a distance beyond 32 bits would otherwise keep only its low
    // word and could look like a tiny drift.
    d = over > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(over);
    length = d >= *L ? 0 : int64_t{*L} - d;
    taken_off = true;
  } else {
    uint64_t early = static_cast<uint64_t>(CxM_TSF_Sub(E, T));
    d = early > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(early);
    if (d > 10000) {
      d = 2000;
      length = int64_t{*L} - 2000;
      if (length < 0) length = 0;
      taken_off = true;
      CXM_LOG(CXM_DBG, "CxM_INTERVAL_driftCorrection:drift is subtracted");
    } else {
      length = int64_t{*L} + d;
      taken_off = false;
    }
  }
  // A WLAN part shorter than 5000 is rebuilt with an extra dynamic long and default length. With L
  // = 45000, 42000 late and the lengths of profile 0, the 3000 left becomes 45000 + 45000 + 25000
  // - 42000 = 73000. If the drift eats that up too, 5000 is the floor.
  if (iv.d.owner == CXM_OWNER_WLAN && length < 5000) {
    // Signed, so a large overshoot cannot wrap into a multi-minute timer.
    length = int64_t{incoming} + CxM_IntervalStats.dflt[0] + iv.wlanDefaultLen - d;
    if (length < 5000) length = 5000;
  }
  // The accumulated time moves opposite to the length: it grows by what was taken off and shrinks
  // by what was added. It is unsigned, so a lead larger than the sum leaves it untouched, although
  // the longer duration still stands.
  if (taken_off) {
    iv.btAccumulatedTime += d;
  } else if (d > iv.btAccumulatedTime) {
    CXM_LOG(CXM_DBG, "CxM_INTERVAL_driftCorrection: drift can't be corrected.");
  } else {
    iv.btAccumulatedTime -= d;
  }
  *L = static_cast<uint32_t>(length);
  // The new end is counted from the TSF just read, not from the old expectation, so one drift is
  // not corrected again at the next call.
  CxM_TSF_Add32(T, *L, E);
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_driftCorrection: drift:%u, duration:%u", d, *L);
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_driftCorrection: TSF (%u %u) end (%u %u)", T[0], T[1], E[0], E[1]);
}

// Enters recovery from dynamic long (5) and leaves it from static long (7), each on a running
// average of Bluetooth use. Each usage count stands for 625 us, and a counter is zeroed only by
// the branch that evaluated it, so each sample covers the use since that branch last ran.
void CxM_Interval_checkBtRecoveryMode(void) {
  auto& s = CxM_IntervalStats;
  auto& iv = CxM_IntervalInfo;
  uint8_t b = CxM_State.policy.curBtc;
  bool recovery = CxM_State.btState & BT_RECOVERY;
  if (b == 5 && !recovery) {
    double u = s.usageInWlan * 2 * 312.5;
    uint32_t p = 0;
    if (iv.dynLongWlanNomLenUs) {
      double q = u * 100 / iv.dynLongWlanNomLenUs;
      p = q > 100 ? 100 : static_cast<uint32_t>(q);
    }
    // The conversion drops the fraction on each pass. With a length of 45000, 14 counts are 8750
    // us or 19 percent: an average of 0 becomes 1 and recovery isn't reported, while a second such
    // sample gives 0.9 + 1.9, stored as 2, which is.
    s.avgWlan = static_cast<uint32_t>(s.avgWlan * 0.9 + p * 0.1);
    CXM_LOG(CXM_DBG, "BtUsageInWlanInPercent %u CxMBtUsageInWlanIntervalUs %u CxM_IntervalInfo.dynLongWlanNomLenUs %u", p,
            static_cast<uint32_t>(u), iv.dynLongWlanNomLenUs);
    CXM_LOG(CXM_DBG, "CxM_Interval_checkBtRecoveryMode - AVG CxMBtUsageInWlanInAvgPercent %u (percent)", s.avgWlan);
    if (s.avgWlan >= 2) {
      CXM_LOG(CXM_KEY, "CxM_Interval_checkBtRecoveryMode - Detect Recovery Mode in dynamic long policy");
      CxM_MSG_BT2CP_RecoveryMode(1);
    } else {
      CXM_LOG(CXM_DBG, "CxM_Interval_checkBtRecoveryMode - Eval average is lower than threshold");
    }
    s.usageInWlan = 0;
  } else if (b == 7 && recovery) {
    double u = s.usageInBt * 2 * 312.5;
    double p = s.staticBtLen ? u * 100 / s.staticBtLen : 0;
    // The newest sample weighs 0.3 here, against 0.1 on the way in. With a length of 60000 and 10
    // counts (10.4 percent), an average of 20 falls to 17 and then to 15, which is below 16 and
    // ends recovery.
    s.avgBt = static_cast<uint32_t>(s.avgBt * 0.7 + p * 0.3);
    if (s.avgBt < 16) {
      CXM_LOG(CXM_KEY, "CxM_Interval_checkBtRecoveryMode - Detect Out of Recovery Mode in static long policy");
      CxM_MSG_BT2CP_RecoveryMode(0);
    } else {
      CXM_LOG(CXM_DBG, "CxM_Interval_checkBtRecoveryMode - Eval average is higher than threshold");
    }
    s.usageInBt = 0;
  }
}

// --- Start of a chain ------------------------------------------------------------------------
namespace {
// Picks who starts a dynamic long chain. Streaming A2DP begins with a Bluetooth part that also
// grants WLAN its nominal time; an active link with a recent WLAN run resumes with a WLAN part and
// no grant; anything else gets a fixed 30000 Bluetooth part. The resolver must run first, because
// the saved nominal lengths are copied from its result.
void first_dynamic_long(CxM_IntervalDescriptor& d) {
  auto& iv = CxM_IntervalInfo;
  CxM_Interval_resolveDynamicLongParams();
  iv.a2dpSaved[0] = iv.a2dpSaved[1] = iv.a2dpNominal;
  iv.btAccumulatedTime = iv.accumulated2 = 0;
  iv.maxWlanRun = iv.wlanRun = iv.dynLongWlanNomLenUs;
  bool both_two = CxM_State.acl[0].profile == 2 && CxM_State.acl[1].profile == 2;
  bool any_active = false;
  for (const CxM_AclEntry& e : CxM_State.acl) any_active |= e.handle && e.aclActive;
  // At 19.2 ticks per microsecond the limit is 300 ms. A wlanRunStart of 0 means that no run has
  // been noted, so it never counts as recent.
  bool recent_run = CxM_CLOCK_GetLive() - iv.wlanRunStart < 0x57e400u && iv.wlanRunStart;
  if (link_has_a2dp() && CxM_State.a2dp.streaming) {
    d.type = 4;
    d.owner = CXM_OWNER_BT;
    d.nominal = iv.a2dpSaved[0];
    d.duration = CxM_INTERVAL_GetBtLongLen();
    d.max = d.duration;
    d.grant = 1;
  } else if (!both_two && any_active && recent_run) {
    d.type = 3;
    d.owner = CXM_OWNER_WLAN;
    d.duration = d.nominal = d.prot = iv.wlanDefaultLen;
  } else {
    d.type = 4;
    d.owner = CXM_OWNER_BT;
    d.nominal = 20000;
    d.duration = d.max = 30000;
    d.prot = iv.wlanDefaultLen;
    d.grant = 1;
  }
}

// The length names cross the owner: the Bluetooth part of type 5 lasts staticWlanLen and the WLAN
// part of type 6 lasts staticBtLen. Unless the resolver reports the opportunistic case, the part
// outlasts its nominal by 10000, so 50000 gives a duration of 60000.
void first_static_long(CxM_IntervalDescriptor& d, uint32_t extra) {
  uint32_t opportunistic = CxM_Interval_resolveStaticLongParams();
  d.type = 5;
  d.owner = CXM_OWNER_BT;
  d.nominal = CxM_IntervalStats.staticWlanLen + extra;
  d.duration = CxM_IntervalStats.staticWlanLen + (opportunistic ? 0 : 10000) + extra;
  d.max = d.duration;
  d.prot = CxM_IntervalStats.staticBtLen;
  d.grant = 1;
}

// The first HID-long interval; `bt_cap` bounds the Bluetooth part.
void first_hid_long(CxM_IntervalDescriptor& d, uint32_t bt_cap, uint32_t wlan_extra) {
  uint32_t now = CxM_CLOCK_Get();
  CxM_SniffRecord* s = CxM_INTERVAL_GetNextSniff(now);
  // A sniff due exactly now is handled like none at all and takes the granted 15000 part below.
  if (s && cxm_ahead(s->nextSniff, now) && s->nextSniff != now) {
    uint32_t t = cxm_ticks_to_us(s->nextSniff - now);
    if (t > 3000) {
      d.type = 12;
      d.owner = CXM_OWNER_BT;
      // Bluetooth's part ends 1500 us before the sniff, so a sniff 20000 ahead gives 18500. A
      // result beyond the sniff interval or the cap is replaced by 15000, not cut to the limit.
      uint32_t len = t - 1500;
      d.duration = (len > cxm_ticks_to_us(s->interval) || len > bt_cap) ? 15000 : len;
    } else {
      d.type = 13;
      d.owner = CXM_OWNER_WLAN;
      // Too close for a part of its own, so one WLAN part spans the wait and the sniff itself:
      // 2000 ahead with a 1250 sniff gives 3250, or 3750 with the extra 500 after power-on.
      d.duration = cxm_ticks_to_us(s->duration) + t + wlan_extra;
    }
  } else {
    d.type = 12;
    d.owner = CXM_OWNER_BT;
    d.duration = d.max = 15000;
    d.grant = 1;
  }
}

void first_sniff(CxM_IntervalDescriptor& d) {
  uint32_t now = CxM_CLOCK_Get();
  d.type = 7;
  d.owner = CXM_OWNER_BT;
  uint32_t found = 0;
  // The search reaches 6720000 ticks, or 350 ms, ahead. When it finds no sniff the duration is 0
  // and setup arms no end timer.
  CxM_SniffRecord* s = CxM_INTERVAL_FindSniffInWindow(now, 0x668a00, 0, &found);
  d.duration = (s && cxm_ahead(s->nextSniff, now)) ? cxm_ticks_to_us(s->nextSniff - now) : 0;
}

// Builds the first interval of `b`; false when the setting has none.
bool first_interval(uint8_t b, CxM_IntervalDescriptor& d, bool after_power_on) {
  // The caller passes a zeroed descriptor, so fields a case leaves out stay 0; settings 6 and 17,
  // for instance, start without a duration and therefore without an end timer. Setting 13 runs its
  // own initialisation and returns false, so the caller must not call setup for it.
  auto& iv = CxM_IntervalInfo;
  switch (b) {
    case 5: first_dynamic_long(d); return true;
    case 6:
      CxM_Interval_resolveDynamicShortParams();
      d.type = 1;
      d.owner = CXM_OWNER_WLAN;
      return true;
    case 2: first_sniff(d); return true;
    case 12:
      if (after_power_on) CXM_LOG(CXM_DBG, "CXM_HID_LONG After WLAN Power ON");
      first_hid_long(d, after_power_on ? 200000 : 0xffffffffu, after_power_on ? 500 : 0);
      return true;
    case 15:
      d.type = 16;
      d.owner = CXM_OWNER_BT;
      d.duration = d.max = 5000;
      d.nominal = 4000;
      d.grant = 1;
      return true;
    case 17:
      d.type = 21;
      d.owner = CXM_OWNER_WLAN;
      return true;
    case 7: first_static_long(d, 0); return true;
    case 13: CxM_INTERVAL_mcc_Init(); return false;
    case 14:
      if (!CxM_State.antActivity) return false;
      CxM_INTERVAL_ant_init(&d);
      return true;
    case 16: CxM_INTERVAL_StartBle(&d, 0, 0); return true;
    default:
      if (CxM_State.policy.curWlan == 9) {
        d.type = 11;
        d.owner = CXM_OWNER_LTE;
        return true;
      }
      (void)iv;
      return false;
  }
}
}  // namespace

// Starts a chain for setting b, but does not stop the timers of an earlier one; CxM_INTERVAL_Stop
// does that. When the setting has no first interval the descriptor is left empty.
void CXM_INTERVAL_Init(uint8_t b) {
  auto& iv = CxM_IntervalInfo;
  cxm_lock(CxM_State.intervalMutex);
  iv.d = {};
  iv.cts2sNeeded = 0;
  iv.scanProtect = 0;
  cxm_unlock(CxM_State.intervalMutex);
  for (uint32_t s = 0; s < CXM_SESSIONS; ++s) CxM_CP_CleanupIbssBeaconInfo(s);
  CxM_INTERVAL_InitSampleRings();
  CxM_IntervalDescriptor d = {};
  CxM_INTERVAL_InitDescriptor(&d);
  if (first_interval(b, d, false)) CxM_INTERVAL_setup(&d, 0);
  // Needed while a link has A2DP, or in setting 14 while ANT overlaps WLAN.
  bool cts = link_has_a2dp() || (b == 14 && CxM_ANT_OverlapsWlan());
  iv.cts2sNeeded = cts ? 1 : 0;
}

// --- WLAN power-off and power-on --------------------------------------------------------------
void CxM_INTERVAL_wlan_power_off_hlr(void) {
  // Puts the chain to rest: no timer, and a WLAN-owned interval of duration 0 for setup to
  // install. The old type is carried over so that the descriptor still names the handler it was
  // running. The time noted here decides how power-on resumes.
  auto& iv = CxM_IntervalInfo;
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_wlan_power_off_hlr");
  CxM_TIMER_Reset();
  iv.powerOffAt = CxM_CLOCK_GetLive();
  if (in(CxM_State.policy.curBtc, {2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17})) {
    CxM_IntervalDescriptor d = {};
    CxM_INTERVAL_InitDescriptor(&d);
    d.type = iv.d.type;
    d.owner = CXM_OWNER_WLAN;
    CxM_INTERVAL_setup(&d, 0);
  }
}

void CxM_INTERVAL_wlan_power_on_hlr(void) {
  auto& iv = CxM_IntervalInfo;
  uint8_t b = CxM_State.policy.curBtc;
  // 576000 ticks are 30 ms. After a longer pause settings 5 and 7 restart with a Bluetooth part
  // and a grant; after a shorter one WLAN goes first, without a grant.
  bool long_off = CxM_CLOCK_GetLive() - iv.powerOffAt > 576000u;
  CxM_IntervalDescriptor d = {};
  CxM_INTERVAL_InitDescriptor(&d);
  bool start = true;
  if (b == 5) {
    CxM_Interval_resolveDynamicLongParams();
    if (long_off) {
      d.type = 4;
      d.owner = CXM_OWNER_BT;
      d.nominal = iv.a2dpNominal;
      d.duration = d.max = CxM_INTERVAL_GetBtLongLen();
      d.grant = 1;
    } else {
      CXM_LOG(CXM_DBG, "1st interval after Power off going to WLAN");
      d.type = 3;
      d.owner = CXM_OWNER_WLAN;
      d.duration = d.nominal = iv.dynLongWlanNomLenUs;
    }
  } else if (b == 7) {
    // The short case has to refresh staticBtLen itself; in the other branch first_static_long runs
    // the resolver.
    if (!long_off) {
      (void)CxM_Interval_resolveStaticLongParams();
      d.type = 6;
      d.owner = CXM_OWNER_WLAN;
      d.duration = CxM_IntervalStats.staticBtLen;
    } else {
      first_static_long(d, 0);
      // Replaces the lengths from first_static_long, so the extra 10000 applies here even in the
      // opportunistic case.
      d.nominal = CxM_IntervalStats.staticWlanLen;
      d.duration = d.max = CxM_IntervalStats.staticWlanLen + 10000;
    }
  } else {
    start = first_interval(b, d, true);
  }
  if (start) CxM_INTERVAL_setup(&d, 0);
}

// Acts only when both low bits of powerPending are set. Setting 14 consumes both and runs the
// power-on steps here; other settings clear bit 0 and leave bit 1 pending.
void CxM_INTERVAL_WlanPowerOnTimerCb(uint32_t) {
  auto& pw = CxM_WlanAux.powerPending;
  if ((pw & 0x3) != 0x3) return;
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.policy.threshold = CxM_CP_ThresholdNow();
  // Read once under the lock, so the branch after the unlock matches the bits that were cleared
  // even if the setting changes in between. The power-on steps themselves run without sharedMutex
  // held.
  bool setting14 = CxM_State.policy.curBtc == 14;
  if (setting14) pw &= static_cast<uint8_t>(~0x3);
  else pw &= static_cast<uint8_t>(~0x1);
  cxm_unlock(CxM_State.sharedMutex);
  if (setting14) {
    CxM_INTERVAL_wlan_power_on_hlr();
    CxM_CP_ReevaluatePolicySetting();
    if (cxm_is_24ghz(CxM_WlanSession.channel)) CxM_CP_Set3Wire(0);
  }
}

// The five handlers an early grant release ends, stopped before the end event.
void CxM_INTERVAL_StopEarlyReleaseHandlers(void) {
  // Stopping by callback spares the caller from knowing which timer the chain was given. The
  // running descriptor is not touched, so the chain goes on only when the caller supplies the end
  // event itself.
  CxM_TIMER_StopByCallback(CxM_INTERVAL_dyn_short_bt_hlr);
  CxM_TIMER_StopByCallback(CxM_INTERVAL_dyn_long_bt_hlr);
  CxM_TIMER_StopByCallback(CxM_INTERVAL_static_long_bt_hlr);
  CxM_TIMER_StopByCallback(CxM_INTERVAL_hid_active_bt_hlr);
  CxM_TIMER_StopByCallback(CxM_INTERVAL_static_long_enh_a2dp_bt_hlr);
}
