#include "llm_afh.h"

#include <cstdio>
#include <cstring>

#include "pfal_coex.h"
#include "bt_buf.h"
#include "bt_dbg.h"
#include "llm_data.h"
#include "llm_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_le.h"
#include "llm_pending.h"
#include "llm_sniff.h"
#include "slc_afh.h"
#include "slc_dispatcher.h"
#include "sys_db.h"

// The settings' defaults:
// - local_min_half 10: the local classification keeps at least 20 channels, the
//   fewest a hopping map may use, so a slave never reports fewer usable channels
//   than its master could hop on;
// - min_samples 64: fewer receptions than this over all channels say nothing of
//   single channels (less than one sample per channel), so detection waits;
// - keep_history 1, lifetime 8, lifetime_decay 1: a band found bad stays out for
//   eight detections (about 16 s at the detection period) after it was last seen,
//   so a bursty interferer (a WLAN link between bursts) does not let its channels
//   back in at once;
// - score_step 8, score_floor 16: an old entry loses rank to new, stronger bands
//   but keeps a score above an empty slot;
// - bad_threshold 2: one bad reception is noise, two in a detection period mark
//   the channel;
// - band_minimum 8: a band needs a bad reception on average on each of its four
//   channels twice to count as an interferer;
// - centre weights 3 (old) and 1 (new): the estimate moves a quarter of the way
//   to each new centre, so one stray detection does not move it;
// - block_around_centre 0, block_width 10: blocking a WLAN-wide range around the
//   centre is an option (22 MHz, 10 channels either side); off, only bad bands go;
// - detect_again 1, detection_allowed 1: once interference is seen the detection
//   keeps running and refreshes the interferer table every period;
// - acl_threshold 20, sco_threshold 12 (bad ratio x400: 5% and 3%): a data link
//   retransmits its way through 5% loss; a voice link, which does not
//   retransmit, is protected earlier;
// - evaluation_period 1, detection_period 2, update_period 10 seconds: the Core's
//   classification interval is at least one second; detection needs a few hundred
//   receptions over all channels, and a slave's reports (10 s by default) are
//   folded in at the same pace;
// - exclude_channels 0 (channels 0, 1 and 78 listed): leaving out the band edges
//   is a product option, off by default;
// - report_max_seconds 10: the longest interval asked of a slave, so its report
//   arrives within the 10 s in which the host's classification is refreshed.
LLM_AfhSettings LLM_afhSettings = {
    10, 64, 1, 8, 1, 8, 16, 2, 8, 3, 1, 0, 10, 1, 1, 20, 12, 1, 2, 10, 0, {0, 1, 78}, 10,
};
LLM_AfhContext LLM_afh;
const uint8_t LLM_AFH_DEFAULT_MAP[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};

