// The widened reception at a slave anchor (sniff anchors, the end of hold,
// resynchronisation and service windows): the resynchronisation record the start
// handlers arm, its channel and receive set-ups, and the link controller's chain
// (mode 3) that opens the widened window at the anchor, retries at the following
// anchors and reports the outcome to the record's hook.
#pragma once

#include <cstdint>

#include "bt_buf.h"

struct SLC_ActivityCtx;
struct SYS_DB_PiconetRecord;

// The current resynchronisation record: the anchor (the piconet's clock), the
// ticks between anchors, the attempts left, the receive window (us, register
// 0x0B8), the mode that selects the outcome hook (0 hold, 1 sniff, 3
// resynchronisation, 4 link service, 5 test), the piconet's three request bytes
// (it asks for the widened reception while the first or second is non-zero or the
// third is 1) and the working fields a found master clears.
struct SLC_ResyncRecord {
  SYS_DB_PiconetRecord* piconet;
  uint32_t anchor;
  uint16_t interval;
  uint16_t attempts;
  uint16_t window;
  uint8_t mode;
  uint8_t requests[3];
  uint32_t sync_clocks[2];
  uint8_t sync_flag;
  uint16_t sync_count;
  // The drift accumulated since the last synchronisation (us) and the widening
  // the last planning applied (us).
  uint16_t widening;
  uint16_t widening_base;
};
extern SLC_ResyncRecord* SLC_activeResync;
// One record per piconet slot; the handlers arm the one of the link's piconet.
extern SLC_ResyncRecord SLC_resyncRecords[];
SLC_ResyncRecord* SLC_ResyncOf(SYS_DB_PiconetRecord* p);
// What the chain did: windows opened, masters found, windows that found nothing
// and records whose attempts ran out.
struct SLC_ResyncStats {
  uint32_t opened, found, empty, exhausted, aborted;
};
extern SLC_ResyncStats SLC_resyncStats;

// The slave channel of the next activity with its connection's peer address.
void SLC_ResyncChannel(void);
// The widened receive at the anchor: the record's window, the voice receive
// set-up on the anchor's master-slot channel and the link's cipher; 0 without a
// link or connection record.
uint32_t SLC_ResyncRxSetup(SLC_ActivityCtx* a);

// The chain of the slot state machine (mode 3).
void PFAL_LC_ResyncEntry(void);

// --- The sniff, hold, resynchronisation, poll and service jobs -----------------------------

struct SLC_DispatchJob;
struct LLM_LinkRecord;
struct LLM_LmRecord;

// A link's sniff subrating as the frame interrupt applies it (subrates are
// multiples of Tsniff; 1 = not subrated).
struct SLC_SniffSubrate {
  uint32_t change_instant;
  uint16_t base;
  uint8_t measured, maximum;
  uint32_t limit;  // subrated anchors start at or after this clock once the limit is active
  uint16_t configured, current;
  uint32_t next_anchor;
  uint16_t saved_base;
  uint8_t change_pending, limit_active, busy, busy2, automatic, limit_reported;
};
// What the frame interrupt keeps of a link in sniff (by link index): the end of
// the running attempt, the native clock of the last exchange, the flag byte (bit
// 4 cleared when Tsniff exceeds 800 slots, bit 7 while a supervision timeout is
// pending) and the subrating record when the link has one.
struct SLC_SniffState {
  uint32_t attempt_end;
  uint32_t last_sync;
  uint8_t flags;
  uint8_t has_subrate;
  SLC_SniffSubrate subrate;
};
SLC_SniffState* SLC_SniffStateOf(const LLM_LinkRecord* link);
// Clears every link's sniff state (scheduler reset).
void SLC_SniffReset(void);

