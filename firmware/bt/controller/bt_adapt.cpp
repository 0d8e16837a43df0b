// Packet-type adaptation and the link quality filter.
#include "bt_adapt.h"

#include <cstring>

#include "bt_config.h"
#include "bt_buf.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "llm_data.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "sys_db.h"
#include "llm_scan_jobs.h"
#include "llm_sync.h"
#include "slc_acl.h"
#include "slc_notify.h"

// Keeps each link on a packet type that suits its error rate and tracks a smoothed quality value
// per link. BT_AdaptTick drives the rate part: it ages the links, gathers their receive counts,
// then runs the basic, EDR or eSCO step on links whose period has passed. The steps share the link
// record's counters and state and clear the counters after a decision. Which ACL ladder applies
// follows adapt_mode, which BT_PttSwitchMode changes once the packet-type-table procedure with the
// peer completes. The quality filter runs on its own samples and tells the link manager when a
// threshold is crossed. Periods, weights and thresholds come from configuration items.
uint8_t BT_adaptStart;

namespace {

constexpr uint8_t kPreferredRate = 36;
constexpr uint16_t k2Dh1 = 0x0002, k3Dh1 = 0x0004, k2Dh3 = 0x0100, k3Dh3 = 0x0200, k2Dh5 = 0x1000, k3Dh5 = 0x2000;
constexpr uint16_t kEdrTypes = 0x3306;

// A missing item or an offset past its end reads as 0. Zero periods in item 95 turn the adaptation
// off, so a missing item disables it.
uint8_t item_byte(uint16_t id, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(id);
  return p && at < BT_CFG_ItemLength(id) ? p[at] : 0;
}
uint32_t item_u32(uint16_t id, uint32_t at) {
  return uint32_t{item_byte(id, at)} | uint32_t{item_byte(id, at + 1)} << 8 | uint32_t{item_byte(id, at + 2)} << 16 |
         uint32_t{item_byte(id, at + 3)} << 24;
}
uint16_t item_u16(uint16_t id, uint32_t at) { return static_cast<uint16_t>(item_byte(id, at) | item_byte(id, at + 1) << 8); }

void clear_counters(LLM_LinkRecord* l) {
  for (uint32_t& c : l->adapt_counters) c = 0;
  l->adapt_ticks = 0;
}

// The EDR types both devices' features allow.
uint16_t edr_types(const LLM_LinkRecord* l) {
  if (!l->lm) return 0;
  return static_cast<uint16_t>(LLM_getRemoteFeatureBits(l->lm->proc.remote_features) &
                               LLM_getRemoteFeatureBits(LLM_getLocalFeatures()) & kEdrTypes);
}

// The error rate bad / (good + bad) in units of 0.01 %, in 64 bits: the counters
// grow between evaluations and 10000 x bad would overflow 32 bits.
uint32_t error_rate(uint32_t good, uint32_t bad) {
  // The sum must not be 0; both callers return first when nothing was counted. 900 good and 100
  // bad give 1000, which is 10 %.
  return static_cast<uint32_t>(10000ull * bad / (uint64_t{good} + bad));
}

void send_rate(LLM_LinkRecord* l, uint8_t value) {
  if (l->lm) LLM_lmpSendByte(l->lm, LLM_lmpInitiatorTid(l), kPreferredRate, value);
}

bool skipped(const LLM_LinkRecord* l) {
  if (LLM_pageScanRec.job && LLM_pageScanRec.setup_link == l) return true;
  return (l->state & 0x40) != 0;
}

}  // namespace

// The low three bits choose the basic-rate types and the bits above them the EDR types. 73 (state
// 9 as 9 * 8 + 1) gives 0xCC18 | 0x010A = 0xCD1A.
uint16_t hif_server_AclPacketTypeMask(uint8_t v) {
  static const uint16_t kBasic[8] = {0x4408, 0xCC18, 0x0008, 0x0018, 0x0418, 0x0C18, 0x4C18, 0xCC18};
  uint16_t edr;
  switch (v >> 3) {
    case 0: case 4: case 8: case 12: edr = 0x0008; break;
    case 1: case 13: edr = 0x110A; break;
    case 5: edr = 0x000A; break;
    case 6: edr = 0x000E; break;
    case 9: edr = 0x010A; break;
    case 10: edr = 0x030E; break;
    default: edr = 0x330E; break;
  }
  return static_cast<uint16_t>(kBasic[v & 7] | edr);
}

