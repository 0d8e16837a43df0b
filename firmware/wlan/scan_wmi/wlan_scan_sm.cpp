// The scan state machine (engine number 9): one request at a time, channel by
// channel, with its dwell, probe and rest times, leaving and regaining the home
// channel through the off-channel support, and the scan events of each step.
// Every wait is bounded by the machine's one timed event.
#include <cstring>

#include "atomic_ops.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_link_msgs.h"
#include "hal_phy.h"
#include "hal_rxp.h"
#include "hal_scan_msgs.h"
#include "hal_table.h"
#include "rf_channel.h"
#include "scan_wmi_callees.h"
#include "wlan_log.h"
#include "wlan_scan.h"
#include "wlan_srm_router.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wlan_wca.h"

ScanHistoryEntry gScanHistory[SCAN_HISTORY_ENTRIES];
uint16_t gScanHistoryIndex;

namespace {
constexpr char kLogSource[] = "wlan_scan_sm";
#define SM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)
const char* const kStopped = "%s: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored.";

constexpr uint32_t kBtMaxDwellCap = 120, kBtMinDwellCap = 60;
constexpr uint32_t kNoPosition = 0xff;

const char* const kEventNames[SCAN_EV_COUNT] = {
    "NONE",
    "PROBEDELAY_EXPIRE",
    "MINDWELL_EXPIRE",
    "MAXDWELL_EXPIRE",
    "RESTTIME_EXPIRE",
    "EXIT_CRITERIA_EXPIRE",
    "RECEIVED_BEACON",
    "SCAN_REQUEST",
    "CANCEL_REQUEST",
    "RESTART_REQUEST",
    "MAXSCANTIME_EXPIRE",
    "PROBE_REQUEST_TIMER",
    "RESUME_TX_COMPLETE",
    "RESUME_TX_FAILED",
    "RESUME_TX_EXPIRE",
    "RESUME_TX_RETRY",
    "SUSPEND_TX_COMPLETE",
    "SUSPEND_TX_FAILED",
    "SUSPEND_TX_EXPIRE",
    "SUSPEND_TX_RETRY",
    "CHAN_SWITCH_COMPLETE",
    "CHAN_SWITCH_FAILED",
    "CHAN_SWITCH_EXPIRE",
    "CHAN_SWITCH_RETRY",
    "EXTERNAL_EVENT",
    "PREEMPT_REQUEST",
    "FATAL_ERROR",
    "SCAN INTERNAL ABORT",
};

// --- Small helpers ---------------------------------------------------------------------
bool flag(const ScanModule* s, uint32_t f) { return (s->sm_flags & f) != 0; }
void set(ScanModule* s, uint32_t f) { s->sm_flags |= f; }
void clr(ScanModule* s, uint32_t f) { s->sm_flags &= ~f; }
uint8_t state_of(const ScanModule* s) { return static_cast<uint8_t>(s->sm_state & 0xff); }
// During an entry the state word still names the state being left as current.
uint8_t previous_state(const ScanModule* s) { return static_cast<uint8_t>(s->sm_state & 0xff); }
const char* state_name(const ScanModule* s) { return wlan_sm_get_state_name(s->sm, &s->sm_state); }

ScanChannelInfo* channel_at(ScanModule* s, uint32_t pos) {
  return pos < s->chan_count ? &s->channels[s->chan_map[pos]] : nullptr;
}
bool passive_at(ScanModule* s, uint32_t pos) {
  const ScanChannelInfo* c = channel_at(s, pos);
  return c && WLANSCAN_IsPassiveChannel(c, s->params ? s->params->flags : 0);
}
// The radio's current primary channel, in MHz.
uint32_t current_mhz(ScanModule* s) {
  return rfGetFreqByChannelNumber(halPhy_GetPrimaryChannel(&s->pMac->hphy));
}

void history(ScanModule* s, uint32_t code, uint32_t state, uint32_t requestor, uint32_t scan_id, uint32_t priority,
             uint32_t extra) {
  gScanHistoryIndex = static_cast<uint16_t>((gScanHistoryIndex + 1) % SCAN_HISTORY_ENTRIES);
  gScanHistory[gScanHistoryIndex] = {halSysTimerGetTicks(), code, state, requestor, scan_id, priority, extra};
  (void)s;
}
void history_state(ScanModule* s, uint32_t code, uint32_t extra) {
  history(s, code, state_of(s), s->requestor, s->scan_id, s->priority, extra);
}

void post(ScanModule* s, uint16_t event, const void* data = nullptr, uint32_t length = 0) {
  if (wlan_sm_dispatch(s->sm, &s->sm_state, s, event, length, data) != 0)
    SM_LOG(1, "%s: failed to post event=%s", "WLANSCAN_SM_PostEvent", WLANSCAN_SM_EventName(event));
}
void go(ScanModule* s, uint8_t state) { wlan_sm_transition(s->sm, &s->sm_state, s, state); }

// --- The timed event -------------------------------------------------------------------
void cancel_timed(ScanModule* s) {
  WLANSCAN_TimerStop(s->timer_dev, s->timer);
  WLANSCAN_TimerSyncEnter(s->timer_lock);
  s->timed = {};
  WLANSCAN_TimerSyncLeave(s->timer_lock);
}

void schedule(ScanModule* s, uint32_t ms, uint16_t event) {
  static const char* const fn = "WLANSCAN_SM_ScheduleTimedEvent";
  WLANSCAN_TimerStop(s->timer_dev, s->timer);
  WLANSCAN_TimerSyncEnter(s->timer_lock);
  if (s->timed.event != SCAN_EV_NONE)
    SM_LOG(4, "%s: Timer already set. Event: new=%s current=%s start=%d duration=%d", fn, WLANSCAN_SM_EventName(event),
           WLANSCAN_SM_EventName(s->timed.event), s->timed.start, s->timed.duration);
  s->timed = {event, WLANSCAN_Now(), ms};
  WLANSCAN_TimerSyncLeave(s->timer_lock);
  const uint32_t r = WLANSCAN_TimerStart(s->timer_dev, s->timer, ms);
  SM_LOG(4, "%s: event=%s duration=%d start=%d", fn, WLANSCAN_SM_EventName(event), ms, s->timed.start);
  if (r != 0) SM_LOG(1, "%s: Failed to schedule timed event %s status=%d", fn, WLANSCAN_SM_EventName(event), r);
}

// --- Times -----------------------------------------------------------------------------
uint32_t dwell_of(ScanModule* s, uint32_t pos, uint32_t* adjustment) {
  if (pos >= s->chan_count) {
    SM_LOG(2, "%s: Inconsistent State!! ChannelIndex=%d/%d", "WLANSCAN_SM_GetChannelDwellTime", pos, s->chan_count);
    if (adjustment) *adjustment = 0;
    return 0;
  }
  const uint32_t base = passive_at(s, pos) ? s->params->max_passive_dwell : s->params->max_active_dwell;
  const uint32_t adjusted = WLANSCAN_SM_AdjustDwellTime(s, pos, base, 1);
  if (adjustment) *adjustment = adjusted - base;
  return adjusted;
}

void schedule_next(ScanModule* s) {
  const uint32_t e = WLANSCAN_ElapsedMs(s->dwell_start);
  uint32_t delay;
  uint16_t event;
  if (s->min_dwell == s->max_dwell) {
    delay = s->min_dwell > e ? s->min_dwell - e : 0;
    event = SCAN_EV_MAXDWELL_EXPIRE;
  } else if (e < s->min_dwell) {
    delay = s->max_dwell - e;
    event = SCAN_EV_MINDWELL_EXPIRE;
  } else {
    delay = s->max_dwell > e ? s->max_dwell - e : 0;
    event = SCAN_EV_MAXDWELL_EXPIRE;
  }
  if (s->repeat_probe != 0 && s->probes_sent < s->probe_max && s->repeat_probe < delay) {
    delay = s->repeat_probe;
    event = SCAN_EV_PROBE_REQUEST_TIMER;
  }
  SM_LOG(4, "%s: time=%u event=%s elapsed=%u probes=%d/%d", "WLANSCAN_SM_CalculateScheduledEventTime", delay,
         WLANSCAN_SM_EventName(event), e, s->probes_sent, s->probe_max);
  schedule(s, delay, event);
}

void send_probes(ScanModule* s) {
  WLANSCAN_SM_SendAllProbeRequest(s);
  ++s->probes_sent;
}

// Active dwell values of the channel at `pos`.
void set_active(ScanModule* s, uint32_t pos) {
  s->beacon_wait = 0;
  s->min_dwell = WLANSCAN_SM_AdjustDwellTime(s, pos, s->params->min_active_dwell, 0);
  s->max_dwell = WLANSCAN_SM_AdjustDwellTime(s, pos, s->params->max_active_dwell, 1);
  const uint32_t rpt = s->params->repeat_probe_time;
  s->repeat_probe = rpt > 1 ? rpt - 1 : rpt;
  s->probe_max = WLANSCAN_SM_AdjustProbeMaxCount(s, static_cast<uint8_t>(s->params->probe_max_count));
  SM_LOG(4, "%s: dwell=%d/%d delay=%d repeat=%dx%d", "WLANSCAN_SM_StateForeignChannelEntry", s->min_dwell,
         s->max_dwell, s->params->probe_delay, s->repeat_probe, s->probe_max);
}

bool can_leave_foreign(ScanModule* s) {
  const uint32_t e = WLANSCAN_ElapsedMs(s->dwell_start);
  SM_LOG(4, "%s: t=%u ch_time=%u elapsed=%u min_dwell=%d", "WLANSCAN_SM_CanLeaveForeignChannel", WLANSCAN_Now(),
         s->dwell_start, e, s->min_dwell);
  return e >= s->min_dwell;
}

bool channel_idle(ScanModule* s) {
  static const char* const fn = "WLANSCAN_SM_CheckIfActive";
  if (!WLANSCAN_SwTxQueueEmpty()) {
    SM_LOG(4, "%s: SW txq empty=0 Done=0", fn);
    return false;
  }
  const uint32_t last = WLANSCAN_LastDataActivity();
  if (WLANSCAN_ElapsedMs(last) < s->params->idle_time) {
    SM_LOG(4, "%s: Channel has activity. Beacon=%lu Data (now=%lu last=%lu) Done=0", fn,
           static_cast<unsigned long>(s->beacon_count), static_cast<unsigned long>(WLANSCAN_Now()),
           static_cast<unsigned long>(last));
    return false;
  }
  return true;
}

bool can_leave_home(ScanModule* s) {
  static const char* const fn = "WLANSCAN_SM_CanLeaveBssChannel";
  const uint32_t e = WLANSCAN_ElapsedMs(s->dwell_start);
  const uint32_t min_rest = s->params->min_rest_time, max_rest = s->params->max_rest_time;
  SM_LOG(4, "%s: t=%d elapsed=%d rest=%d/%d split=%d", fn, WLANSCAN_Now(), e, min_rest, max_rest, s->split);
  if (!s->split) return true;
  if (e < min_rest) {
    SM_LOG(4, "%s: Under min rest time. Beacon=%lu Dwell=%lu/%lu Done=0", fn, static_cast<unsigned long>(s->beacon_count),
           static_cast<unsigned long>(e), static_cast<unsigned long>(min_rest));
    return false;
  }
  if (e >= max_rest) return true;
  const bool idle = channel_idle(s);
  SM_LOG(4, "%s: inactive=%d flags=%04X beacons=%d/%d btime=%d/%d", fn, idle ? 1 : 0, s->sm_flags & 0xffff,
         s->beacon_count, s->beacon_threshold, e, s->home_beacon_time);
  const bool done = idle && (s->beacon_count >= s->beacon_threshold || e >= s->home_beacon_time);
  SM_LOG(4, "%s: Rest=%lu Timeout (MinRest=%lu Beacon=%lu) BeaconCnt=%lu Qempty=%2d Done=%d", fn,
         static_cast<unsigned long>(e), static_cast<unsigned long>(min_rest),
         static_cast<unsigned long>(s->home_beacon_time), static_cast<unsigned long>(s->beacon_count),
         WLANSCAN_SwTxQueueEmpty(), done ? 1 : 0);
  return done;
}

// --- Termination -----------------------------------------------------------------------
uint8_t flag_reason(ScanModule* s) {
  if (flag(s, SCAN_SM_CANCELLED)) return WMI_SCAN_REASON_CANCELLED;
  if (flag(s, SCAN_SM_PREEMPTED)) return WMI_SCAN_REASON_PREEMPTED;
  if (flag(s, SCAN_SM_TIMEDOUT)) return WMI_SCAN_REASON_TIMEDOUT;
  return s->reason;
}

void save_preemption(ScanModule* s) {
  ScanPreemptData& p = s->preempt;
  std::memset(&p, 0, sizeof p);
  p.valid = 1;
  const uint16_t words[4] = {s->chan_count, s->next_chan, s->num_channels,
                             static_cast<uint16_t>(s->next_chan ? s->next_chan - 1 : 0)};
  std::memcpy(p.req_chans, &words[0], 2);
  std::memcpy(p.next, &words[1], 2);
  std::memcpy(p.all_chans, &words[2], 2);
  std::memcpy(p.resume, &words[3], 2);
  SM_LOG(3, "%s: next=%d/%d nreqchans=%d nallchans=%d", "WLANSCAN_SM_SavePreemptionData", s->next_chan, s->chan_count,
         s->chan_count, s->num_channels);
}

void terminate(ScanModule* s, uint8_t reason) {
  SM_LOG(3, "%s: reason=%s next_chan=%d/%d/%d home=%d susp_tx=%d res_tx=%d switch=%d xmit=%d in_prog=%d refused=%d",
         "WLANSCAN_SM_Terminate", WLANSCAN_SM_ReasonName(reason), s->next_chan, s->chan_count, s->num_channels,
         flag(s, SCAN_SM_HOME), flag(s, SCAN_SM_SUSPENDING), flag(s, SCAN_SM_RESUMING), flag(s, SCAN_SM_SWITCHING),
         flag(s, SCAN_SM_XMIT), (s->flags & SCAN_MOD_IN_PROG) ? 1 : 0, (s->flags & SCAN_MOD_REFUSED) ? 1 : 0);
  if (reason == WMI_SCAN_REASON_PREEMPTED && flag(s, SCAN_SM_PREEMPTED)) {
    save_preemption(s);
  } else if (s->next_chan >= s->chan_count) {
    s->last_complete_scan = s->scan_start;
  }
  if (s->flags & SCAN_MOD_IN_PROG) s->reason = reason;
  cancel_timed(s);
  if (reason == WMI_SCAN_REASON_INTERNAL_FAILURE) {
    WLANRxMgmtFrRt_PostScanResumeTraffic(s->pMac);
    go(s, SCAN_SM_IDLE);
  } else {
    go(s, flag(s, SCAN_SM_XMIT) ? SCAN_SM_IDLE : SCAN_SM_TERMINATING);
  }
}

void deferred_stop(ScanModule* s) {
  SM_LOG(3, "%s: Deferred Stop xmit=%d cancel=%d preempt=%d timeout=%d", state_name(s), flag(s, SCAN_SM_XMIT),
         flag(s, SCAN_SM_CANCELLED), flag(s, SCAN_SM_PREEMPTED), flag(s, SCAN_SM_TIMEDOUT));
  terminate(s, flag_reason(s));
}

void leave_home(ScanModule* s) {
  SM_LOG(4, "%s: idx=%d", "WLANSCAN_SM_LeaveBssChannel", s->next_chan);
  go(s, SCAN_SM_SUSPEND_TX);
}

void end_channel(ScanModule* s) {
  SM_LOG(4, "%s: idx=%d/%d", "WLANSCAN_SM_CheckEndofScan", s->next_chan, s->chan_count);
  if (s->next_chan >= s->chan_count) {
    terminate(s, WMI_SCAN_REASON_COMPLETED);
    return;
  }
  if (s->burst_duration && s->split) {
    const uint32_t t = WLANSCAN_ElapsedMs(s->burst_start);
    const uint32_t d = dwell_of(s, s->next_chan, nullptr);
    SM_LOG(4, "%s: time: t=%d uMaxDwell=%d future=%d/%d", "WLANSCAN_SM_LeaveForeignChannel", t, d, t + d + 12,
           s->off_channel_time);
    if (t + d + 12 < s->off_channel_time) {
      go(s, SCAN_SM_SWITCH_FOREIGN_CHANNEL);
      return;
    }
  }
  go(s, s->split ? SCAN_SM_RESUMING_TRAFFIC : SCAN_SM_SWITCH_FOREIGN_CHANNEL);
}

// 1 when the attached exit check ended the scan.
bool exit_check(ScanModule* s) {
  if (s->exit_check && s->exit_check(s->exit_arg) == 1) {
    terminate(s, WMI_SCAN_REASON_TERM_FUNCTION);
    return true;
  }
  return false;
}

void count_retry(ScanModule* s, uint32_t& counter, uint32_t max) {
  ++counter;
  SM_LOG(3, "%s retries=%02d/%02d AllowTransmit=%d", state_name(s), counter, max, flag(s, SCAN_SM_XMIT));
}

// --- Common events ---------------------------------------------------------------------
bool common_event(ScanModule* s, uint32_t event, uint32_t length, const void* data) {
  switch (event) {
    case SCAN_EV_EXTERNAL_EVENT: {
      if (length < 20 || !data) return true;
      const auto* d = static_cast<const uint8_t*>(data);
      uint16_t ev;
      uint32_t requestor, sub, id, vdev;
      std::memcpy(&ev, d, 2);
      std::memcpy(&requestor, d + 4, 4);
      std::memcpy(&sub, d + 8, 4);
      std::memcpy(&id, d + 12, 4);
      std::memcpy(&vdev, d + 16, 4);
      const uint8_t reason = d[2];
      SM_LOG(4, "%s External Event %s (%08X) reason %s (%08X) ScanId=(%04X:%04X) req=%02X/%08X", state_name(s),
             WLANSCAN_SM_ScanEventName(ev), ev, WLANSCAN_SM_ReasonName(reason), reason, id >> 16 & 0xff, id & 0xffff,
             requestor & 0xff, sub);
      WLANSCAN_SM_DeliverEvent(s, ev, reason, 0, requestor, sub, id, vdev);
      break;
    }
    case SCAN_EV_CANCEL_REQUEST:
    case SCAN_EV_MAXSCANTIME_EXPIRE:
    case SCAN_EV_PREEMPT_REQUEST: {
      const uint8_t reason = flag_reason(s);
      if (!flag(s, SCAN_SM_STOP))
        SM_LOG(2, "%s: Error: bScanStop not set Suspending=%d Resuming=%d Switching=%d bCancelled=%d bPreempted=%d bTimedOut=%d",
               state_name(s), flag(s, SCAN_SM_SUSPENDING), flag(s, SCAN_SM_RESUMING), flag(s, SCAN_SM_SWITCHING),
               flag(s, SCAN_SM_CANCELLED), flag(s, SCAN_SM_PREEMPTED), flag(s, SCAN_SM_TIMEDOUT));
      if (flag(s, SCAN_SM_SUSPENDING | SCAN_SM_RESUMING | SCAN_SM_SWITCHING)) {
        SM_LOG(3, "%s: Defer cancellation Suspending=%d Resuming=%d Switching=%d", state_name(s),
               flag(s, SCAN_SM_SUSPENDING), flag(s, SCAN_SM_RESUMING), flag(s, SCAN_SM_SWITCHING));
      } else if (state_of(s) != SCAN_SM_IDLE) {
        terminate(s, reason);
      }
      break;
    }
    case SCAN_EV_FATAL_ERROR: terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE); break;
    default: return false;
  }
  SM_LOG(4, "Common Event Scan state=%s event=%s", state_name(s), WLANSCAN_SM_EventName(event));
  return true;
}

