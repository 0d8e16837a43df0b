// The LE dispatcher jobs of advertising (events on the advertising channels,
// directed events, the stop), the connection-event arithmetic the frame
// interrupt's LE callbacks use, and the scan-request backoff.
#include <cstring>

#include "bt_config.h"
#include "bt_dbg.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_store.h"
#include "sys_util.h"

// Plans and runs the advertising events and does the clock, channel and address arithmetic that
// the LE scan and connection code calls. An event job finds its set by kind_byte, fills
// SLC_activity, works out its next instant and posts itself again to the queue of piconet record
// 3. Clock values count two ticks to a 625 us slot and are wrapped to BT_CLOCK_MASK after each
// sum. The address filters leave a resolved entry's index in SLC_leListIndex, so callers reset it
// before they judge a new packet.
uint32_t SLC_leEventClock;
uint8_t SLC_leListIndex = SLC_LE_NO_LIST_INDEX;

namespace {
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint8_t kCoexAdvertising = 23;

uint8_t item_byte(uint32_t item, uint32_t at) { return SLC_LeConfigByte(item, at); }
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
bool after(uint32_t a, uint32_t b) { return SLC_LeClockAfter(a, b); }
// The job leaves its queue before its buffer is freed, or the queue would still link to freed
// memory.
uint32_t free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}
SYS_DB_AdvSet* set_of(const SLC_DispatchJob* job) {
  return SYS_DB_advSets && job->kind_byte < SYS_DB_ADV_SETS ? &SYS_DB_advSets[job->kind_byte] : nullptr;
}
SYS_DB_PiconetRecord* record3() { return SYS_DB_piconets[3]; }

// The activity of an advertising event of the set.
void fill_activity(SYS_DB_AdvSet* set, const SLC_DispatchJob* job, uint32_t descriptor) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = nullptr;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.piconet = record3();
  a.addressed_link = nullptr;
  a.params = nullptr;
  a.mode_flags = 0;
  a.ap.mode = 8;
  a.ap.coex_priority = item_byte(kItemCoexPriorities, 43);
  a.ap.coex_activity = kCoexAdvertising;
  a.ap.per_frame = 0;
  a.le_word = 0;
  a.ant_word = 0;
  for (uint8_t& b : a.le_bytes) b = 0;
  a.le_bytes[4] = job->kind_byte;
  (void)set;
  SLC_activityPiconet = a.piconet;
}
}  // namespace

void SLC_LePlanAdvEvent(SLC_DispatchJob* job, uint32_t clock) {
  SYS_DB_AdvSet* set = set_of(job);
  if (!set) return;
  // Slots to ticks. A zero interval counts as 1, since the loop below would not end with a step of
  // 0.
  const uint32_t step = 2u * (set->interval ? set->interval : 1);
  while (!after(set->anchor, clock)) set->anchor = wrap(set->anchor + step);
  if (set->type != 1) {
    // advDelay: 0 to 8 steps of 4 ticks (outputs 9-15 fold to 1-7).
    uint32_t r = SYS_Lfsr16Next(&SYS_leLfsrState) & 0xF;
    if (r > 8) r &= 7;
    // The delay goes into the anchor itself, so the next event counts from the delayed one. A draw
    // of 12 folds to 4 and adds 16 ticks, 5 ms.
    set->anchor = wrap(set->anchor + 4 * r);
  }
  job->instant = set->anchor;
  job->duration = 4;
}

uint32_t SLC_LeAdvEvent(SLC_DispatchJob* job) {
  SYS_DB_AdvSet* set = set_of(job);
  SYS_DB_PiconetRecord* p = record3();
  // A job that its set no longer names is stale and ends here instead of posting itself again.
  if (!set || set->job != job || !p) return free_job(job);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  fill_activity(set, job, set->type == 3 ? 44 : 45);
  if (set->type != 3) SLC_leEventClock = SLC_currentClock & BT_CLOCK_MASK & ~3u;
  // This event uses the channel chosen last time; first_channel then moves on for the next one.
  set->current_channel = set->first_channel;
  // The next enabled channel: within the event 4 ticks later, else the next event.
  if (!SYS_LeNextAdvChannel(set->first_channel, &set->first_channel, set->channels))
    job->instant = wrap(job->instant + 4);
  else
    SLC_LePlanAdvEvent(job, SLC_currentClock);
  SLC_DispatcherPost(job, &p->jobs);
  return 1;
}

