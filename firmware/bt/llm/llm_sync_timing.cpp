// Periodic timing selection (see llm_sync_timing.h).
#include "llm_sync_timing.h"

#include "bt_dbg.h"
#include "llm_csb.h"
#include "llm_pending.h"
#include "llm_sync.h"
#include "llm_windows.h"
#include "sys_db.h"

namespace {
constexpr const char* kFile = "LLM_SyncLinkMngr";
constexpr uint32_t kPositions = 64;

uint32_t native_instant(uint32_t instant, const SYS_DB_PiconetRecord* p) {
  return (instant - (p ? p->offset.clock : 0)) & 0x0FFFFFFFu;
}
bool slave_side(const LLM_LinkRecord* link) { return !link->piconet || link->piconet->role != 0; }

void add(LLM_SyncActivityList* list, uint32_t offset, uint32_t interval, uint32_t duration) {
  if (list->count >= LLM_SYNC_ACTIVITY_MAX) return;
  list->entries[list->count++] = {static_cast<uint16_t>(offset), static_cast<uint16_t>(interval),
                                  static_cast<uint16_t>(duration)};
}
void drop_at(LLM_SyncActivityList* list, uint32_t i) {
  for (uint32_t k = i + 1; k < list->count; ++k) list->entries[k - 1] = list->entries[k];
  --list->count;
}
}  // namespace

uint16_t LLM_gcd(uint16_t a, uint16_t b) {
  while (b) {
    const uint16_t r = static_cast<uint16_t>(a % b);
    a = b;
    b = r;
  }
  return a;
}
uint16_t LLM_lcm(uint16_t a, uint16_t b) {
  const uint16_t g = LLM_gcd(a, b);
  return g ? static_cast<uint16_t>((a / g) * b) : 0;
}

void LLM_syncCollectActivities(LLM_SyncActivityList* list, uint8_t excluded) {
  list->count = 0;
  const SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  const LLM_LmRecord* broadcast = own ? own->broadcast : nullptr;
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    if (!e.record || i == excluded) continue;
    const LLM_LinkRecord* link = e.record;
    if (e.kind == LLM_LINK_SYNC0 || e.kind == LLM_LINK_SYNC) {
      const LLM_ScoRecord* r = LLM_scoRecordOf(link);
      if (!r || !r->job || !r->parent || r->params.t == 0) continue;
      const uint32_t instant = native_instant(r->timing.base, r->parent->piconet);
      const uint32_t extra = slave_side(r->parent) ? 1 : 0;
      add(list, LLM_phaseInInterval(instant, r->params.t) / 2, r->params.t / 2u, (r->params.w + 2u) / 2 + extra);
    } else if (e.kind == LLM_LINK_ACL) {
      const LLM_LmRecord* conn = link->lm;
      if (!conn || conn == broadcast) continue;
      const uint8_t cm = conn->proc.cm_state;
      const uint16_t tsniff = conn->proc.sniff.tsniff;
      if ((cm != 0x4A && cm != 0x4B) || tsniff < 2) continue;
      const uint32_t instant = native_instant(conn->anchor, link->piconet);
      add(list, LLM_phaseInInterval(instant, tsniff) / 2, tsniff / 2u,
          conn->proc.sniff.attempt + (slave_side(link) ? 1u : 0u));
    }
    // LE links (kind 3) join once their connection records carry their state.
  }
  LLM_SyncActivity b;
  if (LLM_csbActivity(&b)) add(list, b.offset, b.interval, b.duration);
}

uint16_t LLM_syncIntervalNoActivity(uint16_t low, uint16_t high) {
  const uint16_t six = static_cast<uint16_t>(high - high % 6);
  if (six >= low && six) return six;
  const uint16_t three = static_cast<uint16_t>(high - high % 3);
  if (three >= low && three) return three;
  return high;
}