// --- States ----------------------------------------------------------------------------
ScanModule* mod(void* ctx) { return static_cast<ScanModule*>(ctx); }

uint32_t idle_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  clr(s, SCAN_SM_STOP);
  cancel_timed(s);
  clr(s, SCAN_SM_SUSPENDING | SCAN_SM_RESUMING | SCAN_SM_BIT5 | SCAN_SM_SWITCHING);
  atomic_test_and_set(&s->beacon_wait, 0);
  set(s, SCAN_SM_XMIT | SCAN_SM_HOME);
  const bool preempted = flag(s, SCAN_SM_PREEMPTED) && !flag(s, SCAN_SM_CANCELLED);
  const uint32_t event = preempted ? WMI_SCAN_EVENT_PREEMPTED : WMI_SCAN_EVENT_COMPLETED;
  const uint8_t reason = preempted ? static_cast<uint8_t>(WMI_SCAN_REASON_NONE) : s->reason;
  const uint8_t by_flags = flag_reason(s);
  if (!preempted && by_flags != reason && (flag(s, SCAN_SM_CANCELLED | SCAN_SM_TIMEDOUT)))
    SM_LOG(2, "%s: evt/reason mismatch event=%s/%s reason=%s/%s", "WLANSCAN_SM_StateIdleEntry",
           WLANSCAN_SM_ScanEventName(event), WLANSCAN_SM_ScanEventName(event), WLANSCAN_SM_ReasonName(reason),
           WLANSCAN_SM_ReasonName(by_flags));
  SM_LOG(3, "state=%s (ENTRY) bScanStop=%d bCancelled=%d bPreempted=%d bTimedOut=%d event=%s reason=%s", "IDLE",
         flag(s, SCAN_SM_STOP), flag(s, SCAN_SM_CANCELLED), flag(s, SCAN_SM_PREEMPTED), flag(s, SCAN_SM_TIMEDOUT),
         WLANSCAN_SM_ScanEventName(event), WLANSCAN_SM_ReasonName(reason));
  history_state(s, preempted ? 0x20 : 2, reason);
  if (s->flags & SCAN_MOD_IN_PROG) {
    s->flags &= ~SCAN_MOD_IN_PROG;
    WLANSCAN_SM_DeliverEvent(s, event, reason, current_mhz(s), s->requestor, s->sub_requestor, s->scan_id,
                             s->params ? s->params->vdev_id : 0);
    s->caller_word = 0;
    clr(s, SCAN_SM_STARTED_SENT | SCAN_SM_RUNNING);
  }
  return 0;
}