// Each run plans a whole new event and leaves first_channel as it is, without the 4-tick step
// between channels that SLC_LeAdvEvent makes.
uint32_t SLC_LeAdvDirectedEvent(SLC_DispatchJob* job) {
  SYS_DB_AdvSet* set = set_of(job);
  SYS_DB_PiconetRecord* p = record3();
  if (!set || set->job != job || !p) return free_job(job);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  fill_activity(set, job, 53);
  SLC_leEventClock = SLC_currentClock & BT_CLOCK_MASK & ~3u;
  set->current_channel = set->first_channel;
  SLC_LePlanAdvEvent(job, SLC_currentClock);
  SLC_DispatcherPost(job, &p->jobs);
  return 1;
}

uint32_t SLC_LeAdvStop(SLC_DispatchJob* job) {
  if (SYS_DB_AdvSet* set = set_of(job)) {
    set->active = 0;
    // Cleared before the free below, so that the set does not keep a pointer to a freed job.
    if (set->job == job) set->job = nullptr;
  }
  return free_job(job);
}

// Gives 1 at the instant, 2 while it lies ahead and 0 once it has passed, across the 16-bit wrap:
// instant 3 at counter 65534 differs by 5 and is ahead, instant 10 at counter 12 differs by 65534
// and has passed.
uint32_t SLC_InstantCompare(uint16_t instant, uint16_t event_counter) {
  const uint16_t d = static_cast<uint16_t>(instant - event_counter);
  if (d == 0) return 1;
  return d <= 0x7FFE ? 2 : 0;
}

// One subtraction is enough while unmapped is at most 36, as the hop adds at most 31: 35 with hop
// 7 makes 42, so channel 5.
uint8_t SLC_LeNextUnmapped(uint8_t unmapped, uint8_t hop) {
  uint32_t c = uint32_t{unmapped} + (hop & 0x1F);
  if (c > 36) c -= 37;
  return static_cast<uint8_t>(c);
}

// The offset counts units of 4 ticks (1.25 ms) from 8 ticks after x. With x 100, anchor 120 gives
// offset 3 and size 1; anchor 122 leaves a remainder of 2, so size 2 widens the window to cover
// it.
void SLC_LeWindowOffset(uint32_t x, uint32_t anchor, uint16_t* offset, uint8_t* size) {
  uint32_t v = (anchor - (x + 2) - 2) & 0xFFFF;
  v = v < 4 ? 0 : v - 4;
  if (offset) *offset = static_cast<uint16_t>(v / 4);
  if (size) *size = v % 4 == 0 ? 1 : 2;
}

// The first anchor strictly after the clock. Clock 1000 with 12 slots (24 ticks) and base 0 starts
// at 984 and steps to 1008.
uint32_t SLC_LeFirstAnchor(uint32_t clock, uint32_t base_slots, uint32_t interval_slots) {
  const uint32_t interval = 2 * (interval_slots ? interval_slots : 1);
  const uint32_t bit27 = clock & 0x8000000;
  const uint32_t c = clock & 0x7FFFFFF;
  uint32_t a = wrap(2 * base_slots + interval * (c / interval));
  while (!after(a, c)) a = wrap(a + interval);
  // Putting bit 27 back adds it: an anchor carried past bit 27 stays after the clock.
  return wrap(a + bit27);
}

// Moves the anchor by whole intervals until it is strictly later than clock + span; one already
// later is returned unchanged. The division skips the missed intervals at once, which keeps the
// loop short after a long gap.
uint32_t SLC_LeAdvanceAnchor(uint32_t anchor, uint32_t interval_slots, uint32_t clock, uint32_t span) {
  const uint32_t interval = 2 * (interval_slots ? interval_slots : 1);
  const uint32_t limit = wrap(clock + span);
  if (after(limit, anchor) || limit == anchor) {
    const uint32_t d = wrap(clock - anchor);
    if (d <= 0x7FFFFFF) anchor = wrap(anchor + interval * (d / interval));  // clock not before the anchor
    while (!after(anchor, limit)) anchor = wrap(anchor + interval);
  }
  return anchor;
}