bool LLM_syncSelectInterval(uint16_t low, uint16_t high, uint16_t max_duration, const LLM_SyncActivityList* list,
                            LLM_SyncTiming* out) {
  uint32_t best_common = 0, best_interval = 1, best_run = 0, best_offset = 0, best_free = 1, fallback = 0;
  uint32_t last_length = 0;
  const uint32_t n = list->count;
  for (uint32_t candidate = low; candidate <= high && candidate; ++candidate) {
    uint16_t g[LLM_SYNC_ACTIVITY_MAX];
    uint32_t common = 0, largest = 0;
    for (uint32_t k = 0; k < n; ++k) {
      g[k] = LLM_gcd(list->entries[k].interval, static_cast<uint16_t>(candidate));
      if (g[k] > 1) {
        ++common;
        if (g[k] > largest) largest = g[k];
      }
    }
    if (common < best_common) continue;
    best_common = common;
    const bool by3 = candidate % 3 == 0, best_by3 = best_interval % 3 == 0;
    if (best_run == 0 && fallback == 0 && (by3 || !best_by3)) best_interval = candidate;
    if (common < n || largest == 0) continue;
    // The pattern repeats after the first multiple of the largest factor that every factor divides.
    uint32_t length = largest;
    for (;; length += largest) {
      bool all = true;
      for (uint32_t k = 0; k < n; ++k) all = all && length % g[k] == 0;
      if (all || length > candidate) break;
    }
    if (length > kPositions) length = kPositions;
    last_length = length;
    uint64_t busy = 0;
    for (uint32_t k = 0; k < n; ++k) {
      const LLM_SyncActivity& a = list->entries[k];
      const uint32_t span = a.duration < max_duration ? a.duration : max_duration;
      for (uint32_t p = a.offset % g[k]; p < length; p += g[k])
        for (uint32_t d = 0; d < span; ++d) {
          if (p + d < kPositions) busy |= uint64_t{1} << (p + d);
          if (a.interval && (p + d) % a.interval < kPositions) busy |= uint64_t{1} << ((p + d) % a.interval);
        }
    }
    uint32_t free_count = 0, run = 0, longest = 0, start = 0;
    for (uint32_t p = 0; p < length; ++p) {
      if (busy >> p & 1) {
        run = 0;
        continue;
      }
      ++free_count;
      if (++run > longest) {
        longest = run;
        start = p + 1 - run;
      }
    }
    const bool best_by3_now = best_interval % 3 == 0;
    const bool better = longest > best_run || (longest == best_run && free_count >= best_free) ||
                        (longest > 0 && by3 && !best_by3_now);
    if (better && !(!by3 && best_by3_now && best_run > 0)) {
      best_interval = candidate;
      best_run = longest;
      best_offset = start;
      best_free = free_count;
    }
    if (best_run == 0) {
      const bool best3 = best_interval % 3 == 0;
      if ((length >= fallback || (by3 && !best3)) && (by3 || !best3)) {
        best_interval = candidate;
        fallback = length;
      }
    }
  }
  out->interval = static_cast<uint16_t>(best_interval);
  if (best_run > 0) {
    out->offset = static_cast<uint16_t>(best_offset);
    out->window = static_cast<uint16_t>(best_run);
    return true;
  }
  out->offset = static_cast<uint16_t>(last_length);
  out->window = 0;
  return false;
}