uint32_t idle_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  history_state(s, event, s->split);
  if (common_event(s, event, length, data)) return 1;
  if (event != SCAN_EV_SCAN_REQUEST) return 0;
  const uint32_t ev = s->restore.valid == 1 ? WMI_SCAN_EVENT_RESTARTED : WMI_SCAN_EVENT_STARTED;
  WLANSCAN_SM_DeliverEvent(s, ev, WMI_SCAN_REASON_NONE, 0, s->requestor, s->sub_requestor, s->scan_id,
                           s->params->vdev_id);
  set(s, SCAN_SM_STARTED_SENT);
  if (!s->split || can_leave_home(s))
    leave_home(s);
  else
    go(s, SCAN_SM_BSS_CHANNEL);
  return 1;
}

uint32_t suspend_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  clr(s, SCAN_SM_XMIT);
  schedule(s, s->suspend_timeout, SCAN_EV_SUSPEND_TX_EXPIRE);
  s->off_channel_time = WLANSCAN_SM_CalculateOffChannelTime(s);
  history_state(s, 18, s->off_channel_time);
  const ScanRequestParams* p = s->params;
  const uint32_t r = WLANSCAN_SuspendTraffic(s, p->vdev_id, p->self_mac, (p->flags & SCAN_FLAG_SPECIAL_SUSPEND) ? 1 : 0,
                                             s->off_channel_time);
  if (r == SCAN_OFFCH_DONE) {
    WLANRxMgmtFrRt_PostScanSuspTraffic(s->pMac);
    post(s, SCAN_EV_SUSPEND_TX_COMPLETE);
  } else if (r == SCAN_OFFCH_PENDING) {
    set(s, SCAN_SM_SUSPENDING);
  } else {
    cancel_timed(s);
    post(s, SCAN_EV_SUSPEND_TX_FAILED);
  }
  return 0;
}
uint32_t suspend_exit(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 18, 0xff);
  cancel_timed(s);
  return 0;
}
uint32_t suspend_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  if (common_event(s, event, length, data)) return 1;
  history_state(s, event, s->suspend_retries);
  switch (event) {
    case SCAN_EV_SUSPEND_TX_COMPLETE:
      clr(s, SCAN_SM_SUSPENDING);
      if (flag(s, SCAN_SM_STOP))
        deferred_stop(s);
      else
        go(s, SCAN_SM_SWITCH_FOREIGN_CHANNEL);
      return 1;
    case SCAN_EV_SUSPEND_TX_FAILED:
    case SCAN_EV_SUSPEND_TX_EXPIRE:
      clr(s, SCAN_SM_SUSPENDING);
      count_retry(s, s->suspend_retries, s->suspend_max_retries);
      if (flag(s, SCAN_SM_STOP)) {
        SM_LOG(3, "%s: Deferred Stop xmit=%d cancel=%d preempt=%d timeout=%d", state_name(s), flag(s, SCAN_SM_XMIT),
               flag(s, SCAN_SM_CANCELLED), flag(s, SCAN_SM_PREEMPTED), flag(s, SCAN_SM_TIMEDOUT));
        terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE);
      } else if (s->flags & SCAN_MOD_REFUSED) {
        set(s, SCAN_SM_XMIT);
        terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE);
        s->flags &= ~SCAN_MOD_REFUSED;
      } else if (s->suspend_retries < s->suspend_max_retries) {
        schedule(s, s->suspend_retry_delay, SCAN_EV_SUSPEND_TX_RETRY);
      } else {
        terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE);
      }
      return 1;
    case SCAN_EV_SUSPEND_TX_RETRY:
      if (WLANSCAN_IsWcaActive())
        WLANSCAN_ResumeTraffic(s, s->params->vdev_id, s->params->self_mac,
                               (s->params->flags & SCAN_FLAG_SPECIAL_SUSPEND) ? 1 : 0, 0);
      leave_home(s);
      return 1;
    case SCAN_EV_INTERNAL_ABORT: terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE); return 1;
    default: return 0;
  }
}

