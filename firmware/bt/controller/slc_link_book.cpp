// Per-link bookkeeping of the scheduler and the frame interrupt.
#include "slc_link_book.h"

#include <cstring>

#include "bt_llm.h"
#include "bt_services.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_sniff.h"
#include "slc_notify.h"

SLC_BasebandStats SLC_basebandStats;
SLC_RoleSwitchCtx SLC_roleSwitch;
uint8_t SLC_frameLinkModeFlags;

namespace {
constexpr uint32_t kReg118 = 0x118, kReg128 = 0x128;
constexpr uint32_t kClockIndexes = 8;
uint32_t g_clock_seen[kClockIndexes];

uintptr_t word(const LLM_LinkRecord* link) { return reinterpret_cast<uintptr_t>(link); }

// The in-use word of an LT_ADDR slot by link kind 0-4.
constexpr uint16_t kLtWords[5] = {1, 0x41, 1, 0x11, 1};

uint8_t link_kind(const LLM_LinkRecord* link) {
  return link->handle < LLM_LINK_COUNT && LLM_linkTable[link->handle].record == link ? LLM_linkTable[link->handle].kind
                                                                                       : 0xFF;
}
}  // namespace

void SLC_SecurityMonitor(SLC_ActivityCtx* activity) {
  LLM_LinkRecord* link = activity ? activity->link : nullptr;
  if (!link || !link->lm || !link->lm->security) return;
  auto* sec = static_cast<LLM_SecurityRecord*>(link->lm->security);
  if (sec->flags & 0x01) {  // AES-CCM: the flag goes first, so a lost notification is not repeated
    if (sec->mic_failures > 2 && !(sec->flags & 0x02)) {
      sec->flags |= 0x02;
      SLC_NotifyLinkManager(146, word(link), 0);
    }
    if (sec->mic_failures > 3 && !(sec->flags & 0x04)) {
      sec->flags |= 0x04;
      SLC_NotifyLinkManager(151, word(link), 14);
    }
  } else if (sec->key_deadline && !(sec->key_deadline & 0x80000000u) &&
             BT_ClockAtOrAfter(PFAL_LC_GetNativeClock(), sec->key_deadline)) {
    sec->key_deadline |= 0x80000000u;
    SLC_NotifyLinkManager(146, word(link), 0);
  }
}

void SLC_LinkRxStats(LLM_LmRecord* lm) {
  SLC_BasebandStats& s = SLC_basebandStats;
  const SLC_FrameCtx& f = SLC_frame;
  ++s.frames;
  if (!(f.flags & SLC_FF_RX_RAN)) {
    ++s.frames_empty;
    return;
  }
  s.sum_118 += pfal_bb_in(kReg118);
  if (!(f.flags & SLC_FF_HEADER_OK)) {
    ++s.header_errors;
    return;
  }
  uint32_t type = f.rx_type & 0x0F;
  uint32_t row = f.snapshot.param_row <= 3 ? f.snapshot.param_row : 0;
  ++s.by_type[type];
  ++s.by_rate_type[row][type];
  if (f.flags & SLC_FF_RETRANSMIT) ++s.retransmitted;
  s.sum_128 += pfal_bb_in(kReg128);
  LLM_LinkRecord* link = lm ? lm->link : nullptr;
  if (link && !(link->state & 0x02)) ++s.flow_stopped;
  uint8_t kind = f.received ? f.received->kind : 0;
  if (!(f.flags & SLC_FF_PAYLOAD_OK) && (kind == SLC_PKT_ACL || kind == SLC_PKT_EV)) ++s.payload_errors;
  if (f.flags & SLC_FF_MIC_FAIL) ++s.mic_failures;
}

void SLC_RawRxStats(void) {
  SLC_BasebandStats& s = SLC_basebandStats;
  ++s.frames;
  if (!(SLC_frame.flags & SLC_FF_RX_RAN)) {
    ++s.frames_empty;
    return;
  }
  s.sum_118 += pfal_bb_in(kReg118);
  if (SLC_frame.flags & SLC_FF_PAYLOAD_OK) ++s.raw_good;
  else ++s.payload_errors;
}

void SLC_IntervalHistSample(LLM_LmRecord* lm) {
  LLM_LinkRecord* link = lm ? lm->link : nullptr;
  if (!link || !lm->interval_hist.pairs) return;
  uint32_t clock = SLC_currentClock;
  LLM_IntervalHist& h = lm->interval_hist;
  uint32_t elapsed = (clock - h.last_sample) & BT_CLOCK_MASK;
  h.last_sample = clock;
  if (link->interval == 0) return;  // no interval: nothing to count in
  uint32_t k = elapsed / (2u * link->interval);
  if (k >= 2 && k <= 127) SLC_IntervalHistAdd(lm, static_cast<uint8_t>(k));
}