namespace {
constexpr const char* kFile = "llm_afh";
constexpr uint8_t kSetAfh = 60;
constexpr uint8_t kClassificationReq = 16, kClassification = 17;
constexpr uint8_t kJobKind = 28;
constexpr uint32_t kClockMask = 0x0FFFFFFF;
constexpr uint16_t kReportInterval = 1600;  // slots: one second
constexpr uint16_t kMaxReportInterval = 48000;
constexpr uint8_t kPairUnknown = 0, kPairGood = 1, kPairBad = 3;

LLM_AfhSettings& cfg() { return LLM_afhSettings; }
bool used(const uint8_t* map, uint32_t c) { return (map[c >> 3] >> (c & 7)) & 1; }
void set_used(uint8_t* map, uint32_t c, bool on) {
  if (on) map[c >> 3] = static_cast<uint8_t>(map[c >> 3] | 1u << (c & 7));
  else map[c >> 3] = static_cast<uint8_t>(map[c >> 3] & ~(1u << (c & 7)));
}
uint8_t pair_of(const uint8_t* pairs, uint32_t k) { return (pairs[k >> 2] >> ((k & 3) * 2)) & 3; }
void set_pair(uint8_t* pairs, uint32_t k, uint8_t v) {
  const uint32_t shift = (k & 3) * 2;
  pairs[k >> 2] = static_cast<uint8_t>((pairs[k >> 2] & ~(3u << shift)) | (v & 3u) << shift);
}
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool is_master(const LLM_LmRecord* conn) { return conn->link && !LLM_lmpIsSlave(conn->link); }
bool counted(const LLM_LmRecord* conn) { return conn && conn->link && !LLM_isExemptLink(conn->link); }
bool local_feature(uint32_t byte, uint8_t bit) { return (LLM_getLocalFeatures()[byte] & bit) != 0; }
bool peer_feature(const LLM_LmRecord* conn, uint32_t byte, uint8_t bit) {
  return (conn->proc.remote_features[byte] & bit) != 0;
}
// Hopping on both sides: the peer an AFH-capable slave, the local device an
// AFH-capable master; classification on both sides likewise.
bool afh_both(const LLM_LmRecord* conn) { return peer_feature(conn, 4, 0x08) && local_feature(5, 0x08); }
bool classification_both(const LLM_LmRecord* conn) {
  return peer_feature(conn, 4, 0x10) && local_feature(5, 0x10);
}
bool hold_or_sniff(const LLM_LmRecord* conn) { return conn->proc.cm_state >= 72 && conn->proc.cm_state <= 75; }
bool in_hold(const LLM_LmRecord* conn) { return conn->proc.cm_state == 72 || conn->proc.cm_state == 73; }
bool clock_reached(uint32_t now, uint32_t t) { return ((now - t) & kClockMask) < 0x8000000u; }

// The kind-28 job that signals the AFH instant to the link manager; the baseband
// applies the link's new map (or all channels) at it.
void schedule_instant(LLM_LmRecord* conn, uint32_t instant) {
  LLM_AfhLinkState& a = conn->afh;
  if (a.instant_state == LLM_AFH_INSTANT_POSTED) return PFAL_DBG_Fault(kFile, 751);
  a.mode = a.state;
  a.pending = 1;
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return PFAL_DBG_Fault(kFile, 739);
  a.instant_state = LLM_AFH_INSTANT_POSTED;
  LLM_fillAndPost(job, kJobKind, (instant * 2) & 0x0FFFFFFC, 0, 0x803C, reinterpret_cast<uintptr_t>(conn->link),
                  LLM_linkQueue(conn->link));
}

// LMP_set_AFH with an instant far enough ahead for the slave to hear it: 14 polls,
// or six sniff (or hold) intervals, at least 96 slots.
void send_set_afh(LLM_LmRecord* conn, const uint8_t* map, bool enable) {
  uint32_t ahead = 14u * conn->proc.poll_interval;
  if (hold_or_sniff(conn)) {
    const LLM_SniffParams* sniff = LLM_sniffParamsOf(conn);
    ahead = 6u * (sniff ? sniff->tsniff : 0);
  }
  if (ahead < 96) ahead = 96;
  const uint32_t instant = (LLM_linkClock(conn->link) / 2 + ahead) & 0x7FFFFFE;
  if (uint8_t* pdu = LLM_lmpAlloc(LLM_LMP_FLAG_OWN, 0, kSetAfh, 15)) {
    for (uint32_t i = 0; i < 4; ++i) pdu[3 + i] = static_cast<uint8_t>(instant >> (8 * i));
    pdu[7] = enable ? 1 : 0;
    std::memcpy(pdu + 8, map, 10);
    pdu[17] &= 0x7F;
    LLM_lmpQueue(conn, pdu);
  }
  schedule_instant(conn, instant);
}

// The end of a change at the instant: the link hops with the new map (or all
// channels), a suspended reporting state starts again, and a remembered event runs.
void instant_done(LLM_LmRecord* conn, bool master) {
  LLM_AfhLinkState& a = conn->afh;
  if (a.state == LLM_AFH_ENABLING || a.state == LLM_AFH_CHANGING) {
    a.state = LLM_AFH_ON;
    std::memcpy(a.in_use, a.map, 10);
    a.current = a.in_use;
  } else if (a.state == LLM_AFH_DISABLING) {
    a.state = LLM_AFH_OFF;
    a.current = nullptr;
  }
  if (a.report_flags & LLM_AFH_REPORTS_SUSPENDED) a.report_flags = 0;
  const uint8_t again = a.remembered;
  a.remembered = 0;
  if (master && again) LLM_afhMaster(conn, again);
}

// The channels the score classes leave: bits 0-2 clear; short of the minimum the
// best class is taken first among channels with bits 0-1 clear, then bit 0, then any.
void select_channels(const uint32_t* score, uint8_t* result, uint32_t minimum) {
  std::memset(result, 0, 10);
  uint32_t n = 0;
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c)
    if (!(score[c] & 7)) {
      set_used(result, c, true);
      ++n;
    }
  static const uint32_t kTiers[3] = {3, 1, 0};
  while (n < minimum) {
    bool any = false;
    uint32_t best = 0;
    uint32_t tier = 0;
    for (; tier < 3 && !any; ++tier)
      for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c)
        if (!used(result, c) && !(score[c] & kTiers[tier]) && (!any || score[c] > best)) {
          best = score[c];
          any = true;
        }
    if (!any) break;
    const uint32_t mask = kTiers[tier - 1];
    for (uint32_t c = 0; c < LLM_AFH_CHANNELS && n < minimum; ++c)
      if (!used(result, c) && !(score[c] & mask) && score[c] == best) {
        set_used(result, c, true);
        ++n;
      }
  }
}