uint32_t switch_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  const ScanChannelInfo* c = channel_at(s, s->next_chan);
  if (!c) {
    post(s, SCAN_EV_CHAN_SWITCH_FAILED);
    return 0;
  }
  SM_LOG(3, "state=%s (ENTRY) channel=%d (freq=%d)", "SWITCH_FOREIGN_CHANNEL", c->channel & 0xffff, c->mhz);
  history_state(s, 22, c->channel & 0xffff);
  schedule(s, s->chsw_timeout, SCAN_EV_CHAN_SWITCH_EXPIRE);
  const uint32_t budget = dwell_of(s, s->next_chan, nullptr) + 2 * s->chsw_timeout;
  if (WLANSCAN_SetChannel(s, static_cast<uint8_t>(c->channel), budget) != 0) {
    cancel_timed(s);
    SM_LOG(2, "%s: ERROR in setting channel", "WLANSCAN_SM_StateSwitchForeignChannelEntry");
    post(s, SCAN_EV_CHAN_SWITCH_FAILED);
  } else {
    set(s, SCAN_SM_SWITCHING);
  }
  return 0;
}
uint32_t switch_exit(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 22, 0xff);
  cancel_timed(s);
  clr(s, SCAN_SM_SWITCHING);
  return 0;
}
uint32_t switch_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  if (common_event(s, event, length, data)) return 1;
  history_state(s, event, s->chsw_retries);
  switch (event) {
    case SCAN_EV_CHAN_SWITCH_COMPLETE:
      clr(s, SCAN_SM_SWITCHING);
      if (flag(s, SCAN_SM_STOP)) {
        WLANSCAN_CancelRequests(s);
        deferred_stop(s);
      } else {
        go(s, SCAN_SM_FOREIGN_CHANNEL);
      }
      return 1;
    case SCAN_EV_CHAN_SWITCH_FAILED:
    case SCAN_EV_CHAN_SWITCH_EXPIRE:
      clr(s, SCAN_SM_SUSPENDING | SCAN_SM_SWITCHING);
      count_retry(s, s->chsw_retries, s->chsw_max_retries);
      WLANSCAN_CancelRequests(s);
      if (flag(s, SCAN_SM_STOP)) {
        deferred_stop(s);
      } else if (s->chsw_retries < s->chsw_max_retries) {
        schedule(s, s->chsw_retry_delay, SCAN_EV_CHAN_SWITCH_RETRY);
      } else {
        // This channel is given up.
        ++s->next_chan;
        s->chsw_retries = 0;
        if (s->next_chan >= s->chan_count)
          terminate(s, WMI_SCAN_REASON_COMPLETED);
        else
          go(s, SCAN_SM_SWITCH_FOREIGN_CHANNEL);
      }
      return 1;
    case SCAN_EV_CHAN_SWITCH_RETRY: go(s, SCAN_SM_SWITCH_FOREIGN_CHANNEL); return 1;
    case SCAN_EV_INTERNAL_ABORT: terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE); return 1;
    default: return 0;
  }
}

uint32_t foreign_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  const uint32_t pos = s->next_chan;
  s->cur_chan = static_cast<uint8_t>(pos);
  ScanChannelInfo* c = channel_at(s, pos);
  const bool passive = passive_at(s, pos);
  SM_LOG(3, "state=%s (ENTRY) channel=%d/%d passive=%d usProbeDelay=%d chflag=%08X", "FOREIGN_CHANNEL",
         c ? c->channel & 0xffff : 0, c ? c->mhz : 0, passive ? 1 : 0, s->params->probe_delay, c ? c->flags : 0);
  clr(s, SCAN_SM_XMIT);
  if (flag(s, SCAN_SM_HOME)) s->burst_start = WLANSCAN_Now();
  clr(s, SCAN_SM_HOME | SCAN_SM_SUSPENDING);
  s->chsw_retries = 0;
  s->suspend_retries = 0;
  s->probes_sent = 0;
  WLANSCAN_SM_DeliverEvent(s, WMI_SCAN_EVENT_FOREIGN_CHANNEL, WMI_SCAN_REASON_NONE, current_mhz(s), s->requestor,
                           s->sub_requestor, s->scan_id, s->params->vdev_id);
  if (!passive) {
    set_active(s, pos);
    if (s->params->probe_delay == 0) {
      send_probes(s);
      s->dwell_start = WLANSCAN_Now();
      schedule_next(s);
    } else {
      schedule(s, s->params->probe_delay, SCAN_EV_PROBEDELAY_EXPIRE);
    }
  } else {
    const bool own_flag = c && (c->flags & SCAN_CHAN_FLAG_PASSIVE);
    atomic_test_and_set(&s->beacon_wait, own_flag && !(s->params->flags & SCAN_FLAG_PASSIVE) ? 1 : 0);
    clr(s, SCAN_SM_BIT5);
    s->min_dwell = WLANSCAN_SM_AdjustDwellTime(s, pos, s->params->min_passive_dwell, 0);
    s->max_dwell = WLANSCAN_SM_AdjustDwellTime(s, pos, s->params->max_passive_dwell, 1);
    s->dwell_start = WLANSCAN_Now();
    schedule(s, s->min_dwell, s->min_dwell == s->max_dwell ? SCAN_EV_MAXDWELL_EXPIRE : SCAN_EV_MINDWELL_EXPIRE);
  }
  history_state(s, 20, c ? c->channel & 0xffff : 0);
  ++s->next_chan;
  return 0;
}
uint32_t foreign_exit(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 20, 0xff);
  s->cur_chan = 0xff;
  halRxp_setSystemRxpFilterMode(s->pMac, 0, 1);
  cancel_timed(s);
  WLANSCAN_CancelRequests(s);
  atomic_test_and_set(&s->beacon_wait, 0);
  return 0;
}
uint32_t foreign_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  if (common_event(s, event, length, data)) return 1;
  history_state(s, event, s->min_dwell);
  switch (event) {
    case SCAN_EV_PROBEDELAY_EXPIRE:
      send_probes(s);
      s->dwell_start = WLANSCAN_Now();
      schedule_next(s);
      return 1;
    case SCAN_EV_RECEIVED_BEACON:
      cancel_timed(s);
      set_active(s, s->cur_chan);
      send_probes(s);
      s->dwell_start = WLANSCAN_Now();
      schedule_next(s);
      return 1;
    case SCAN_EV_MINDWELL_EXPIRE:
      if (exit_check(s)) return 1;
      if (can_leave_foreign(s))
        end_channel(s);
      else
        schedule_next(s);
      return 1;
    case SCAN_EV_MAXDWELL_EXPIRE:
      if (exit_check(s)) return 1;
      end_channel(s);
      return 1;
    case SCAN_EV_PROBE_REQUEST_TIMER:
      if (exit_check(s)) return 1;
      if (can_leave_foreign(s)) {
        end_channel(s);
      } else {
        send_probes(s);
        schedule_next(s);
      }
      return 1;
    case SCAN_EV_INTERNAL_ABORT: terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE); return 1;
    default: return 0;
  }
}