// Both directions rank the states 5, 6, 9, 13, 10, 14, so 13 (2-DH5) lies below 10 (3-DH3) despite
// its number. Up takes the lowest permitted type in the mask and down the highest; down with no
// matching bit falls back to 5.
uint8_t BT_EdrPick(uint32_t direction, uint16_t m) {
  if (direction == BT_EDR_UP) {
    static const struct { uint16_t type; uint8_t state; } kUp[] = {
        {k2Dh1, 5}, {k3Dh1, 6}, {k2Dh3, 9}, {k2Dh5, 13}, {k3Dh3, 10}, {k3Dh5, 14}};
    for (const auto& u : kUp)
      if (m & u.type) return u.state;
    return 0;  // none present: the caller keeps its state
  }
  if (m & k3Dh5) return 14;
  if (m & k3Dh3) return 10;
  if (m & k2Dh5) return 13;
  if (m & k2Dh3) return 9;
  return (m & k3Dh1) ? 6 : 5;
}

void BT_RateInitBasic(LLM_LinkRecord* l) {
  clear_counters(l);
  l->adapt_state = 7;
}

void BT_RateInitEdr(LLM_LinkRecord* l) {
  clear_counters(l);
  // 0x2204 holds the three 3 Mb/s types, so the link starts at the longest one allowed: 3-DH1 and
  // 3-DH3 without 3-DH5 start at 10. With none of them it starts at 5.
  l->adapt_state = BT_EdrPick(BT_EDR_DOWN, edr_types(l) & 0x2204);
}

uint32_t BT_RateStepBasic(LLM_LinkRecord* l) {
  if (!(l->adapt_flags & BT_ADAPT_ENABLED)) return 0;
  const uint8_t s = l->adapt_state;
  const bool dh = s & 1;
  // Odd and even states are judged by different counter pairs. With nothing counted in the pair
  // the step returns without clearing, so the other counters go on accumulating.
  const uint32_t good = l->adapt_counters[dh ? 2 : 3], bad = l->adapt_counters[dh ? 4 : 5];
  if (good == 0 && bad == 0) return 0;
  const uint32_t r = error_rate(good, bad);
  uint64_t a = 0;
  if (!dh) {
    const uint32_t minimum = s == 2 ? 12500 : s == 4 ? 100000 : 666666;
    // The second measure is a ratio per 100000 and is computed only above a minimum count for the
    // state. Below that it stays 0, which passes the first test of states 2, 4 and 6 and moves the
    // link to the next odd state.
    if (l->adapt_counters[0] > minimum) a = 100000ull * l->adapt_counters[1] / l->adapt_counters[0];
  }
  const bool weak = l->adapt_signal < item_u32(42, 4);
  uint8_t n = s;
  // Rising and falling limits differ so that a link doesn't swing between two states. State 7
  // drops to 5 from 18.01 %, but 5 returns to 7 only below 10.01 %; at 15 % either state stays
  // where it is.
  switch (s) {
    case 2: n = a < 25 ? 3 : r >= 1001 ? 2 : 4; break;
    case 3: n = r > 3700 ? 2 : r >= 500 ? 3 : 5; break;
    case 4: n = a <= 25 ? 5 : r > 6200 ? 2 : r < 1401 ? 6 : 4; break;
    case 5: n = r < 1001 ? 7 : (weak && r > 3330) || (!weak && r > 6300) ? 4 : 5; break;
    case 6: n = a <= 15 ? 7 : r > 2200 ? 4 : 6; break;
    case 7: n = r < 1801 ? 7 : 5; break;
    default: break;
  }
  uint32_t sent = 0;
  if (n != s) {
    l->adapt_state = n;
    // Bit 4 marks a basic-rate value here: state 7 goes out as 23.
    send_rate(l, static_cast<uint8_t>(n | 16));
    sent = 1;
  }
  // Clearing also when the state stays makes the next decision rest on new counts alone.
  clear_counters(l);
  return sent;
}