bool excluded(uint32_t c) {
  if (!cfg().exclude_channels) return false;
  for (uint8_t e : cfg().excluded)
    if (e == c) return true;
  return false;
}

// What the slaves of the own piconet report of a channel pair: bad (4) ends the
// search, good (64), or nothing known (8).
uint32_t slave_score(uint32_t k) {
  bool good = false;
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!counted(conn) || !is_master(conn) || !conn->afh.have_class) continue;
    const uint8_t v = pair_of(conn->afh.slave_class, k);
    if (v == kPairBad) return 4;
    if (v == kPairGood) good = true;
  }
  return good ? 64 : 8;
}

// The slave's report: the assessment's pair classes, unknown where a channel of
// the pair was not assessed; a change goes to every reporting slave-side link.
void build_report_map(void) {
  uint8_t report[10] = {};
  for (uint32_t k = 0; k < 40; ++k) {
    const uint32_t a = 2 * k, b = a + 1;
    const bool both = used(LLM_afh.assessed, a) && (b >= LLM_AFH_CHANNELS || used(LLM_afh.assessed, b));
    set_pair(report, k, both ? pair_of(LLM_afh.assess_map, k) : kPairUnknown);
  }
  if (std::memcmp(report, LLM_afh.report_map, 10) == 0) return;
  std::memcpy(LLM_afh.report_map, report, 10);
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!counted(conn) || is_master(conn) || !(conn->afh.report_flags & LLM_AFH_REPORTING)) continue;
    if (clock_reached(LLM_linkClock(conn->link), conn->afh.next_report)) LLM_afhSendReport(conn);
    else conn->afh.report_flags |= LLM_AFH_REPORT_PENDING;
  }
}

void clear_assessment(void) {
  std::memset(&SLC_AFH_counters.level_sum, 0, sizeof SLC_AFH_counters.level_sum);
  std::memset(&SLC_AFH_counters.samples, 0, sizeof SLC_AFH_counters.samples);
  std::memset(LLM_afh.cls, 0, sizeof LLM_afh.cls);
  std::memset(LLM_afh.assessed, 0, sizeof LLM_afh.assessed);
  std::memset(LLM_afh.assess_map, 0, sizeof LLM_afh.assess_map);
}

// The interferer table, kept sorted by score (highest first).
void sort_interferers(void) {
  LLM_AfhInterferer* t = LLM_afh.interferers;
  for (uint32_t i = 1; i < LLM_afh.interferer_count; ++i)
    for (uint32_t j = i; j > 0 && t[j].score > t[j - 1].score; --j) {
      const LLM_AfhInterferer x = t[j];
      t[j] = t[j - 1];
      t[j - 1] = x;
    }
}
void age_interferers(void) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < LLM_afh.interferer_count; ++i) {
    LLM_AfhInterferer e = LLM_afh.interferers[i];
    if (e.lifetime <= cfg().lifetime_decay) continue;
    e.lifetime = static_cast<uint16_t>(e.lifetime - cfg().lifetime_decay);
    const uint32_t s = e.score > cfg().score_step ? e.score - cfg().score_step : 0;
    e.score = static_cast<uint8_t>(s < cfg().score_floor ? cfg().score_floor : s);
    LLM_afh.interferers[kept++] = e;
  }
  LLM_afh.interferer_count = static_cast<uint8_t>(kept);
  sort_interferers();
}
void enter_interferer(uint8_t band, uint32_t sum) {
  const uint8_t score = static_cast<uint8_t>(sum > 255 ? 255 : sum);
  for (uint32_t i = 0; i < LLM_afh.interferer_count; ++i) {
    LLM_AfhInterferer& e = LLM_afh.interferers[i];
    if (e.band != band) continue;
    e.lifetime = cfg().lifetime;
    if (score > e.score) e.score = score;
    return sort_interferers();
  }
  const LLM_AfhInterferer fresh = {cfg().lifetime, score, band};
  if (LLM_afh.interferer_count < LLM_AFH_INTERFERERS) {
    LLM_afh.interferers[LLM_afh.interferer_count++] = fresh;
  } else {
    LLM_AfhInterferer& lowest = LLM_afh.interferers[LLM_AFH_INTERFERERS - 1];
    if (score <= lowest.score) return;
    lowest = fresh;
  }
  sort_interferers();
}
uint32_t band_end(uint32_t b) { return b == LLM_AFH_BANDS - 1 ? LLM_AFH_CHANNELS : 4 * b + 4; }