uint32_t resume_start(ScanModule* s) {
  schedule(s, s->resume_timeout, SCAN_EV_RESUME_TX_EXPIRE);
  const ScanRequestParams* p = s->params;
  if (WLANSCAN_ResumeTraffic(s, p->vdev_id, p->self_mac, (p->flags & SCAN_FLAG_SPECIAL_SUSPEND) ? 1 : 0, 1) != 0) {
    cancel_timed(s);
    post(s, SCAN_EV_RESUME_TX_FAILED);
  } else {
    set(s, SCAN_SM_RESUMING);
  }
  return 0;
}
uint32_t resume_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 15, flag(s, SCAN_SM_RESUMING));
  return resume_start(s);
}
uint32_t resume_exit(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 15, 0xff);
  cancel_timed(s);
  return 0;
}
uint32_t resume_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  if (common_event(s, event, length, data)) return 1;
  history_state(s, event, s->resume_retries);
  switch (event) {
    case SCAN_EV_RESUME_TX_COMPLETE:
      clr(s, SCAN_SM_RESUMING);
      if (flag(s, SCAN_SM_STOP)) {
        set(s, SCAN_SM_XMIT);
        deferred_stop(s);
      } else {
        go(s, SCAN_SM_BSS_CHANNEL);
      }
      return 1;
    case SCAN_EV_RESUME_TX_FAILED:
    case SCAN_EV_RESUME_TX_EXPIRE:
      clr(s, SCAN_SM_RESUMING);
      count_retry(s, s->resume_retries, s->resume_max_retries);
      if (flag(s, SCAN_SM_STOP)) {
        set(s, SCAN_SM_XMIT);
        deferred_stop(s);
      } else if (s->resume_retries < s->resume_max_retries) {
        schedule(s, s->resume_retry_delay, SCAN_EV_RESUME_TX_RETRY);
      } else {
        terminate(s, WMI_SCAN_REASON_INTERNAL_FAILURE);
      }
      return 1;
    case SCAN_EV_RESUME_TX_RETRY: go(s, SCAN_SM_RESUMING_TRAFFIC); return 1;
    default: return 0;
  }
}

uint32_t bss_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  const uint8_t prev = previous_state(s);
  if (prev != SCAN_SM_BSS_CHANNEL && prev != SCAN_SM_IDLE && prev != SCAN_SM_SUSPEND_TX) {
    s->dwell_start = WLANSCAN_Now();
    s->beacon_count = 0;
  }
  schedule(s, s->params->min_rest_time, SCAN_EV_RESTTIME_EXPIRE);
  s->resume_retries = 0;
  clr(s, SCAN_SM_RESUMING);
  set(s, SCAN_SM_XMIT | SCAN_SM_HOME);
  atomic_test_and_set(&s->beacon_wait, 0);
  history_state(s, 4, s->params->min_rest_time);
  if (prev != SCAN_SM_BSS_CHANNEL && prev != SCAN_SM_IDLE)
    WLANSCAN_SM_DeliverEvent(s, WMI_SCAN_EVENT_BSS_CHANNEL, WMI_SCAN_REASON_NONE, current_mhz(s), s->requestor,
                             s->sub_requestor, s->scan_id, s->params->vdev_id);
  return 0;
}
uint32_t bss_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  if (common_event(s, event, length, data)) return 1;
  history_state(s, event, flag(s, SCAN_SM_HOME));
  if (event != SCAN_EV_RESTTIME_EXPIRE && event != SCAN_EV_EXIT_CRITERIA_EXPIRE) return 0;
  if (can_leave_home(s))
    leave_home(s);
  else
    schedule(s, s->home_recheck, SCAN_EV_EXIT_CRITERIA_EXPIRE);
  return 1;
}

uint32_t term_entry(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 12, flag(s, SCAN_SM_PREEMPTED));
  return resume_start(s);
}
uint32_t term_exit(void* ctx) {
  ScanModule* s = mod(ctx);
  history_state(s, 12, 0xff);
  cancel_timed(s);
  return 0;
}
uint32_t term_event(void* ctx, uint32_t event, uint32_t length, void* data) {
  ScanModule* s = mod(ctx);
  if (common_event(s, event, length, data)) return 1;
  history_state(s, event, s->term_retries);
  switch (event) {
    case SCAN_EV_RESUME_TX_COMPLETE:
      clr(s, SCAN_SM_RESUMING);
      go(s, SCAN_SM_IDLE);
      return 1;
    case SCAN_EV_RESUME_TX_FAILED:
    case SCAN_EV_RESUME_TX_EXPIRE:
      clr(s, SCAN_SM_RESUMING);
      count_retry(s, s->term_retries, s->term_max_retries);
      if (s->term_retries < s->term_max_retries)
        schedule(s, s->term_retry_delay, SCAN_EV_RESUME_TX_RETRY);
      else
        go(s, SCAN_SM_IDLE);
      return 1;
    case SCAN_EV_RESUME_TX_RETRY: go(s, SCAN_SM_TERMINATING); return 1;
    default: return 0;
  }
}

// Events no state handles are logged by the engine; the wrapper adds the scan's line.
template <uint32_t (*F)(void*, uint32_t, uint32_t, void*)>
uint32_t logged(void* ctx, uint32_t event, uint32_t length, void* data) {
  const uint32_t r = F(ctx, event, length, data);
  if (!r) SM_LOG(3, "state=%s event=%s not handled", state_name(mod(ctx)), WLANSCAN_SM_EventName(event));
  return r;
}

uint32_t none(void*) { return 0; }

const WlanSmStateEntry kStates[SCAN_SM_STATES] = {
    {SCAN_SM_IDLE, "IDLE", idle_entry, none, logged<idle_event>},
    {SCAN_SM_SUSPEND_TX, "SUSPEND_TX", suspend_entry, suspend_exit, logged<suspend_event>},
    {SCAN_SM_SWITCH_FOREIGN_CHANNEL, "SWITCH_FOREIGN_CHANNEL", switch_entry, switch_exit, logged<switch_event>},
    {SCAN_SM_FOREIGN_CHANNEL, "FOREIGN_CHANNEL", foreign_entry, foreign_exit, logged<foreign_event>},
    {SCAN_SM_RESUMING_TRAFFIC, "RESUMING_TRAFFIC", resume_entry, resume_exit, logged<resume_event>},
    {SCAN_SM_BSS_CHANNEL, "BSS_CHANNEL", bss_entry, none, logged<bss_event>},
    {SCAN_SM_TERMINATING, "TERMINATING", term_entry, term_exit, logged<term_event>},
};
const WlanSmDesc kDesc = {SCAN_SM_IDLE, SCAN_SM_STATES, kStates};

bool ignore_dfs(const ScanModule* s, const ScanChannelInfo& c) {
  return (s->params->flags & SCAN_FLAG_IGNORE_DFS) && (c.flags & SCAN_CHAN_FLAG_PASSIVE);
}

