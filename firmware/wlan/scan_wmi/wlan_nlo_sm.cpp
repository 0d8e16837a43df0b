// Network-list offload's state machine (engine 22: IDLE, WAIT, SCAN), its scan timer
// (the period from one scan's start to the next) and its one timed event, and the
// start and stop of NLO. Events are handled later as link-manager jobs.
#include <cstring>

#include "hal_ps.h"
#include "wlan_log.h"
#include "wlan_nlo.h"
#include "wlan_pal.h"

namespace {
// Runs the scan schedule: a start event leads to SCAN, at once or after a delay, and entering SCAN
// requests a scan and starts the period timer. Completion leads to WAIT, and the timer's
// START_SCAN leads back to SCAN. Timers and callers do not change the state themselves; they post
// events, which the handler of the current state takes. All of it works on the one NloContext,
// which holds the state, the counters, the pending timed event and the scan ID.
constexpr char kLogSource[] = "wlan_nlo_sm";
#define NLO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)
constexpr uint32_t kErr = 2;
constexpr uint32_t kInfo = 3;

NloContext* ctx_of(void* p) { return static_cast<NloContext*>(p); }
void go(NloContext* c, uint8_t state) { wlan_sm_transition(c->sm, &c->smState, c, state); }
const char* state_name(const NloContext* c) { return wlan_sm_get_state_name(c->sm, &c->smState); }

// Each state's handler calls this first and returns 1 when it gives true, so STOP_SM works the
// same in all states. The cancel must precede the move to IDLE, whose entry clears the ScanId the
// cancel needs.
bool log_event(NloContext* c, uint32_t event) {
  NLO_LOG(kInfo, "state=%s event=%s", state_name(c), WLANSCAN_NLOSM_EventName(event));
  if (event != NLO_EV_STOP_SM) return false;
  NLO_LOG(kInfo, "Common Event Scan state=%s event=%s", state_name(c), WLANSCAN_NLOSM_EventName(event));
  WLANSCAN_NLO_CancelScan(c);
  go(c, NLO_SM_IDLE);
  return true;
}
uint32_t not_handled(NloContext* c, uint32_t event) {
  NLO_LOG(kInfo, "state=%s event=%s not handled", state_name(c), WLANSCAN_NLOSM_EventName(event));
  return 0;
}

// The period to the next scan, counted from this scan's start.
uint32_t next_period(NloContext* c) {
  // Called once per scan. With fastCycles 2, the first two calls give the fast period; the third
  // raises fastCount to 3, which is above 2, and switches to the slow period for that and later
  // calls.
  if (!c->slowPhase) {
    ++c->fastCount;
    if (c->fastCount > c->fastCycles) c->slowPhase = 1;
  }
  if (c->slowPhase) ++c->slowCount;
  c->currentPeriod = c->slowPhase ? c->slowPeriod : c->fastPeriod;
  NLO_LOG(kInfo, "New NLO SCAN timer: %s intvl=%d", c->slowPhase ? "SLOW" : "FAST", c->currentPeriod);
  return c->currentPeriod;
}

uint32_t idle_entry(void* p) {
  NloContext* c = ctx_of(p);
  WLANSCAN_NLOSM_CancelTimedEvent(c);
  palTimerStop(c->apNloScanTimer);
  c->ScanId = 0;
  return 0;
}
// Drops a delayed start still pending, so it cannot fire after IDLE is left.
uint32_t idle_exit(void* p) {
  WLANSCAN_NLOSM_CancelTimedEvent(ctx_of(p));
  return 0;
}
uint32_t idle_event(void* p, uint32_t event, uint32_t, void*) {
  NloContext* c = ctx_of(p);
  if (log_event(c, event)) return 1;
  if (event == NLO_EV_START_SM) {
    // The delay needs both the flag and a non-zero period; otherwise the first scan starts at
    // once.
    if (c->delayFlag && c->delayPeriod)
      WLANSCAN_NLOSM_ScheduleTimedEvent(c, c->delayPeriod, NLO_EV_DELAYED_START);
    else
      go(c, NLO_SM_SCAN);
    return 1;
  }
  if (event == NLO_EV_DELAYED_START) {
    go(c, NLO_SM_SCAN);
    return 1;
  }
  return not_handled(c, event);
}

uint32_t wait_event(void* p, uint32_t event, uint32_t, void*) {
  NloContext* c = ctx_of(p);
  if (log_event(c, event)) return 1;
  if (event == NLO_EV_START_SCAN) {
    go(c, NLO_SM_SCAN);
    return 1;
  }
  return not_handled(c, event);
}

uint32_t scan_entry(void* p) {
  NloContext* c = ctx_of(p);
  if (c->slowPhase)
    NLO_LOG(kInfo, "NLO: starting #%d SLOW scan", c->slowCount + 1);
  else if (c->fastCount != 0)
    NLO_LOG(kInfo, "NLO: starting #%d FAST scan", c->fastCount);
  else
    NLO_LOG(kInfo, "NLO: starting INITIAL scan");
  // This entry is the rescan that was asked for; left set, the flag would start another scan after
  // each completion.
  c->rescanPending = 0;
  c->scanRequested = 1;
  // The sequence skips 0, because a ScanId of 0 means there is no scan: 16383 is followed by 1.
  c->scanSeq = (c->scanSeq + 1) % NLO_SCAN_SEQ_MOD;
  if (c->scanSeq == 0) c->scanSeq = 1;
  c->ScanId = c->scanSeq;
  NLO_LOG(kInfo, "NLO request a scan 0x%04x (%d)", c->ScanId, c->ScanId);
  uint32_t id = c->ScanId;
  WLANSCAN_Start(c->scan, &c->params, 0xFF, NLO_SCAN_REQUESTOR, NLO_SUB_REQUESTOR, 0, &id);
  // Started with the scan, not at its end, so the period runs from start to start and can expire
  // while the scan is still going.
  palTimerStart(c->apNloScanTimer, next_period(c));
  return 0;
}
uint32_t scan_event(void* p, uint32_t event, uint32_t, void*) {
  NloContext* c = ctx_of(p);
  if (log_event(c, event)) return 1;
  if (event == NLO_EV_START_SCAN) {
    // The timer expired during the scan. The request is kept, and completion then re-enters SCAN
    // instead of WAIT: with a 300 ms period and a longer scan, the next one starts when the first
    // ends.
    c->rescanPending = 1;
    return 1;
  }
  if (event == NLO_EV_SCAN_COMPLETE) {
    go(c, c->rescanPending ? NLO_SM_SCAN : NLO_SM_WAIT);
    return 1;
  }
  return not_handled(c, event);
}

const WlanSmStateEntry kStates[] = {
    {NLO_SM_IDLE, "IDLE", idle_entry, idle_exit, idle_event},
    {NLO_SM_WAIT, "WAIT", nullptr, nullptr, wait_event},
    {NLO_SM_SCAN, "SCAN", scan_entry, nullptr, scan_event},
};
const WlanSmDesc kDesc = {NLO_SM_IDLE, NLO_SM_STATES, kStates};
}  // namespace