uint32_t BT_RateStepEdr(LLM_LinkRecord* l) {
  if (!(l->adapt_flags & BT_ADAPT_ENABLED)) return 0;
  const uint32_t good = l->adapt_counters[2], bad = l->adapt_counters[4];
  if (good == 0 && bad == 0) return 0;
  const uint32_t r = error_rate(good, bad);
  const uint16_t t = edr_types(l);
  const bool above = l->adapt_signal > item_u32(42, 12);
  // BT_EdrPick returns 0 when no higher type is allowed; keeping the current state then makes n
  // equal s, so nothing is sent. Down needs no such test because it yields a valid state for any
  // mask.
  auto up = [&](uint16_t m) { const uint8_t v = BT_EdrPick(BT_EDR_UP, t & m); return v ? v : l->adapt_state; };
  auto down = [&](uint16_t m) { return BT_EdrPick(BT_EDR_DOWN, t & m); };
  const uint8_t s = l->adapt_state;
  uint8_t n = s;
  // The masks limit how far one step can go. At 40 % errors state 14 goes to 10 if 3-DH3 is
  // allowed, and a second period at 40 % takes it on to 9 if 2-DH3 is allowed. Above 66.70 % state
  // 10 skips 2-DH3 and drops to a one-slot type.
  switch (s) {
    case 5:
      if (r == 0 && above) n = up(0x2204);
      else if (r < 941) n = up(0x1100);
      break;
    case 6:
      if (r == 0) n = up((t & k3Dh3) ? 0x2200 : 0x3000);
      else if (r > 3330) n = down(0x0002);
      break;
    case 9:
      if (r <= 1490) n = up(0x3200);
      else if (r > 5480 && above) n = down(0x0006);
      else if (r > 7340 && !above) n = down(0x0002);
      break;
    case 10:
      if (r < 1801) n = up(0x2000);
      else if (r >= 3331 && r <= 6670) n = down(0x0106);
      else if (r > 6670) n = down(0x0006);
      break;
    case 13:
      if (r == 0 && above) n = up(0x2000);
      else if (r > 3330) n = down(0x0106);
      break;
    case 14:
      if (r > 3330) n = down(0x1306);
      break;
    default: break;
  }
  uint32_t sent = 0;
  if (n != s) {
    l->adapt_state = n;
    send_rate(l, static_cast<uint8_t>(n * 8 + 1));
    sent = 1;
  }
  clear_counters(l);
  return sent;
}

namespace {
// The receive path's counts of the period move into the link's rate counters; an
// enabled link has the receive path count for it.
void take_receive_counts(LLM_LinkRecord* l) {
  SLC_AclLink* s = SLC_AclLinkOf(l);
  if (!s) return;
  s->service_flags |= 0x01;
  // Counts are added because a period can span several ticks, and zeroed at the source so that the
  // next tick doesn't add them again.
  for (uint32_t i = 0; i < 6; ++i) {
    l->adapt_counters[i] += s->rate[i];
    s->rate[i] = 0;
  }
}

LLM_ScoRecord* esco_of(const LLM_LinkTableEntry& e) {
  if (!e.record || e.kind != LLM_LINK_SYNC) return nullptr;
  LLM_ScoRecord* r = LLM_scoRecordOf(e.record);
  return r && r->kind != LLM_SYNC_KIND_SCO ? r : nullptr;
}

// eSCO type bits (as the link manager's packet-type bits).
constexpr uint16_t kEv3 = 0x008, kEv5 = 0x020, k2Ev3 = 0x040, k3Ev3 = 0x080, k2Ev5 = 0x100, k3Ev5 = 0x200;

// Error rates are in units of 0.01 %. A type moves only within its own family, EV3 or EV5, and any
// other type returns unchanged. 3-EV3 falls back at 1.01 % on intervals below 13, while 2-EV3
// rises below 0.51 %, so the gap between them damps swings.
uint16_t next_esco_type(uint16_t c, uint32_t e, uint16_t p, uint32_t interval) {
  switch (c) {
    case kEv3: return e < 201 && (p & k2Ev3) ? k2Ev3 : c;
    case kEv5: return e <= 200 && (p & k2Ev5) ? k2Ev5 : c;
    case k2Ev3:
      if (interval < 7 && e > 500 && (p & kEv3)) return kEv3;
      return e < 51 && (p & k3Ev3) ? k3Ev3 : c;
    case k3Ev3: return interval < 13 && e >= 101 && (p & k2Ev3) ? k2Ev3 : c;
    case k2Ev5:
      if (e > 500 && interval >= 18 && (p & kEv5)) return kEv5;
      return e < 51 && (p & k3Ev5) ? k3Ev5 : c;
    case k3Ev5: return e >= 101 && (p & k2Ev5) ? k2Ev5 : c;
    default: return c;
  }
}
}  // namespace