bool sco_present(void) {
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl)
    if (conn && conn->link && LLM_scoIsActiveLink(conn->link)) return true;
  return false;
}
}  // namespace

uint32_t LLM_afhUsedChannels(const uint8_t map[10]) {
  uint32_t n = 0;
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) n += used(map, c);
  return n;
}

// --- Map computation ------------------------------------------------------------------------

bool LLM_afhComputeMap(uint8_t out[10], const uint8_t pairs[10], const uint8_t host[10], uint32_t minimum) {
  uint32_t score[LLM_AFH_CHANNELS];
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) {
    const uint8_t v = pair_of(pairs, c / 2);
    score[c] = v == kPairUnknown ? 16 : v == kPairGood ? 128 : 2;
    score[c] += slave_score(c / 2);
    score[c] += used(host, c) && !excluded(c) ? 32 : 1;
  }
  uint8_t result[10];
  select_channels(score, result, minimum);
  uint32_t differ = 0;
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) differ += used(result, c) != used(out, c);
  if (differ <= 4) return false;
  std::memcpy(out, result, 10);
  return true;
}

void LLM_afhMapUpdate(void) {
  (void)LLM_afhComputeMap(LLM_afh.local_map, LLM_afh.assess_map, LLM_afh.host_map, 2u * cfg().local_min_half);
  build_report_map();
  if (!LLM_afhComputeMap(LLM_afh.afh_map, LLM_afh.assess_map, LLM_afh.host_map, LLM_AFH_MIN_CHANNELS)) return;
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!counted(conn) || !is_master(conn)) continue;
    const uint8_t st = conn->afh.state;
    if (st == LLM_AFH_OFF || st == LLM_AFH_DISABLING) continue;
    LLM_afhMaster(conn, LLM_AFH_EV_NEW_MAP);
  }
  PFAL_COEX_SetExcludedRange(LLM_afh.afh_map);
  LLM_csbCheckChannelMap(LLM_afh.afh_map);
}

// --- HCI ------------------------------------------------------------------------------------

uint8_t LLM_afhSetHostClassification(const uint8_t map[10]) {
  std::memcpy(LLM_afh.host_map, map, 10);
  LLM_afh.host_map[9] &= 0x7F;
  std::memcpy(LLM_afh.host_copy, LLM_afh.host_map, 10);
  LLM_afhMapUpdate();
  LLM_LE_channelMapFromAfh(LLM_afh.host_map);
  return 0;
}

uint8_t LLM_afhWriteAssessmentMode(uint8_t mode) {
  if (mode > 1) return 0x12;
  LLM_afh.host_mode = mode;
  if (mode == 0) {
    clear_assessment();
    LLM_afhMapUpdate();
  }
  LLM_afhAssessNeed();
  return 0;
}

uint8_t LLM_afhReadMap(const LLM_LmRecord* conn, uint8_t out[10]) {
  const uint8_t st = conn ? conn->afh.state : static_cast<uint8_t>(LLM_AFH_OFF);
  if (st == LLM_AFH_OFF || st == LLM_AFH_ENABLING) {
    std::memset(out, 0, 10);
    return 0;
  }
  std::memcpy(out, conn->afh.in_use, 10);
  return 1;
}

// --- Links ----------------------------------------------------------------------------------