uint32_t resolve(ScanModule* s) {
  static const char* const fn = "WLANSCAN_SM_ResolveScanParameters";
  ScanRequestParams* p = s->params;
  if (p->flags & SCAN_FLAG_ADD_BCAST_PROBE) {
    // A full list has no room for the broadcast entries: nothing is added then.
    bool wildcard = false, bcast = false;
    const uint32_t ns = p->num_ssids < SCAN_MAX_SSIDS ? p->num_ssids : SCAN_MAX_SSIDS;
    const uint32_t nb = p->num_bssid < SCAN_MAX_BSSIDS ? p->num_bssid : SCAN_MAX_BSSIDS;
    for (uint32_t i = 0; i < ns; ++i) wildcard = wildcard || p->ssid_list[i].length == 0;
    for (uint32_t i = 0; i < nb; ++i) bcast = bcast || p->bssid_list[i][0] == 0xff;
    if (!wildcard && ns < SCAN_MAX_SSIDS) {
      p->ssid_list[ns] = {};
      p->num_ssids = static_cast<uint8_t>(ns + 1);
    }
    if (!bcast && nb < SCAN_MAX_BSSIDS) {
      std::memset(p->bssid_list[nb], 0xff, 6);
      p->num_bssid = static_cast<uint8_t>(nb + 1);
    }
  }
  uint32_t n = 0;
  const bool dfs = (p->flags & SCAN_FLAG_IGNORE_DFS) != 0;
  if (p->num_chan == 0) {
    for (uint32_t i = 0; i < s->num_channels; ++i) {
      if (ignore_dfs(s, s->channels[i])) continue;
      if (n >= SCAN_MAX_CHANNELS) {
        SM_LOG(2, "%s: too many channels idx1=%d/%d numSupported=%d", fn, n, SCAN_MAX_CHANNELS, s->num_channels);
        break;
      }
      s->chan_map[n++] = static_cast<uint8_t>(i);
    }
    SM_LOG(3, "%s: Scan %d out of %d supported channels; ignoreDFS=%d", fn, n, s->num_channels, dfs ? 1 : 0);
  } else {
    const uint32_t requested = p->num_chan < SCAN_MAX_CHANNELS ? p->num_chan : SCAN_MAX_CHANNELS;
    for (uint32_t k = 0; k < requested; ++k) {
      uint32_t idx = s->num_channels;
      for (uint32_t i = 0; i < s->num_channels; ++i)
        if (s->channels[i].mhz == p->chan_list[k]) {
          idx = i;
          break;
        }
      if (idx >= s->num_channels) {
        SM_LOG(3, "%s: skipping ch=%d index=%d dest_idx=%d", fn, p->chan_list[k], k, n);
        continue;
      }
      if (ignore_dfs(s, s->channels[idx])) {
        SM_LOG(3, "%s: skipping DFS ch=%d idx=%d idx1=%d", fn, p->chan_list[k], k, n);
        continue;
      }
      if (n >= SCAN_MAX_CHANNELS) {
        SM_LOG(2, "%s: too many channels ch=%d idx2=%d/%d params=%d numSupp=%d", fn, p->chan_list[k], n,
               SCAN_MAX_CHANNELS, p->num_chan, s->num_channels);
        break;
      }
      s->chan_map[n++] = static_cast<uint8_t>(idx);
    }
  }
  if (n == 0 || n > SCAN_MAX_CHANNELS) {
    SM_LOG(2, "%s: Error: invalid number of channels to scan (%d)", fn, n);
    return 1;
  }
  s->chan_count = static_cast<uint8_t>(n);
  return 0;
}

uint32_t start(ScanModule* s) {
  static const char* const fn = "WLANSCAN_SM_Start";
  uint8_t active = 0;
  halTable_GetNumActiveBss(s->pMac, &active, nullptr);
  s->next_chan = 0;
  s->cur_chan = 0xff;
  clr(s, SCAN_SM_SUSPENDING | SCAN_SM_RESUMING | SCAN_SM_BIT5);
  set(s, SCAN_SM_XMIT | SCAN_SM_HOME);
  atomic_test_and_set(&s->beacon_wait, 0);
  atomic_test_and_set(&s->split, active >= 1 && s->params->max_rest_time != 0 ? 1 : 0);
  s->scan_start = WLANSCAN_Now();
  s->chsw_timeout = 500;
  s->chsw_max_retries = 1;
  s->chsw_retry_delay = 100;
  const bool singles = WLANSCAN_IsWcaActive() || (s->params->flags & SCAN_FLAG_SPECIAL_SUSPEND);
  s->suspend_timeout = 10010;
  s->suspend_max_retries = singles ? 1 : 3;
  s->suspend_retry_delay = 100;
  s->resume_timeout = 10010;
  s->resume_max_retries = singles ? 1 : 3;
  s->resume_retry_delay = 100;
  s->term_max_retries = singles ? 1 : 2;
  s->term_retry_delay = 100;
  s->home_recheck = 20;
  s->home_beacon_time = 1000;
  s->chsw_retries = s->suspend_retries = s->resume_retries = s->term_retries = 0;
  s->dwell_start = s->burst_start = 0;
  s->beacon_threshold = 0;
  s->beacon_count = 0;
  s->burst_duration = s->params->burst_duration;
  s->off_channel_time = 0;
  s->exit_check = nullptr;
  s->exit_arg = nullptr;
  s->reason = WMI_SCAN_REASON_NONE;
  cancel_timed(s);
  s->flags |= SCAN_MOD_IN_PROG;
  clr(s, SCAN_SM_STOP | SCAN_SM_STARTED_SENT | SCAN_SM_PREEMPTED | SCAN_SM_CANCELLED | SCAN_SM_TIMEDOUT |
             SCAN_SM_SWITCHING | SCAN_SM_TRAFFIC_SUSPENDED);
  set(s, SCAN_SM_RUNNING);
  if (s->restore.valid == 1) {
    uint16_t next, count, all;
    std::memcpy(&count, s->restore.req_chans, 2);
    std::memcpy(&all, s->restore.all_chans, 2);
    std::memcpy(&next, s->restore.resume, 2);
    s->next_chan = static_cast<uint8_t>(next);
    if (count <= SCAN_MAX_CHANNELS) s->chan_count = static_cast<uint8_t>(count);
    if (all <= SCAN_MAX_CHANNELS) s->num_channels = static_cast<uint8_t>(all);
  }
  std::memset(&s->preempt, 0, sizeof s->preempt);
  if (s->next_chan >= s->chan_count) {
    s->flags &= ~SCAN_MOD_IN_PROG;
    clr(s, SCAN_SM_RUNNING);
    return 1;
  }
  const ScanRequestParams* p = s->params;
  static const uint8_t kNoBssid[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const uint8_t* bssid = p->num_bssid ? p->bssid_list[0] : kNoBssid;
  WLANSCAN_PrepareProbeTemplate(s, bssid, p->self_mac, p->ie_data, p->ie_len, p->flags & SCAN_FLAG_ADD_11B_RATES,
                                p->flags & SCAN_FLAG_ADD_OFDM_RATES);
  SM_LOG(3, "%s: session_bssid=%02X:%02X:%02X:%02X:%02X:%02X ie_data=%p,%d bAddOfdmRates=%d", fn, bssid[0], bssid[1],
         bssid[2], bssid[3], bssid[4], bssid[5], static_cast<const void*>(p->ie_data), p->ie_len,
         (p->flags & SCAN_FLAG_ADD_OFDM_RATES) ? 1 : 0);
  SM_LOG(3, "%s: ID=(%04X:%04X) req=%02X/%08X vdev=%d SelfStaId=%d pr=%d flags=%08X", fn, s->scan_id >> 16 & 0xff,
         s->scan_id & 0xffff, s->requestor & 0xff, s->sub_requestor, p->vdev_id, p->self_sta_idx, s->priority, p->flags);
  SM_LOG(3, "%s: rest=%d/%d active=%d split=%d", fn, p->min_rest_time, p->max_rest_time, active, s->split);
  post(s, SCAN_EV_SCAN_REQUEST);
  return 0;
}

ScanModule* live(ScanModule* s, const char* fn) {
  if (!s || !WLANSCAN_GetScanHandle(s->pMac)) {
    SM_LOG(2, kStopped, fn);
    return nullptr;
  }
  return s;
}
}  // namespace