uint8_t LLM_syncChooseTiming(uint16_t low, uint16_t high, LLM_SyncActivityList* list, LLM_SyncTiming* out) {
  uint16_t d = 1;
  if (list->count >= LLM_SYNC_ACTIVITY_MAX) PFAL_DBG_Fault(kFile, 88);
  for (uint32_t k = 0; k < list->count; ++k) {
    const LLM_SyncActivity& a = list->entries[k];
    if (a.duration > d) d = a.duration;
    if (a.duration == 0) PFAL_DBG_Fault(kFile, 97);
    if (a.interval == 0) PFAL_DBG_Fault(kFile, 98);
    if (a.offset >= a.interval) PFAL_DBG_Fault(kFile, 99);
  }
  uint32_t relaxations = 0;
  for (;;) {
    if (list->count == 0) {
      out->interval = LLM_syncIntervalNoActivity(low, high);
      out->offset = 2;
      out->window = out->interval < 4 ? out->interval : 4;
      break;
    }
    LLM_SyncTiming t = {};
    const bool found = LLM_syncSelectInterval(low, high, d, list, &t);
    if (t.interval < low) PFAL_DBG_Fault(kFile, 120);
    if (t.interval > high) PFAL_DBG_Fault(kFile, 121);
    if (found) {
      if (t.offset >= t.interval) PFAL_DBG_Fault(kFile, 124);
      if (t.window > 3) {
        const uint16_t quarter = static_cast<uint16_t>(t.window / 4);
        t.offset = static_cast<uint16_t>(t.offset + quarter);
        t.window = static_cast<uint16_t>(t.window - quarter < 4 ? t.window - quarter : 4);
      }
      *out = t;
      break;
    }
    // Relax once: the first applicable step.
    bool done = false;
    if (relaxations == 0) {
      low = high = t.interval;
      const uint8_t before = list->count;
      for (uint32_t k = list->count; k-- > 0;)
        if (LLM_gcd(list->entries[k].interval, t.interval) == 1) drop_at(list, k);
      done = list->count != before;
    }
    if (!done && d > 1) {
      --d;
      done = true;
    }
    if (!done) {
      const uint8_t before = list->count;
      for (uint32_t k = list->count; k-- > 0;)
        if (list->entries[k].duration >= LLM_gcd(list->entries[k].interval, t.interval)) drop_at(list, k);
      done = list->count != before;
    }
    if (!done) {
      if (t.offset == 0) PFAL_DBG_Fault(kFile, 213);
      uint32_t choice = 0;
      for (uint32_t i = 1; i < list->count; ++i)
        if (list->entries[i].interval > list->entries[choice].interval && list->entries[i].offset < t.offset)
          choice = i;
      if (list->entries[choice].interval == 0) PFAL_DBG_Fault(kFile, 226);
      drop_at(list, choice);
    }
    ++relaxations;
  }
  if (relaxations == 0) return 1;
  for (uint32_t k = 0; k < list->count; ++k)
    if (list->entries[k].duration > d) list->entries[k].duration = d;
  return 0;
}

void LLM_syncSelectTiming(uint32_t minimum, uint32_t maximum, uint16_t* interval, uint16_t* offset) {
  LLM_SyncActivityList list;
  LLM_syncCollectActivities(&list, 0xFF);
  LLM_SyncTiming t = {};
  (void)LLM_syncChooseTiming(static_cast<uint16_t>(minimum / 2), static_cast<uint16_t>(maximum / 2), &list, &t);
  *interval = static_cast<uint16_t>(2 * t.interval);
  *offset = static_cast<uint16_t>(2 * t.offset);
}

// The multi-slot decision's view: {offset, interval, duration} frames of every
// activity but the link's own, as bytes.
uint32_t LLM_scoReservations(const LLM_LinkRecord* link, uint8_t* out, uint32_t max) {
  LLM_SyncActivityList list;
  LLM_syncCollectActivities(&list, link ? link->link_index : 0xFF);
  uint32_t n = 0;
  for (uint32_t k = 0; k < list.count && n < max; ++k, ++n) {
    const LLM_SyncActivity& a = list.entries[k];
    out[3 * n] = static_cast<uint8_t>(a.offset > 255 ? 255 : a.offset);
    out[3 * n + 1] = static_cast<uint8_t>(a.interval > 255 ? 255 : a.interval);
    out[3 * n + 2] = static_cast<uint8_t>(a.duration > 255 ? 255 : a.duration);
  }
  return n;
}
