/*
 * Decides whether a planned periodic reservation would meet one already in force.
 * LLM_reservationCollides collects interval, offset and width from the competing synchronous,
 * sniff and broadcast links and hands each pair to LLM_windowsCollide, which brings both offsets
 * onto the shorter interval and compares them there; LE connections are judged by a separate call.
 * The first meeting found ends the search.
 */
#include "llm_windows.h"

#include "bt_llm.h"
#include "llm_data.h"
#include "llm_pending.h"
#include "llm_sniff.h"
#include "sys_db.h"

uint32_t LLM_phaseInInterval(uint32_t clock, uint32_t interval) {
  if (interval == 0) return 0;  // no period: every clock is at its start
  // The clock runs two ticks to a slot: clock 201 with interval 40 gives 201 % 80 = 41, then 41 /
  // 2 = 20.
  return ((clock & ~(1u << 27)) % (2 * interval)) / 2;
}

uint8_t LLM_windowsCollide(uint32_t t1, uint32_t d1, uint32_t w1, uint32_t t2, uint32_t d2, uint32_t w2) {
  // Incompatible intervals (neither equal nor a multiple) drift past each other and
  // are not judged here; an interval of 0 is incompatible with every other.
  if (!LLM_intervalsCompatible(t1, t2) || t1 == 0 || t2 == 0) return 0;
  if (t1 == t2 && w1 + w2 > t1) return 1;
  uint32_t a = d1 % t1, b = d2 % t2;
  // The longer interval is a multiple of the shorter, so its repeats all fall on one phase of the
  // shorter: offset 35 in interval 40 is phase 5 of interval 10.
  if (t1 < t2) b %= t1;
  if (t2 < t1) a %= t2;
  // Equal phases collide even when both widths are 0, which the strict comparisons below would let
  // through.
  if (a == b) return 1;
  return a + w1 > b && b + w2 > a ? 1 : 0;
}

namespace {
bool mastered(const SYS_DB_PiconetRecord* piconet) { return piconet && piconet->role == 0; }
}  // namespace

uint8_t LLM_reservationCollides(const LLM_LinkRecord* link, uint32_t t, uint32_t d, uint32_t w, uint8_t mode,
                                const LLM_LinkRecord* excluded) {
  if (link && !mastered(link->piconet)) return 0;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    if (!e.record || (e.kind != LLM_LINK_SYNC0 && e.kind != LLM_LINK_SYNC) || e.record == excluded) continue;
    LLM_Reservation r;
    if (!LLM_syncRecordReservation(e.record, &r)) continue;
    if (LLM_windowsCollide(t, d, w, r.interval, r.offset, r.window)) return 1;
  }
  const LLM_LinkRecord* broadcast = LLM_broadcastLink();
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    const LLM_LinkRecord* other = e.record;
    // The broadcast link is passed over here and judged by its own reservation at the end.
    if (!other || e.kind != LLM_LINK_ACL || !other->lm || other == broadcast || other == link) continue;
    if (!mastered(other->piconet)) continue;
    const uint8_t cm = other->lm->proc.cm_state;
    if (cm != 0x4A && cm != 0x4B && !LLM_sniffPending(other->lm)) continue;
    const LLM_SniffParams* p = LLM_sniffParamsOf(other->lm);
    const uint32_t window = mode == 2 ? LLM_sniffFixedWindowSlots() : LLM_sniffWindowSlots(other->lm, p);
    if (LLM_windowsCollide(t, d, w, p->tsniff, p->dsniff, window)) return 1;
  }
  if (LLM_LE_masterConnectionsCollide(t, d, w)) return 1;
  LLM_Reservation b;
  if (LLM_broadcastReservation(&b) && LLM_windowsCollide(t, d, w, b.interval, (b.offset / 2) % b.interval, b.window))
    return 1;
  return 0;
}