void SLC_IntervalHistAdd(LLM_LmRecord* lm, uint8_t value) {
  LLM_IntervalHist& h = lm->interval_hist;
  if (!h.pairs) return;
  for (uint32_t i = 0; i < h.used && i < 25; ++i)
    if (h.pairs[2 * i + 1] == value) {
      if (h.pairs[2 * i] < 0xFF) ++h.pairs[2 * i];
      return;
    }
  if (h.used < 25) {
    h.pairs[2 * h.used] = 1;
    h.pairs[2 * h.used + 1] = value;
    ++h.used;
  }
}

uint8_t SLC_IntervalMode(LLM_LmRecord* lm) {
  const LLM_IntervalHist& h = lm->interval_hist;
  if (!h.pairs) return 1;
  uint8_t best = 1, best_count = 0;
  for (uint32_t i = 0; i < h.used && i < 25; ++i) {
    uint8_t count = h.pairs[2 * i];
    if (count > best_count && count >= 2) {
      best_count = count;
      best = h.pairs[2 * i + 1];
    }
  }
  return best;
}

void SLC_IntervalHistReset(LLM_LmRecord* lm) {
  LLM_IntervalHist& h = lm->interval_hist;
  if (h.pairs) std::memset(h.pairs, 0, 50);
  h.used = 0;
  h.last_sample = 0;
}

void SLC_MoveLinkPiconet(LLM_LmRecord* lm) {
  LLM_LinkRecord* link = lm ? lm->link : nullptr;
  SLC_RoleSwitchCtx& ctx = SLC_roleSwitch;
  if (!link || !ctx.switch_record || !ctx.other) return;
  SYS_DB_PiconetRecord* old = link->piconet;
  link->piconet = ctx.other;
  if (old) SYS_DB_CollectDeviceLinks(old);
  SYS_DB_CollectDeviceLinks(ctx.other);
  uint8_t old_lt = link->lt_addr & 7;
  uint8_t new_lt = ctx.switch_record[12] & 7;
  if (old) {
    old->lt_slots[old_lt] = nullptr;
    old->lt_words[old_lt] = 0;
  }
  link->lt_addr = new_lt;
  ctx.other->lt_slots[new_lt] = lm;
  uint8_t kind = link_kind(link);
  if (kind < 5) ctx.other->lt_words[new_lt] = kLtWords[kind];
  ctx.switch_record[12] = old_lt;  // a second call moves the link back
  ctx.other = old;
}

void SLC_PiconetClockFull(const SYS_DB_PiconetRecord* p, BT_Clock* out) {
  BT_Clock native;
  PFAL_LC_GetNativeClockTime(&native);
  if (p) PFAL_LC_ClockAdd(&native, &p->offset, out);
  else *out = native;
}

uint32_t SLC_PiconetClock(const SYS_DB_PiconetRecord* p) {
  BT_Clock c;
  SLC_PiconetClockFull(p, &c);
  return c.clock;
}

uint32_t SLC_ClockChanged(uint32_t index) {
  if (index >= kClockIndexes) return 0;
  uint32_t now = PFAL_LC_GetNativeClock();
  uint32_t changed = now != g_clock_seen[index];
  g_clock_seen[index] = now;
  return changed;
}

namespace {
void outcome_hold(LLM_LinkRecord* link, uint8_t found) {
  link->state = 129;
  SLC_NotifyLinkManager(140, word(link), found);
  link->mode_word = static_cast<uint16_t>(link->mode_word & ~0x40);
}
void outcome_sniff(LLM_LinkRecord* link, uint8_t found) {
  if (!found) return;
  link->state = 132;
  SLC_frameLinkModeFlags |= 0x04;
  uint32_t slots = SLC_frame.received ? SLC_frame.received->slots : 1;
  // The attempt's extension takes the native clock (the activity clock is the
  // piconet's: adding the offset again would put the end far off).
  SLC_ExtendSniffAttempt(link, (SYS_DB_GetNativeClock() & ~3u) + 2 * (slots + 1));
}
void outcome_none(LLM_LinkRecord*, uint8_t) {}
void outcome_resync(LLM_LinkRecord* link, uint8_t) { link->missed_windows = 1; }
void outcome_service(LLM_LinkRecord* link, uint8_t found) {
  SYS_DB_PiconetRecord* p = link->piconet;
  if (found || !p || !p->offset_saved) return;
  p->offset = p->saved_offset;
  p->offset_saved = 0;
}
}  // namespace

const SLC_ResyncOutcome SLC_ResyncOutcomeTable[6] = {outcome_hold,   outcome_sniff,   outcome_none,
                                                     outcome_resync, outcome_service, outcome_none};