void BT_EscoResetCounters(LLM_ScoRecord* r) {
  BT_BufLock();
  r->voice_slot.adapt_total = 0;
  r->voice_slot.adapt_good = 0;
  BT_BufUnlock();
  r->adapt_reset = 2;
  r->adapt_ticks = 0;
}

// With the counting flag clear, BT_EscoStep discards counts until a good packet has been seen. The
// active flag is left as it is.
void BT_EscoRestart(LLM_ScoRecord* r) {
  BT_EscoResetCounters(r);
  r->adapt_flags = static_cast<uint8_t>(r->adapt_flags & ~LLM_SYNC_ADAPT_COUNTING);
}

uint32_t BT_EscoStep(LLM_ScoRecord* r) {
  const bool changing = (r->flags & LLM_SYNC_F_CHANGING) || LLM_scoNeg.state != 0;
  if (item_byte(95, 0) == 0 || changing) {
    BT_EscoResetCounters(r);
    return 0;
  }
  if (!(r->adapt_flags & LLM_SYNC_ADAPT_COUNTING)) {
    // The period that brings the first good packet is discarded too, so the evaluation starts with
    // a full period after reception began.
    if (r->voice_slot.adapt_good) r->adapt_flags |= LLM_SYNC_ADAPT_COUNTING;
    BT_EscoResetCounters(r);
    return 0;
  }
  BT_BufLock();
  const uint32_t total = r->voice_slot.adapt_total, good = r->voice_slot.adapt_good;
  BT_BufUnlock();
  if (total == 0) return 0;
  // The quotient is cut before the subtraction, so the error rate rounds up: 299 good of 300 gives
  // 10000 - 9966 = 34. More good than total would wrap below zero and is taken as no errors.
  const uint32_t e = good <= total ? static_cast<uint32_t>(10000 - 10000ull * good / total) : 0;
  const uint16_t p = static_cast<uint16_t>(r->allowed_types & LLM_syncTypesFromFeatures(LLM_getLocalFeatures()));
  const uint16_t c = LLM_scoPacketTypeBit(r->params.tx_type);
  const uint16_t n = next_esco_type(c, e, p, r->params.t);
  uint32_t posted = 0;
  if (n != c && r->parent) {
    // The change goes to the link manager's synchronous procedure through its
    // deferred queue; the adaptation waits until the link manager re-arms it.
    uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_CMD_SMALL]);
    // The buffer passes to the queue once it is put there; on the other path it is freed here. If
    // nothing was posted the active flag stays set, and a later period can ask again.
    if (b && BT_StaticPools[BT_POOL_HCI_CMD_SMALL].payload_size >= sizeof(LLM_SyncQualityChange)) {
      const LLM_SyncQualityChange q = {LMP_PROCeEDR_ESCO_CQDDR_CHANGE, r->parent->link_index, r, n};
      std::memcpy(b, &q, sizeof q);
      BT_BufQueuePut(b, &LLM_syncJobQueue);
      bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      r->adapt_flags = static_cast<uint8_t>(r->adapt_flags & ~LLM_SYNC_ADAPT_ACTIVE);
      posted = 1;
    } else if (b) {
      BT_BufFree(b);
    }
  }
  BT_EscoResetCounters(r);
  return posted;
}