// --- Names -----------------------------------------------------------------------------
const char* WLANSCAN_SM_EventName(uint32_t event) { return event < SCAN_EV_COUNT ? kEventNames[event] : ""; }

const char* WLANSCAN_SM_ScanEventName(uint32_t event) {
  static const char* const low[8] = {"STARTED",         "COMPLETED", "BSS_CHANNEL",  "FOREIGN_CHANNEL",
                                     "DEQUEUED",        "PREEMPTED", "START_FAILED", "RESTARTED"};
  if (event < 0x100) {
    for (uint32_t b = 0; b < 8; ++b)
      if (event & (1u << b)) return low[b];
    return "NULL";
  }
  if (event & 0x8000) return "SCHEDULER_ENABLED";
  if (event & 0x4000) return "SCHEDULER_DISABLED";
  return "EXTENDED NULL";
}

const char* WLANSCAN_SM_ReasonName(uint32_t reason) {
  switch (reason) {
    case 0: return "COMPLETED";
    case 1: return "CANCELLED";
    case 2: return "PREEMPTED";
    case 3: return "TIMEDOUT";
    case 4: return "INTERNAL_FAILURE";
    case 5: return "TERM_FUNCTION";
    case 0xff: return "NONE";
    default: return "UNKOWN";
  }
}

// --- Entry points ----------------------------------------------------------------------
uint32_t WLANSCAN_SM_Init(ScanModule* s) {
  static const char* const fn = "WLANSCAN_SM_Init";
  s->sm = sm_shared_create(0, 4, 0, 9, &kDesc, 0, 0);
  if (!s->sm) return 1;
  wlan_sm_init_state(s->sm, &s->sm_state);
  clr(s, SCAN_SM_BTCOEX);
  s->wca_req_id = 0xff;
  if (WLANSCAN_ProbeIeInit(s) != 0) {
    SM_LOG(1, "Couldn't initialize pProbeReqOrderedIeInfo");
    sm_shared_delete(s->sm);
    s->sm = nullptr;
    return 1;
  }
  if (WLANSCAN_TimerSyncAlloc(&s->timer_lock) != 0) {
    SM_LOG(1, "%s: WLANSCAN_TimerSyncAlloc failed", fn);
  } else if (WLANSCAN_TimerControlAlloc(&s->timer_dev) != 0) {
    SM_LOG(1, "%s: WLANSCAN_TimerControlAlloc failed", fn);
  } else if (WLANSCAN_TimerAlloc(&s->timer, WLANSCAN_SM_GenericTimerTimeout, s) != 0) {
    SM_LOG(1, "%s: WLANSCAN_TimerAlloc failed", fn);
  } else {
    return 0;
  }
  if (s->timer_dev) WLANSCAN_TimerControlFree(s->timer_dev);
  if (s->timer_lock) WLANSCAN_TimerSyncFree(s->timer_lock);
  s->timer_dev = nullptr;
  s->timer_lock = nullptr;
  sm_shared_delete(s->sm);
  s->sm = nullptr;
  return 1;
}

uint32_t WLANSCAN_SM_Deinit(ScanModule* s) {
  static const char* const fn = "WLANSCAN_SM_Deinit";
  cancel_timed(s);
  if (s->timer && WLANSCAN_TimerFree(s->timer) != 0) SM_LOG(2, "%s: WLANSCAN_TimerFree failed", fn);
  if (s->timer_dev && WLANSCAN_TimerControlFree(s->timer_dev) != 0) SM_LOG(2, "%s: WLANSCAN_TimerControlFree", fn);
  if (s->timer_lock && WLANSCAN_TimerSyncFree(s->timer_lock) != 0) SM_LOG(2, "%s: WLANSCAN_TimerSyncFree failed", fn);
  s->timer = nullptr;
  s->timer_dev = nullptr;
  s->timer_lock = nullptr;
  sm_shared_delete(s->sm);
  s->sm = nullptr;
  return 0;
}

uint32_t WLANSCAN_SM_Run(ScanModule* s, const ScanRunParams* run) {
  static const char* const fn = "WLANSCAN_SM_Run";
  SM_LOG(3, "%s: ID=(%04X:%04X) Req=%02X/%08X priority=%d flags=%08X", fn, run->scan_id >> 16 & 0xff,
         run->scan_id & 0xffff, run->requestor & 0xff, run->sub_requestor, run->priority, run->params->flags);
  if (gHalScan.opState == HAL_STATE_PERIODIC_CAL) {
    SM_LOG(2, "%s: Periodic Calibration in progress. Scan denied", fn);
    return 1;
  }
  if (s->flags & SCAN_MOD_IN_PROG) {
    SM_LOG(2, "%s: scan %08X in progress! New scan denied", fn, s->scan_id);
    return 1;
  }
  if (WLANSCAN_IsWcaActive()) {
    s->wca = WCA_GetCtx(s->pMac);
    if (!s->wca) {
      SM_LOG(2, "%s: Cannot obtain handle to WCA", fn);
      return 1;
    }
  }
  s->params = run->params;
  s->requestor = run->requestor;
  s->sub_requestor = run->sub_requestor;
  s->priority = run->priority;
  s->scan_id = run->scan_id;
  s->restore = run->restore;
  s->caller_word = run->caller_word;
  if (resolve(s) != 0) return 1;
  return start(s);
}

uint32_t WLANSCAN_SM_ExternalEvent(ScanModule* s, uint16_t event, uint8_t reason, uint32_t requestor,
                                   uint32_t sub_requestor, uint32_t scan_id, uint32_t vdev) {
  if (!live(s, "WLANSCAN_SM_ExternalEvent")) return 0;
  SM_LOG(3, "%s: ScanId=%08X req=%02X/%08X event=%s (%08X) reason=%s (%08X)", "WLANSCAN_SM_ExternalEvent", scan_id,
         requestor & 0xff, sub_requestor, WLANSCAN_SM_ScanEventName(event), event, WLANSCAN_SM_ReasonName(reason),
         reason);
  uint8_t d[20] = {};
  std::memcpy(d, &event, 2);
  d[2] = reason;
  std::memcpy(d + 4, &requestor, 4);
  std::memcpy(d + 8, &sub_requestor, 4);
  std::memcpy(d + 12, &scan_id, 4);
  std::memcpy(d + 16, &vdev, 4);
  post(s, SCAN_EV_EXTERNAL_EVENT, d, sizeof d);
  return 0;
}

uint32_t WLANSCAN_SM_Stop(ScanModule* s, uint32_t, uint32_t, uint32_t mode, uint32_t) {
  set(s, SCAN_SM_STOP);
  if (mode == 1) {
    set(s, SCAN_SM_PREEMPTED);
    post(s, SCAN_EV_PREEMPT_REQUEST);
  } else {
    set(s, SCAN_SM_CANCELLED);
    post(s, SCAN_EV_CANCEL_REQUEST);
  }
  return 0;
}

uint32_t WLANSCAN_SM_ScanTimeout(ScanModule* s) {
  set(s, SCAN_SM_STOP | SCAN_SM_TIMEDOUT);
  post(s, SCAN_EV_MAXSCANTIME_EXPIRE);
  return 0;
}

uint32_t WLANSCAN_SM_GetPreemptionData(ScanModule* s, uint32_t requestor, uint32_t scan_id, ScanPreemptData* out) {
  if (scan_id != s->scan_id)
    SM_LOG(2, "%s: Incorrect ScanId. Req=%08X ScanId=%08X CurrentScanID=%08X", "WLANSCAN_SM_GetPreemptionData",
           requestor, scan_id, s->scan_id);
  *out = s->preempt;
  return 0;
}

void WLANSCAN_SM_SuspendTrafficComplete(ScanModule* s, uint32_t status) {
  if (status == 0) {
    WLANRxMgmtFrRt_PostScanSuspTraffic(s->pMac);
    set(s, SCAN_SM_TRAFFIC_SUSPENDED);
    post(s, SCAN_EV_SUSPEND_TX_COMPLETE);
    return;
  }
  SM_LOG(2, "%s: rc=%d suspending=%d", "WLANSCAN_SM_SuspendTrafficComplete", status, flag(s, SCAN_SM_SUSPENDING));
  post(s, status == 3 ? SCAN_EV_INTERNAL_ABORT : SCAN_EV_SUSPEND_TX_FAILED);
}