void LLM_afhConnectionSetup(LLM_LmRecord* conn) {
  LLM_afhAssessNeed();
  if (!counted(conn) || !is_master(conn)) return;
  if (!afh_both(conn)) return LLM_afhMaster(conn, LLM_AFH_EV_DISABLE);
  LLM_afhMaster(conn, LLM_AFH_EV_NEW_MAP);
  if (!classification_both(conn)) return;
  const uint32_t seconds = cfg().report_max_seconds > 5 ? cfg().report_max_seconds : 5;
  const uint32_t longest = kReportInterval * seconds;
  const uint16_t max = static_cast<uint16_t>(longest > kMaxReportInterval ? kMaxReportInterval : longest);
  if (uint8_t* pdu = LLM_lmpAllocExt(0, LLM_lmpInitiatorTid(conn->link), kClassificationReq, 5)) {
    pdu[4] = 1;
    pdu[5] = kReportInterval & 0xFF;
    pdu[6] = kReportInterval >> 8;
    pdu[7] = static_cast<uint8_t>(max);
    pdu[8] = static_cast<uint8_t>(max >> 8);
    LLM_lmpQueue(conn, pdu);
  }
}

void LLM_afhMaster(LLM_LmRecord* conn, uint8_t event) {
  if (!conn || !conn->link) return;
  if (LLM_lmpIsSlave(conn->link)) return PFAL_DBG_Fault(kFile, 1142);
  LLM_AfhLinkState& a = conn->afh;
  const bool busy = a.state == LLM_AFH_ENABLING || a.state == LLM_AFH_DISABLING || a.state == LLM_AFH_CHANGING;
  switch (event) {
    case LLM_AFH_EV_NEW_MAP:
      if (busy) {
        a.remembered = event;
        return;
      }
      std::memcpy(a.map, LLM_afh.afh_map, 10);
      if (a.state == LLM_AFH_OFF) {
        a.state = LLM_AFH_ENABLING;
      } else {
        // Until the instant the link may hear the slave on either map.
        a.state = LLM_AFH_CHANGING;
        for (uint32_t i = 0; i < 10; ++i) a.union_map[i] = static_cast<uint8_t>(a.in_use[i] | a.map[i]);
        a.current = a.union_map;
      }
      send_set_afh(conn, a.map, true);
      return;
    case LLM_AFH_EV_DISABLE:
      if (a.state == LLM_AFH_ON) {
        a.state = LLM_AFH_DISABLING;
        send_set_afh(conn, a.in_use, false);
      } else if (a.state == LLM_AFH_ENABLING || a.state == LLM_AFH_CHANGING) {
        a.remembered = event;
      }
      return;
    case LLM_AFH_EV_INSTANT:
      if (busy) instant_done(conn, true);
      return;
    default: return;
  }
}

void LLM_afhSlave(LLM_LmRecord* conn, uint8_t event, uint32_t instant) {
  if (!conn || !conn->link) return;
  if (!LLM_lmpIsSlave(conn->link)) return PFAL_DBG_Fault(kFile, 2002);
  LLM_AfhLinkState& a = conn->afh;
  switch (event) {
    case LLM_AFH_EV_NEW_MAP: {
      const uint8_t st = conn->proc.security_state;
      if (conn->proc.role_switch || st == LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH) {
        char text[64];
        std::snprintf(text, sizeof text, "mode %x,not entertaining SetAFH, roleswitch %x", 1u,
                      static_cast<unsigned>(conn->proc.role_switch));
        BT_DBG_LogText(1, text);
        return;
      }
      a.state = a.state == LLM_AFH_OFF ? LLM_AFH_ENABLING : LLM_AFH_CHANGING;
      return schedule_instant(conn, instant);
    }
    case LLM_AFH_EV_DISABLE:
      if (a.state != LLM_AFH_ON) return;
      a.state = LLM_AFH_DISABLING;
      return schedule_instant(conn, instant);
    case LLM_AFH_EV_INSTANT:
      if (a.state == LLM_AFH_ENABLING || a.state == LLM_AFH_DISABLING || a.state == LLM_AFH_CHANGING)
        instant_done(conn, false);
      return;
    default: return;
  }
}