void BT_AdaptTick(void) {
  const uint8_t period = item_byte(95, 10), esco_period = item_byte(95, 0);
  if (period == 0 && esco_period == 0) return;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    LLM_LinkRecord* l = e.record;
    if (LLM_ScoRecord* r = esco_of(e)) {
      // Stopping at 0xFF keeps an overdue link from wrapping to 0 and waiting a whole period more.
      if (esco_period && (r->adapt_flags & LLM_SYNC_ADAPT_ACTIVE) && r->adapt_ticks < 0xFF) ++r->adapt_ticks;
      continue;
    }
    if (!period || !l || e.kind != LLM_LINK_ACL || !(l->adapt_flags & BT_ADAPT_ENABLED) || skipped(l)) continue;
    take_receive_counts(l);
    if (l->adapt_ticks < 0xFF) ++l->adapt_ticks;
  }
  uint32_t changes = 0;
  bool esco_changed = false;
  // The start index moves on with every entry looked at, so when the third change ends the loop,
  // the next tick begins behind that link and low indexes don't starve the others.
  for (uint32_t k = 0; k < LLM_LINK_COUNT && changes < 3; ++k) {
    const uint32_t i = BT_adaptStart;
    BT_adaptStart = static_cast<uint8_t>((BT_adaptStart + 1) % LLM_LINK_COUNT);
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    LLM_LinkRecord* l = e.record;
    if (LLM_ScoRecord* r = esco_of(e)) {
      // An eSCO link that is due but held back by an earlier eSCO change keeps its ticks, so it is
      // still due at the next tick.
      if (esco_changed || !esco_period || !(r->adapt_flags & LLM_SYNC_ADAPT_ACTIVE) || r->adapt_ticks < esco_period)
        continue;
      r->adapt_ticks = 0;
      if (BT_EscoStep(r)) {
        esco_changed = true;
        ++changes;
      }
      continue;
    }
    if (!period || !l || e.kind != LLM_LINK_ACL || l->adapt_ticks < period) continue;
    l->adapt_ticks = 0;
    changes += l->adapt_mode ? BT_RateStepEdr(l) : BT_RateStepBasic(l);
  }
}

uint32_t BT_PttCheck(LLM_LmRecord* conn, uint16_t host_types) {
  LLM_LinkRecord* l = conn ? conn->link : nullptr;
  if (!l) return 0;
  const bool edr = (edr_types(l) & host_types & kEdrTypes) != 0;
  // This is the layout BT_PttProcedure reads for a local request: flags in byte 0 and the host's
  // types in bytes 2 and 3, low byte first.
  uint8_t data[5] = {0, 0, static_cast<uint8_t>(host_types), static_cast<uint8_t>(host_types >> 8), 0};
  if (edr && l->adapt_mode == 0) return BT_PttProcedure(conn, 115, data), 1;
  if (!edr && l->adapt_mode == 1) return BT_PttProcedure(conn, 114, data), 1;
  return 0;
}

bool BT_PttAcceptable(const LLM_LinkRecord* l, uint8_t table) {
  if (table == 0) return true;
  if (table != 1 || !l->lm) return false;
  return (edr_types(l) & l->lm->proc.host_packet_types & kEdrTypes) != 0;
}

void BT_QualityInit(LLM_LinkRecord* l) {
  // 32768 stands for an average sample of 1, so the filter starts there.
  l->quality = 32768;
  l->quality_state = 0;
  l->quality_multiplier = 1;
  l->quality_sample = 0;
}