// The names are indexed by event number, so their order must follow the event codes.
// NLO_EV_UNKNOWN and above give the last name.
const char* WLANSCAN_NLOSM_EventName(uint32_t e) {
  static const char* const kNames[] = {"WLAN_SCAN_EVENT_NONE",        "ENABLE_NLO",   "DISABLE_NLO",
                                       "START_SM",                    "STOP_SM",      "SYS_SUSPEND",
                                       "SYS_RESUME",                  "START_SCAN",   "SCAN_COMPLETE",
                                       "DELAYED_START",               "UNKNOWN"};
  return kNames[e < NLO_EV_UNKNOWN ? e : NLO_EV_UNKNOWN];
}

uint32_t WLANSCAN_NLOSM_Init(NloContext* c) {
  c->sm = sm_shared_create(0, 4, 0, NLO_SM_ID, &kDesc, 0, 0);
  if (c->sm == nullptr) return 1;
  wlan_sm_init_state(c->sm, &c->smState);
  return 0;
}

// Can be called after a failed Init or twice; with `sm` null, PostEvent does nothing either.
void WLANSCAN_NLOSM_DeInit(NloContext* c) {
  if (c->sm) sm_shared_delete(c->sm);
  c->sm = nullptr;
}

void WLANSCAN_NLOSM_PostEvent(NloContext* c, uint32_t event) {
  if (c->sm) wlan_sm_dispatch(c->sm, &c->smState, c, event, 0, nullptr);
}