void LLM_afhInstant(LLM_LmRecord* conn) {
  if (!conn || !conn->link) return;
  LLM_AfhLinkState& a = conn->afh;
  if (a.state != LLM_AFH_ENABLING && a.state != LLM_AFH_DISABLING && a.state != LLM_AFH_CHANGING) return;
  if (a.instant_state == LLM_AFH_INSTANT_PASSED) {
    a.instant_state = LLM_AFH_INSTANT_NONE;
    if (LLM_lmpIsSlave(conn->link)) LLM_afhSlave(conn, LLM_AFH_EV_INSTANT, 0);
    else LLM_afhMaster(conn, LLM_AFH_EV_INSTANT);
  } else if (a.instant_state == LLM_AFH_INSTANT_POSTED) {
    a.instant_state = LLM_AFH_INSTANT_CHANGE_PENDING;
  }
}

void LLM_afhInstantPassed(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  if (conn->afh.instant_state == LLM_AFH_INSTANT_POSTED || conn->afh.instant_state == LLM_AFH_INSTANT_CHANGE_PENDING)
    conn->afh.instant_state = LLM_AFH_INSTANT_PASSED;
  LLM_afhInstant(conn);
}

void LLM_afhSendReport(LLM_LmRecord* conn) {
  LLM_AfhLinkState& a = conn->afh;
  if (in_hold(conn) || (conn->proc.cm_state & 0x80) || (a.report_flags & LLM_AFH_REPORTS_SUSPENDED)) {
    a.report_flags |= LLM_AFH_REPORT_PENDING;
    return;
  }
  if (uint8_t* pdu = LLM_lmpAllocExt(0, LLM_lmpInitiatorTid(conn->link), kClassification, 10)) {
    std::memcpy(pdu + 4, LLM_afh.report_map, 10);
    LLM_lmpQueue(conn, pdu);
  }
  a.report_flags = static_cast<uint8_t>(a.report_flags & ~LLM_AFH_REPORT_PENDING);
  a.next_report = (LLM_linkClock(conn->link) + 2u * a.min_interval) & kClockMask;
}

// A received PDU: the dispatcher checked its Core length. A slave follows
// LMP_set_AFH only with a map of at least 20 channels; a master takes the slave's
// classification, a slave the request for it.
uint8_t LLM_afhLmpEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu) {
  if (!conn || !conn->link || !pdu) return 0;
  const uint8_t length = pdu[1] & 0x1F;
  const uint8_t tid = pdu[2] & 1;
  const bool slave = LLM_lmpIsSlave(conn->link);
  switch (event) {
    case kSetAfh: {
      if (length < 16 || !slave || LLM_isExemptLink(conn->link)) return 0;
      const bool enable = pdu[7] == 1;
      if (enable) {
        uint8_t map[10];
        std::memcpy(map, pdu + 8, 10);
        map[9] &= 0x7F;
        if (LLM_afhUsedChannels(map) < LLM_AFH_MIN_CHANNELS) {
          LLM_lmpSendNotAccepted(conn, tid, kSetAfh, LMP_ERR_INVALID_PARAMS);
          return 0;
        }
        // The new map is not hopped on before the instant: the link uses `in_use`.
        if (conn->afh.instant_state != LLM_AFH_INSTANT_POSTED) std::memcpy(conn->afh.map, map, 10);
        LLM_afhSlave(conn, LLM_AFH_EV_NEW_MAP, u32_at(pdu + 3));
      } else {
        LLM_afhSlave(conn, LLM_AFH_EV_DISABLE, u32_at(pdu + 3));
      }
      return 0;
    }
    case kClassificationReq: {
      if (length < 7 || !slave) return 0;
      LLM_AfhLinkState& a = conn->afh;
      if (pdu[4] == 0) {
        a.report_flags = static_cast<uint8_t>(a.report_flags & ~(LLM_AFH_REPORTING | LLM_AFH_REPORT_PENDING));
      } else if (pdu[4] == 1) {
        a.report_flags |= LLM_AFH_REPORTING;
        a.min_interval = u16_at(pdu + 5);
        LLM_afhSendReport(conn);
      }
      LLM_afhAssessNeed();
      return 0;
    }
    case kClassification:
      if (length < 12 || slave) return 0;
      std::memcpy(conn->afh.slave_class, pdu + 4, 10);
      conn->afh.have_class = 1;
      return 0;
    default: return 0;
  }
}

// --- Assessment -----------------------------------------------------------------------------