void BT_QualityUpdate(LLM_LinkRecord* l) {
  // Bit 7 marks a new sample. It is cleared on use, so a second call without a new sample leaves
  // the quality unchanged.
  if (item_byte(95, 19) == 0 || !(l->quality_sample & 0x80)) {
    l->quality_sample = 0;
    return;
  }
  const uint32_t s = l->quality_sample & 0x7F;
  l->quality_sample = static_cast<uint8_t>(s);
  const uint8_t max = item_byte(95, 18);
  if (s == 0) {
    // Consecutive zero samples raise the weight step by step up to the configured maximum, and any
    // other sample puts it back to 1.
    if (l->quality_multiplier < max) ++l->quality_multiplier;
  } else {
    l->quality_multiplier = 1;
  }
  uint64_t w = uint64_t{item_u16(95, 12)} * l->quality_multiplier;
  // The clamp keeps 32768 - w from wrapping.
  if (w > 32768) w = 32768;
  // A weighted average in fixed point, rounded: the old value counts 32768 - w parts and the
  // sample w parts. From 32768 with w = 1024, a sample of 0 gives 31744 and a sample of 2 gives
  // 33792.
  const uint64_t q = ((uint64_t{l->quality} * (32768 - w) + ((w * s) << 15) + 16384) * 2) >> 16;
  l->quality = static_cast<uint16_t>(q > 0xFFFF ? 0xFFFF : q);
  // Two thresholds and the stored state make a notification go out on a crossing rather than on
  // each update.
  if (l->quality_state == 0 && l->quality < item_u16(95, 16)) {
    l->quality_state = 1;
    SLC_NotifyLinkManager(156, reinterpret_cast<uintptr_t>(l), 0);
  } else if (l->quality_state == 1 && l->quality > item_u16(95, 14)) {
    l->quality_state = 0;
    SLC_NotifyLinkManager(156, reinterpret_cast<uintptr_t>(l), 0);
  }
}

// --- The packet-type-table procedure ----------------------------------------------------

namespace {

constexpr uint8_t kPtt = 11;
constexpr uint8_t kIdle = 0, kWaiting = 34, kAnswered = 57;
// One record per link index. flags and param are kept until the procedure ends, when finish hands
// them to LLM_setMaxSlots.
struct Ptt {
  const LLM_LinkRecord* link;
  uint8_t state, flags, table;
  uint16_t param;
};
Ptt g_ptt[LLM_LINK_COUNT];

Ptt& ptt_of(const LLM_LinkRecord* l) {
  Ptt& p = g_ptt[l->link_index < LLM_LINK_COUNT ? l->link_index : 0];
  // A different pointer means the index now belongs to another link, so the old procedure's state
  // is dropped. Even BT_PttState can reset a record this way.
  if (p.link != l) p = {l, kIdle, 0, 0, 0};
  return p;
}

bool is_master(const LLM_LinkRecord* l) { return l->piconet && l->piconet->role == 0; }

// Also runs on failure, without the mode switch: the collected flags and types still have to be
// applied and the encryption pause given back. The record must be idle afterwards or the next
// local request would merely be merged.
void finish(LLM_LmRecord* conn, Ptt& p, bool switch_mode) {
  if (switch_mode) BT_PttSwitchMode(conn->link, p.table);
  LLM_setMaxSlots(conn, p.flags, p.param);
  LLM_setLinkEncryptionPending(conn, 1);
  p.state = kIdle;
}

}  // namespace

uint8_t BT_PttState(const LLM_LinkRecord* l) { return l ? ptt_of(l).state : 0; }

void BT_PttCancel(LLM_LinkRecord* l) {
  if (!l) return;
  Ptt& p = ptt_of(l);
  if (p.state != kIdle && l->lm) LLM_setLinkEncryptionPending(l->lm, 1);
  p = {l, kIdle, 0, 0, 0};
}