void WLANSCAN_SM_ResumeTrafficComplete(ScanModule* s, uint32_t status) {
  if (status == 0)
    clr(s, SCAN_SM_TRAFFIC_SUSPENDED);
  else
    SM_LOG(2, "%s: rc=%d resuming=%d", "WLANSCAN_SM_ResumeTrafficComplete", status, flag(s, SCAN_SM_RESUMING));
  halRxp_setSystemRxpFilterMode(s->pMac, 0, 1);
  post(s, WLANSCAN_IsWcaActive() || status == 0 ? SCAN_EV_RESUME_TX_COMPLETE : SCAN_EV_RESUME_TX_FAILED);
}

void WLANSCAN_SM_ChannelChangeComplete(ScanModule* s, uint32_t status) {
  if (status == 0) {
    if (s->params && (s->params->flags & SCAN_FLAG_FILTER_MODE))
      halRxp_setSystemRxpFilterMode(s->pMac, 1, 1);
    else if (s->params)
      halMsg_ProcessSetLinkState(s->pMac, 14, s->params->self_mac, s->params->self_mac);
    post(s, SCAN_EV_CHAN_SWITCH_COMPLETE);
  } else if (status == 3) {
    post(s, SCAN_EV_INTERNAL_ABORT);
  } else {
    SM_LOG(2, "%s: Error=%d", "WLANSCAN_SM_ChannelChangeComplete", status);
    post(s, SCAN_EV_CHAN_SWITCH_FAILED);
  }
}

void WLANSCAN_SM_OffChannelEnded(ScanModule* s, uint32_t status) {
  post(s, status == 3 ? SCAN_EV_INTERNAL_ABORT : SCAN_EV_MAXDWELL_EXPIRE);
}

void WLANSCAN_SM_BeaconReceived(ScanModule* s, uint32_t beacon) {
  SM_LOG(4, "%s: Receive %s", "WLANSCAN_SM_BeaconReceived", beacon ? "Beacon" : "Probe Rsp");
  if (atomic_test_and_set(&s->beacon_wait, 0) != 0) post(s, SCAN_EV_RECEIVED_BEACON);
}

void WLANSCAN_SM_BeaconMissIndication(ScanModule* s, uint8_t bssIdx) {
  static const char* const fn = "WLANSCAN_SM_BeaconMissIndication";
  uint8_t active = 0;
  halTable_GetNumActiveBss(s->pMac, &active, nullptr);
  SM_LOG(3, "%s: Beacon Miss Indication BssId=%d Active=%d split=%d", fn, bssIdx, active, s->split);
  if (WLANWMI_IsInitialized()) {
    uint32_t vdev = 0;
    if (WLANWMI_FindVdevId_FromBssIdx(bssIdx, &vdev) != 0) {
      SM_LOG(2, "%s: Could not map BssId=%d to VdevId", fn, bssIdx);
      return;
    }
    if (!s->params || vdev != s->params->vdev_id) {
      SM_LOG(2, "%s: Vdev=%d (BssId=%d) does not match scan request VdevId=%d", fn, vdev, bssIdx,
             s->params ? s->params->vdev_id : 0);
      return;
    }
  }
  if (s->split) atomic_test_and_set(&s->split, active < 2 ? 0 : 1);
}

void WLANSCAN_SM_SetBtCoexActive(ScanModule* s, uint32_t on) {
  if (on)
    set(s, SCAN_SM_BTCOEX);
  else
    clr(s, SCAN_SM_BTCOEX);
}

void WLANSCAN_SM_GenericTimerTimeout(void* context) {
  static const char* const fn = "WLANSCAN_SM_GenericTimerTimeout";
  auto* s = static_cast<ScanModule*>(context);
  if (!live(s, fn)) return;
  WLANSCAN_TimerStop(s->timer_dev, s->timer);
  WLANSCAN_TimerSyncEnter(s->timer_lock);
  const ScanTimedEvent t = s->timed;
  s->timed = {};
  WLANSCAN_TimerSyncLeave(s->timer_lock);
  if (t.event == SCAN_EV_NONE) {
    SM_LOG(3, "%s state=%s attempting to post event=WLAN_SCAN_EVENT_NONE", fn, state_name(s));
    return;
  }
  SM_LOG(4, "%s: event=%s elapsed time=%d/%d start=%d", fn, WLANSCAN_SM_EventName(t.event),
         WLANSCAN_ElapsedMs(t.start), t.duration, t.start);
  post(s, t.event);
}

void WLANSCAN_SM_DeliverEvent(ScanModule* s, uint32_t event, uint8_t reason, uint32_t channel, uint32_t requestor,
                              uint32_t sub_requestor, uint32_t scan_id, uint32_t vdev) {
  if (!live(s, "WLANSCAN_SM_DeliverEvent")) return;
  const ScanEventRecord rec{SCAN_EVENT_TLV_HEADER, event, reason, channel, sub_requestor, scan_id & 0xffff, vdev};
  if (WLANSCAN_InternalEventHandler(s, requestor, &rec) != 0)
    SM_LOG(1, "%s: !!ERROR Failed to post scan event %d", "WLANSCAN_SM_DeliverEvent", event);
  history(s, event, reason, sub_requestor, scan_id, channel, 1);
}

uint32_t WLANSCAN_SM_AdjustDwellTime(ScanModule* s, uint32_t pos, uint32_t dwell, uint32_t is_max) {
  if (pos >= s->chan_count) {
    SM_LOG(2, "%s: ucChanIndex OOB!! ChannelIndex=%d/%d", "WLANSCAN_SM_AdjustDwellTime", pos, s->chan_count);
    return dwell;
  }
  if (!flag(s, SCAN_SM_BTCOEX) || passive_at(s, pos) || !WLANSCAN_IsPhyModeAdjusted(channel_at(s, pos))) return dwell;
  const uint32_t cap = is_max ? kBtMaxDwellCap : kBtMinDwellCap;
  if (dwell >= cap) return dwell;
  const uint32_t adjusted = 3 * dwell < cap ? 3 * dwell : cap;
  SM_LOG(4, "%s: %s dwell: %d -> %d %c", "WLANSCAN_SM_AdjustDwellTime", is_max ? "Max" : "Min", dwell, adjusted, 'B');
  return adjusted;
}

uint8_t WLANSCAN_SM_AdjustProbeMaxCount(ScanModule* s, uint8_t count) {
  if (!flag(s, SCAN_SM_BTCOEX) || passive_at(s, s->cur_chan)) return count;
  const uint32_t d = s->params->max_active_dwell;
  if (d == 0 || d >= kBtMaxDwellCap) return count;
  const uint32_t d2 = 3 * d < kBtMaxDwellCap ? 3 * d : kBtMaxDwellCap;
  const uint8_t adjusted = static_cast<uint8_t>(count * d2 / d);
  SM_LOG(4, "%s: probe max: %d -> %d", "WLANSCAN_SM_AdjustProbeMaxCount", count, adjusted);
  return adjusted;
}

uint32_t WLANSCAN_SM_CalculateOffChannelTime(ScanModule* s) {
  const uint32_t p = s->next_chan;
  if (p >= s->chan_count) {
    SM_LOG(2, "%s: Inconsistent State!! ChannelIndex=%d/%d", "WLANSCAN_SM_CalculateOffChannelTime", p, s->chan_count);
    return 0;
  }
  uint32_t adj = 0;
  const uint32_t first = dwell_of(s, p, &adj);
  uint32_t accumulated = first, total = first + 11;
  uint32_t burst = s->burst_duration ? s->burst_duration + adj : 0;
  for (uint32_t q = p + 1; q < s->chan_count; ++q) {
    const uint32_t d = dwell_of(s, q, &adj);
    if (s->burst_duration) burst += adj;
    if (s->split && burst < accumulated + d) break;
    accumulated += d;
    total += d + 4;
  }
  SM_LOG(4, "BurstDur = %d, Accumulated = %d, Compensated = %d", burst, accumulated, total);
  (void)kNoPosition;
  return total + 8;
}