void LLM_afhAssessNeed(void) {
  bool need = false;
  uint8_t reports = 0;
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!counted(conn)) continue;
    if (is_master(conn)) {
      if (afh_both(conn) && LLM_afh.host_mode == 1) need = true;
      if (classification_both(conn)) ++reports;
    } else if ((conn->afh.report_flags & LLM_AFH_REPORTING) && LLM_afh.host_mode == 1) {
      need = true;
    }
  }
  LLM_afh.report_count = reports;
  if (need == (LLM_afh.needed != 0)) return;
  LLM_afh.needed = need;
  SLC_AFH_assessmentMode = need ? 2 : 0;
  if (need) {
    LLM_afh.state = LLM_AFH_EVALUATING;
    LLM_afh.countdown = cfg().evaluation_period;
    return;
  }
  LLM_afh.state = LLM_AFH_IDLE;
  LLM_afh.countdown = 0;
  clear_assessment();
  std::memset(LLM_afh.report_map, 0, 10);
  build_report_map();
}

void LLM_afhDetect(void) {
  LLM_AfhContext& x = LLM_afh;
  if (x.state != LLM_AFH_DETECTING) return PFAL_DBG_Fault(kFile, 2790);
  const uint8_t* bad = SLC_AFH_counters.level_sum;
  const uint8_t* samples = SLC_AFH_counters.samples;
  uint32_t total = 0;
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) total += samples[c];
  if (total < cfg().min_samples) return;  // detection goes on with more receptions
  if (!cfg().keep_history) {
    x.interferer_count = 0;
    x.centre = 255;
  }
  age_interferers();
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) {
    x.cls[c] = bad[c] < cfg().bad_threshold ? 0 : 1;
    set_used(x.assessed, c, samples[c] > 0);
  }
  uint32_t band_bad[LLM_AFH_CHANNELS];
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) band_bad[c] = bad[c];
  for (uint32_t round = 0; round < LLM_AFH_INTERFERERS; ++round) {
    uint32_t best = 0, best_sum = 0;
    for (uint32_t b = 0; b < LLM_AFH_BANDS; ++b) {
      uint32_t sum = 0;
      for (uint32_t c = 4 * b; c < band_end(b); ++c) sum += band_bad[c];
      if (sum > best_sum) {
        best_sum = sum;
        best = b;
      }
    }
    if (best_sum < cfg().band_minimum || best_sum == 0) break;
    enter_interferer(static_cast<uint8_t>(best), best_sum);
    for (uint32_t c = 4 * best; c < band_end(best); ++c) band_bad[c] = 0;
  }
  if (x.interferer_count) {
    const uint32_t centre = 4u * x.interferers[0].band + 1;
    const uint32_t wo = cfg().centre_old_weight, wn = cfg().centre_new_weight;
    if (x.centre == 255 || wo + wn == 0) x.centre = static_cast<uint8_t>(centre);
    else x.centre = static_cast<uint8_t>((wo * x.centre + wn * centre) / (wo + wn));
  }
  if (cfg().block_around_centre && x.centre != 255) {
    const int lo = x.centre - cfg().block_width, hi = x.centre + cfg().block_width;
    for (int c = lo < 0 ? 0 : lo; c <= hi && c < static_cast<int>(LLM_AFH_CHANNELS); ++c) x.cls[c] = 3;
  }
  for (uint32_t i = 0; i < x.interferer_count; ++i) {
    const uint32_t b = x.interferers[i].band;
    for (uint32_t c = 4 * b; c < band_end(b); ++c) x.cls[c] = 3;
  }
  // Pair classes in the LMP layout: a pair is as bad as its worse channel.
  for (uint32_t k = 0; k < 40; ++k) {
    const uint32_t a = 2 * k, b = a + 1;
    uint8_t v = x.cls[a];
    if (b < LLM_AFH_CHANNELS && x.cls[b] > v) v = x.cls[b];
    const bool known = used(x.assessed, a) || (b < LLM_AFH_CHANNELS && used(x.assessed, b)) || v == 3;
    set_pair(x.assess_map, k, !known ? kPairUnknown : v == 0 ? kPairGood : kPairBad);
  }
  std::memset(&SLC_AFH_counters.level_sum, 0, sizeof SLC_AFH_counters.level_sum);
  std::memset(&SLC_AFH_counters.samples, 0, sizeof SLC_AFH_counters.samples);
  x.state = cfg().detect_again ? LLM_AFH_DETECTING : LLM_AFH_EVALUATING;
}