void BT_PttSwitchMode(LLM_LinkRecord* l, uint8_t table) {
  const bool enabled = l->adapt_flags & BT_ADAPT_ENABLED;
  // Adaptation is off while mode, table bits and ladder state change together, since a step in
  // between would read a state of the other ladder.
  l->adapt_flags = static_cast<uint8_t>(l->adapt_flags & ~BT_ADAPT_ENABLED);
  uint16_t* lt = l->piconet && l->lt_addr < 8 ? &l->piconet->lt_words[l->lt_addr] : nullptr;
  if (table == 1) {
    l->mode_word = static_cast<uint16_t>(l->mode_word | 0x100);
    l->adapt_mode = 1;
    if (lt) *lt = static_cast<uint16_t>(*lt | 0x40);
    BT_RateInitEdr(l);
  } else {
    l->mode_word = static_cast<uint16_t>(l->mode_word & ~0x100);
    l->adapt_mode = 0;
    if (lt) *lt = static_cast<uint16_t>(*lt & ~0x40);
    BT_RateInitBasic(l);
  }
  // A link without adaptation gets the new mode and start state, but the peer is sent no preferred
  // rate.
  if (!enabled) return;
  l->adapt_flags |= BT_ADAPT_ENABLED;
  send_rate(l, static_cast<uint8_t>(l->adapt_mode ? l->adapt_state * 8 + 1 : l->adapt_state | 16));
}

void BT_PttSendRequest(LLM_LinkRecord* l, uint8_t initiator, uint8_t table) {
  if (l && l->lm) LLM_lmpSendExtByte(l->lm, initiator, kPtt, table);
}

uint8_t BT_PttProcedure(LLM_LmRecord* conn, uint8_t event, const uint8_t* data) {
  if (!conn || !conn->link) return 12;
  LLM_LinkRecord* l = conn->link;
  Ptt& p = ptt_of(l);
  switch (event) {
    case 114:
    case 115:
      if (!data) return 12;
      if (p.state == kIdle) {
        p.flags = data[0];
        p.param = static_cast<uint16_t>(data[2] | data[3] << 8);
        p.table = event == 115 ? 1 : 0;
        LLM_setLinkEncryptionPending(conn, 0);
        BT_PttSendRequest(l, LLM_lmpInitiatorTid(l), p.table);
        p.state = kWaiting;
      } else {
        // While a procedure runs, a further local request sends nothing. Its flags are merged, and
        // its types replace the stored ones only when flag bit 2 is set; the table stays as first
        // requested.
        p.flags = static_cast<uint8_t>(p.flags | data[0]);
        if (data[0] & 4) p.param = static_cast<uint16_t>(data[2] | data[3] << 8);
      }
      return 0;
    case 116: {
      if (!data) return 12;
      const uint8_t table = data[4], tid = data[2] & 1;
      if (p.state == kIdle) {
        if (!BT_PttAcceptable(l, table)) {
          LLM_lmpSendNotAcceptedExt(conn, tid, kPtt, 0x20);
          return 0;
        }
        p.table = table;
        p.flags = 0;
        p.param = conn->proc.host_packet_types;
        LLM_setLinkEncryptionPending(conn, 0);
        LLM_lmpSendAcceptedExt(conn, tid, kPtt);
        p.state = kWaiting;
        return 0;
      }
      // Both sides have asked at once. The master refuses the peer's request and keeps its own,
      // while the slave gives way and answers.
      if (is_master(l)) {
        LLM_lmpSendNotAcceptedExt(conn, tid, kPtt, 0x23);  // transaction collision
        return 0;
      }
      // A request for the table this side already asked for is accepted without a further check.
      if (table != p.table && !BT_PttAcceptable(l, table)) {
        LLM_lmpSendNotAcceptedExt(conn, tid, kPtt, 0x20);
        return 0;
      }
      // The peer's table replaces the local one, so finish switches to what was accepted.
      p.table = table;
      LLM_setLinkEncryptionPending(conn, 0);
      LLM_lmpSendAcceptedExt(conn, tid, kPtt);
      p.state = kAnswered;
      return 0;
    }
    case 117:
    case 118:
      if (p.state != kWaiting && p.state != kAnswered) return 12;
      finish(conn, p, true);
      return 0;
    case 119:
      // In the answered state the peer's request has taken over, so a failure of this side's own
      // request must not end the switch.
      if (p.state == kWaiting) finish(conn, p, false);
      return 0;
    default: return 12;
  }
}