uint32_t SLC_LeCapWindow(uint32_t length) {
  const uint32_t b = item_byte(73, 0);
  // Each unit of the item is 50 ms, or 80 slots. The fixed cap, 6710 slots, is the largest whose
  // length in microseconds stays within 0x3FFFFF.
  const uint32_t cap = 50000 * b < 0x3FFFFF ? 50000 * b / 625 : 0x1A36;
  return length < cap ? length : cap;
}

// --- Address filters ----------------------------------------------------------------------
bool SLC_LeResolve(const uint8_t* address, uint8_t type, const uint8_t** identity, uint8_t* identity_type) {
  // Only a random address with top bits 01 is a resolvable private one. On failure the outputs
  // stay untouched, so callers preset them with the address as received.
  if (!address || type != 1 || (address[5] & 0xC0) != 0x40) return false;
  const uint8_t at = SYS_ResolvFindRpa(address);
  if (at == SLC_LE_NO_LIST_INDEX || at >= SYS_resolvList.count || !SYS_resolvList.entries) return false;
  const SYS_ResolvEntry& e = SYS_resolvList.entries[at];
  *identity = e.identity;
  *identity_type = e.identity_type;
  SLC_leListIndex = at;
  return true;
}

// With the filter off nothing is resolved either, and SLC_leListIndex keeps its value.
uint32_t SLC_WhiteListAccepts(uint32_t enabled, const uint8_t* address, uint8_t type) {
  if (!enabled) return 1;
  const uint8_t* a = address;
  uint8_t t = type;
  (void)SLC_LeResolve(address, type, &a, &t);
  return SYS_FilterListFind(&SYS_DB_whiteList, a, t) != 255 ? 1 : 0;
}

uint32_t SLC_PeerAddressMatches(const uint8_t* peer, uint8_t peer_type, const uint8_t* address, uint8_t type) {
  if (!peer || !address) return 0;
  const uint8_t* a = address;
  uint8_t t = type;
  (void)SLC_LeResolve(address, type, &a, &t);
  // Once an address resolves, its identity is what gets compared, so the peer must be given by
  // identity.
  return t == peer_type && std::memcmp(a, peer, 6) == 0 ? 1 : 0;
}

// --- Scan-request backoff ---------------------------------------------------------------------
void SLC_LeScanBackoffStep(SLC_LeBackoff* b, uint32_t success) {
  if (!b) return;
  // The count is a balance: a success cancels a failure. At +2 the limit halves, at -2 it doubles,
  // so two failures take 8 to 16 if the bounds allow.
  b->count = static_cast<int8_t>(b->count + (success ? 1 : -1));
  constexpr uint16_t kMin = SLC_LE_BACKOFF_LIMIT_MIN, kMax = SLC_LE_BACKOFF_LIMIT_MAX;
  if (b->limit < kMin) b->limit = kMin;
  if (b->count >= 2) {
    b->limit = b->limit / 2 > kMin ? static_cast<uint16_t>(b->limit / 2) : kMin;
    b->count = 0;
  } else if (b->count <= -2) {
    b->limit = b->limit < kMax / 2 ? static_cast<uint16_t>(b->limit * 2) : kMax;
    b->count = 0;
  }
}

void SLC_LeScanBackoffDraw(SLC_LeBackoff* b) {
  if (!b) return;
  if (b->limit <= SLC_LE_BACKOFF_LIMIT_MIN) {
    b->backoff = 1;
    return;
  }
  // The mask gives an even draw only if the limit is a power of two: 16 gives 1 to 16.
  b->backoff = static_cast<uint16_t>(((SYS_Lfsr16Next(&SYS_leLfsrState) & (b->limit - 1)) & 0xFF) + 1);
}

void SLC_LeScanBackoffUpdate(SLC_LeBackoff* b, uint32_t success) {
  SLC_LeScanBackoffStep(b, success);
  SLC_LeScanBackoffDraw(b);
}