// Start and late handlers: sniff entry (36), anchors (10 plain, 11 widened), the
// attempt end (12), sniff exit (37); hold entry (7) and end (8 plain, 9 widened);
// resynchronisation (19); the poll (25), the polling burst (33) and the link
// service windows (41, 42).
uint32_t SLC_SniffEnter(SLC_DispatchJob* job);
uint32_t SLC_SniffAnchor(SLC_DispatchJob* job);
uint32_t SLC_SniffLate(SLC_DispatchJob* job);
uint32_t SLC_SniffAttemptEnd(SLC_DispatchJob* job);
uint32_t SLC_SniffExit(SLC_DispatchJob* job);
uint32_t SLC_HoldEnter(SLC_DispatchJob* job);
uint32_t SLC_HoldEnd(SLC_DispatchJob* job);
uint32_t SLC_HoldEndLate(SLC_DispatchJob* job);
uint32_t SLC_ResyncStart(SLC_DispatchJob* job);
uint32_t SLC_ResyncLate(SLC_DispatchJob* job);
void SLC_ResyncCancel(SLC_DispatchJob* job);
uint32_t SLC_PollJob(SLC_DispatchJob* job);
uint32_t SLC_ServiceBurst(SLC_DispatchJob* job);
uint32_t SLC_LinkServiceWindow(SLC_DispatchJob* job);
void SLC_LinkServiceCancel(SLC_DispatchJob* job);

// Re-anchoring of a link's periodic job (kind 40): an LE link's connection events
// (`SLC_LeReanchor`) or a BR/EDR link's sniff anchor (`SLC_SniffReanchor`). The
// BR/EDR form takes the anchor back by whole Tsniff intervals to the last one not
// after the clock and, unless the sniff job already waits at the next one, plans a
// new sniff job there unsubrated and cancels the old one.
uint32_t SLC_ReanchorLinkJob(SLC_DispatchJob* job);
uint32_t SLC_SniffReanchor(SLC_DispatchJob* job);
// Sniff planning: the next anchor after `clock` (with subrating), the job set up
// for it (`reference`: the piconet clock of the last synchronisation).
void SLC_AdvanceSniffAnchor(LLM_LinkRecord* link, uint32_t clock);
void SLC_PlanSniffAnchor(SLC_DispatchJob* job, uint32_t clock, uint32_t reference);
// 1 when a voice link runs, another connected link is inside a transaction, or
// another connection (not detaching) carries a SCO bonus with automatic subrating.
uint32_t SLC_SubrateBusy(const LLM_LinkRecord* link);
// An exchange in a sniff attempt that ends at `until` (native clock): the attempt
// lasts at least the sniff timeout beyond it, and the link counts as synchronised.
void SLC_ExtendSniffAttempt(LLM_LinkRecord* link, uint32_t until);
// The smallest multiple of m that is at least x.
uint32_t SLC_CeilToMultiple(uint32_t x, uint32_t m);
// The window widening of a slave link since `elapsed` ticks without
// synchronisation: 0 when the accumulated drift is at most 10 us, else the
// widening W (us), applied to the piconet's clock offset (saved once).
uint32_t SLC_ApplyWidening(LLM_LinkRecord* link, SLC_ResyncRecord* r, uint32_t elapsed, uint8_t drift,
                           uint8_t jitter);
// Resynchronisation after an absence from a slave piconet: the job of its first
// link (posted once), planned `delay` ticks ahead.
void SLC_PostResync(SYS_DB_PiconetRecord* p, uint32_t delay);
void SLC_PlanResync(SLC_DispatchJob* job, uint32_t delay);
// Poll helpers: the job re-posted at the next poll interval after the clock; a
// link job from a 16-byte template into the link-manager record; every job of a
// queue cancelled and freed.
void SLC_RepostPoll(SLC_DispatchJob* job);
void SLC_PostLinkJob(LLM_LinkRecord* link, const uint8_t* tmpl);
void SLC_CancelAllJobs(BT_BufQueue* queue);
// The look-ahead of a poll or service window for a protected job above priority
// 10: 0 when the job was re-posted behind it (the frame is left to that job),
// else 1 with the dispatcher's slots-to-protected count lowered to it.
uint32_t SLC_PollLookAhead(SLC_DispatchJob* job, LLM_LinkRecord* link);
// The scatternet's piconet switch (17: its start and late handlers) and the
// absence marker of a piconet the frames left (18).
uint32_t SLC_PiconetSwitchStart(SLC_DispatchJob* job);
uint32_t SLC_PiconetSwitchLate(SLC_DispatchJob* job);
uint32_t SLC_AbsenceMarker(SLC_DispatchJob* job);