void LLM_afhEvaluate(void) {
  LLM_AfhContext& x = LLM_afh;
  if (x.state != LLM_AFH_EVALUATING) return PFAL_DBG_Fault(kFile, 3152);
  uint32_t bad = 0, samples = 0;
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) {
    bad += SLC_AFH_counters.level_sum[c];
    samples += SLC_AFH_counters.samples[c];
  }
  const uint32_t ratio = bad > samples ? 400 : samples ? 400 * bad / samples : 0;
  const uint32_t threshold = sco_present() ? cfg().sco_threshold : cfg().acl_threshold;
  x.result_flag ^= 1;
  if (ratio >= threshold && cfg().detection_allowed) {
    x.state = LLM_AFH_DETECTING;
    return;
  }
  // A quiet window: the next evaluation counts afresh (the counters saturate).
  std::memset(&SLC_AFH_counters.level_sum, 0, sizeof SLC_AFH_counters.level_sum);
  std::memset(&SLC_AFH_counters.samples, 0, sizeof SLC_AFH_counters.samples);
}

void LLM_afhTick(void) {
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!counted(conn) || is_master(conn)) continue;
    const uint8_t f = conn->afh.report_flags;
    if ((f & LLM_AFH_REPORTING) && (f & LLM_AFH_REPORT_PENDING) &&
        clock_reached(LLM_linkClock(conn->link), conn->afh.next_report))
      LLM_afhSendReport(conn);
  }
  LLM_AfhContext& x = LLM_afh;
  if (x.needed && x.countdown && --x.countdown == 0) {
    if (x.state == LLM_AFH_DETECTING) {
      LLM_afhDetect();
      LLM_afhMapUpdate();
      x.countdown = cfg().detection_period;
    } else if (x.state == LLM_AFH_EVALUATING) {
      LLM_afhEvaluate();
      x.countdown = x.state == LLM_AFH_DETECTING ? cfg().detection_period : cfg().evaluation_period;
    }
  }
  if (cfg().update_period && ++x.update_countdown >= cfg().update_period) {
    x.update_countdown = 0;
    LLM_afhMapUpdate();
  }
}

// --- Reset and the link set ------------------------------------------------------------------

void LLM_afhClearClassification(void) {
  LLM_afh = LLM_AfhContext{};
  std::memcpy(LLM_afh.host_map, LLM_AFH_DEFAULT_MAP, 10);
  std::memcpy(LLM_afh.host_copy, LLM_AFH_DEFAULT_MAP, 10);
  std::memcpy(LLM_afh.afh_map, LLM_AFH_DEFAULT_MAP, 10);
  std::memcpy(LLM_afh.local_map, LLM_AFH_DEFAULT_MAP, 10);
  LLM_afh.centre = 255;
  LLM_afh.host_mode = 1;  // controller assessment on, the Core's default
}

void LLM_afhLinksChanged(void) { LLM_afhAssessNeed(); }

void LLM_afhWithdrawInstant(LLM_LmRecord* conn) {
  if (!conn || !conn->link || conn->afh.instant_state == LLM_AFH_INSTANT_NONE) return;
  const uintptr_t context = reinterpret_cast<uintptr_t>(conn->link);
  BT_BufQueue* q = LLM_linkQueue(conn->link);
  uint8_t* found = nullptr;
  BT_BufLock();
  for (uint8_t* b = q->head; b && !found; b = BT_BufHeader(b)->next)
    if (SLC_Job(b)->kind == kJobKind && SLC_Job(b)->context == context) found = b;
  BT_BufUnlock();
  // The dispatcher may have taken it meanwhile: it is freed only when still queued.
  if (found && BT_BufQueueRemove(q, found)) BT_BufFree(found);
  conn->afh.instant_state = LLM_AFH_INSTANT_NONE;
}

// After a role switch the link's hopping belongs to the new piconet: it starts off,
// and a link now mastered here gets the own piconet's map.
void LLM_afhRoleSwitchUpdate(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  LLM_AfhLinkState& a = conn->afh;
  a.state = LLM_AFH_OFF;
  a.instant_state = LLM_AFH_INSTANT_NONE;
  a.remembered = 0;
  a.current = nullptr;
  a.have_class = 0;
  a.report_flags = 0;
  if (counted(conn) && is_master(conn) && afh_both(conn)) LLM_afhMaster(conn, LLM_AFH_EV_NEW_MAP);
  LLM_afhAssessNeed();
}