// Holds a single event: a second call replaces the first. Scheduling 1000 ms and then 3000 ms
// gives one event, at 3000 ms. If the timer cannot start, the slot is emptied again.
void WLANSCAN_NLOSM_ScheduleTimedEvent(NloContext* c, uint32_t delay_ms, uint32_t event) {
  static const char* const fn = "WLANSCAN_NLOSM_ScheduleTimedEvent";
  if (c->timedEvent != NLO_EV_NONE) {
    NLO_LOG(kInfo, "%s: Timer already set. Event: current=%d new=%d", fn, c->timedEvent, event);
    palTimerStop(c->apGenericTimer);
  }
  c->timedEvent = event;
  const uint32_t r = palTimerStart(c->apGenericTimer, delay_ms);
  if (r != 0) {
    NLO_LOG(kErr, "%s: Failed to schedule timed event %s status=%d", fn, WLANSCAN_NLOSM_EventName(event), r);
    c->timedEvent = NLO_EV_NONE;
  }
}

void WLANSCAN_NLOSM_CancelTimedEvent(NloContext* c) {
  if (c->timedEvent == NLO_EV_NONE) return;
  palTimerStop(c->apGenericTimer);
  c->timedEvent = NLO_EV_NONE;
}

void WLANSCAN_NLOSM_GenericTimerTimeout(void* p, palTimer*) {
  static const char* const fn = "WLANSCAN_NLOSM_GenericTimerTimeout";
  NloContext* c = ctx_of(p);
  palTimerStop(c->apGenericTimer);
  // The slot is emptied before the event is posted, so handling it can schedule a new one without
  // finding the old one there.
  const uint32_t e = c->timedEvent;
  c->timedEvent = NLO_EV_NONE;
  NLO_LOG(kInfo, "%s: event=%s", fn, WLANSCAN_NLOSM_EventName(e));
  if (e == NLO_EV_NONE) {
    NLO_LOG(kErr, "%s state=%s attempting to post event=WLAN_SCAN_EVENT_NONE", fn, state_name(c));
    return;
  }
  WLANSCAN_NLOSM_PostEvent(c, e);
}

void WLANSCAN_NLOSM_ScanTimerTimeout(void* p, palTimer*) {
  NloContext* c = ctx_of(p);
  NLO_LOG(kInfo, "NLO ScanTimer expires");
  palTimerStop(c->apNloScanTimer);
  // Starts a scan in WAIT, marks a rescan in SCAN and is not handled in IDLE.
  WLANSCAN_NLOSM_PostEvent(c, NLO_EV_START_SCAN);
}

// Does nothing unless the context is both configured and enabled.
void WLANSCAN_NLO_Start(NloContext* c) {
  if (!c->configured || !c->enabled) return;
  gHalFwConfig.flags |= NLO_FW_CONFIG_ACTIVE;
  WLANSCAN_NLOSM_PostEvent(c, NLO_EV_START_SM);
}

// The timers stop here at once, so a delayed start no longer comes. A running scan is cancelled
// only when the posted STOP_SM is handled.
void WLANSCAN_NLO_Stop(NloContext* c) {
  palTimerStop(c->apNloScanTimer);
  WLANSCAN_NLOSM_CancelTimedEvent(c);
  gHalFwConfig.flags &= ~NLO_FW_CONFIG_ACTIVE;
  c->rescanPending = 0;
  WLANSCAN_NLOSM_PostEvent(c, NLO_EV_STOP_SM);
}

void WLANSCAN_NLO_CancelScan(NloContext* c) {
  NLO_LOG(kInfo, "NLO cancel scan");
  if (c->scanRequested || c->scanRunning) {
    NLO_LOG(kInfo, "NLO cancel current scan, ScanId=0x%04x (%d)", c->ScanId, c->ScanId);
    // With no ID yet there is nothing to stop, and only the request is cleared. scanRunning stays
    // set until the scan's end event arrives.
    if (c->ScanId) WLANSCAN_Stop(c->scan, NLO_SCAN_REQUESTOR, c->ScanId, SCAN_MATCH_ID << 24, c->vdevId);
  }
  c->scanRequested = 0;
}
