// P2P client: the absence schedule built from the peer group owner's Notice of
// Absence attribute, the client timer (interrupt 34, job 47) that pauses the link
// while the group owner is away and resumes it when it is back, the power-save
// hooks and the end of the TSF synchronisation.
#include "pwrsave_bmps_tsf.h"
#include "slm_p2p.h"

#include <cstring>

#include "hal_intr_regs.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "pwrsave_timer.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_sw_templates.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "wlan_tvz_slm_p2p_api.cpp";
using hal_bytes::ld16;
using hal_bytes::ld32;

constexpr uint8_t kP2pOui[4] = {0x50, 0x6f, 0x9a, 0x09};
constexpr uint32_t kBtqmReason = 1;
// sort_schedule puts the larger value first in `order`. The handler also tells the request kinds
// apart by these values, so each kind needs its own.
constexpr uint8_t kPrioPeriodic = 1, kPrioCtWindow = 2, kPrioOneShot = 3;
// Bounds the look-ahead of P2P_calc_schedules, since a schedule that repeats without end and never
// changes state would keep it looping.
constexpr uint32_t kMaxRounds = 9;
// BMPS states of power save: the doze, the broadcast window after a DTIM (the state a
// held retry returns to) and the awake data window.
constexpr uint32_t kBmpsDoze = BMPS_STATE_DOZE, kBmpsRetry = BMPS_STATE_BCAST, kBmpsAwake = BMPS_STATE_ACTIVE;

// Dereferences without a check, so callers test b < SLM_NUM_BSS first.
slmCommonBssPrivInfo& rec(uint8_t b) { return *slmCommonGetBssPrivInfo(b); }
SlmP2pClient& C(uint8_t b) { return rec(b).p2p.client; }
bool valid(uint8_t b) { return b < SLM_NUM_BSS && (hal_table::g_bss[b].flags & 1); }
bool is_client(uint8_t b) { return valid(b) && hal_table::g_bss[b].halBssPersona == 2; }
// The beacon interval in TU sits in bits 13 to 28 of timingWord. P2P_ClientScheduleUpdate writes
// it there and leaves the other bits alone.
uint32_t bi_tu(const SlmP2pClient& c) { return c.timingWord >> 13 & 0xffff; }
uint64_t bi_us(const SlmP2pClient& c) { return uint64_t{bi_tu(c)} * 1024u; }
// Bit 0 of ctw is the flag from the top bit of the attribute's byte; the window length in TU
// starts at bit 1. A set flag with length 0 therefore counts as no window.
bool has_ctw(const SlmP2pClient& c) { return (c.ctw >> 1) != 0; }
uint64_t ctw_us(const SlmP2pClient& c) { return uint64_t{static_cast<uint8_t>(c.ctw >> 1)} * 1024u; }

void pause_link(bool resume) { Common_PauseResumeBssTimers(3, resume ? 1 : 0, 2, kBtqmReason); }

// Next event of one request at time `now`.
void next_event(P2pClientReq& q, P2pClientEvent& e, uint64_t now) {
  if (now < q.start) {
    e.inside = 0;
    e.next = q.start;
    return;
  }
  // Count 255 repeats without end, so it has no expiry to test.
  if (q.count != 255) {
    // Changes the stored request: a single absence may come with interval 0, and taking the
    // duration as its period makes the expiry test below fall at its end. With start 1000000 and
    // duration 20000 it is inside at 1005000 and expired from 1020000 on.
    if (q.count == 1) q.interval = q.duration;
    // The product is formed in 64 bits because count times interval can exceed 32. A count of 0
    // expires as soon as its start is reached.
    if (now >= q.start + uint64_t{q.count} * q.interval) {
      e.expired = 1;
      e.inside = 0;
      e.next = now;
      return;
    }
  }
  // Keeps the division below from dividing by zero. Count 255 alone can get here with interval 0;
  // for other counts the product above was 0 and the request has already expired.
  if (!q.interval) {  // a request without a period is a single window
    e.inside = now < q.start + q.duration;
    e.next = e.inside ? q.start + q.duration : now;
    if (!e.inside) e.expired = 1;
    return;
  }
  // Start of the period that holds `now`. With interval 102400 and duration 30000, a time 552000
  // after the start gives p = start + 512000; 40000 into the period is past the window, so the
  // next event is start + 614400.
  const uint64_t p = q.start + (now - q.start) / q.interval * q.interval;
  if (now < p + q.duration) {
    e.inside = 1;
    e.next = p + q.duration;
  } else {
    e.inside = 0;
    e.next = p + q.interval;
  }
}

// The governing position (P2P_NONE: none) and the earliest next event.
uint8_t find_all_next_events(SlmP2pClient& c, uint64_t now, uint64_t* earliest) {
  // Clears every entry, so positions the walk does not reach after its break keep `evaluated` at 0
  // and hold nothing from an earlier time.
  for (P2pClientEvent& e : c.ev) e = P2pClientEvent{};
  uint8_t governing = P2P_NONE;
  bool any = false;
  for (uint32_t k = c.numReq; k-- > 0;) {
    P2pClientEvent& e = c.ev[k];
    e.evaluated = 1;
    next_event(c.req[c.order[k]], e, now);
    if (e.expired) continue;
    // `any` guards the comparison, because *earliest has no usable value until the first unexpired
    // request has set it.
    if (!any || e.next < *earliest) *earliest = e.next;
    any = true;
    if (e.inside) {
      governing = static_cast<uint8_t>(k);
      break;
    }
  }
  if (!any) *earliest = 0;
  if (governing != P2P_NONE)
    WLAN_LOG(WLAN_MODULE_SLM, 5, "req is active, P2P_find_all_next_events 1: highest pri is %d earliest_next_evt is %d\n",
             governing, static_cast<uint32_t>(*earliest));
  else
    WLAN_LOG(WLAN_MODULE_SLM, 5, "P2P_find_all_next_events : highest pri is %d earliest_next_evt is %d\n", governing,
             static_cast<uint32_t>(*earliest));
  return governing;
}

// Meaningful after a pass of find_all_next_events that found no governing request. A pass that
// stopped early leaves unvisited entries with `expired` clear, and they would count as pending
// here.
bool any_pending(const SlmP2pClient& c) {
  for (uint32_t k = 0; k < c.numReq; ++k)
    if (!c.ev[k].expired) return true;
  return false;
}

// The flag is held twice, in the client record and in the power-save record. Change it through
// this function so the two stay equal.
void set_deferred_pause(slmCommonBssPrivInfo& r, uint8_t on) {
  r.p2p.client.deferredPause = on;
  r.pwr.bMccResumePending = on;  // power save pauses the link when its exchange ends
}

// The absence starts: power save is told the session is paused, so it holds the
// trigger frames and PS-Polls it would send; the broadcast window (BMPS state 8)
// and a service period still open stop, to be taken up again at the return.
void hold_ps(uint8_t b) {
  // The held-work flags are set here and cleared by resume_deferred_ps. A second call during the
  // same absence finds the states already closed and leaves the flags as they are.
  PwrSaveBssPsInfo& p = rec(b).pwr;
  p.bMccPaused = 1;
  if (p.bmpsState == kBmpsRetry) {
    CorexTimer_Stop(&p.bdataTimer);
    p.bmpsState = kBmpsDoze;
    p.bMccBcast = 1;
  }
  if (p.uapsdAcState == 2) {  // the trigger's service period ends unanswered: due again
    CorexTimer_Stop(&p.uapsdTimer);
    p.uapsdAcState = 0;
    p.bMccTrg = 1;
  }
}

// The group owner is back: the held broadcast window restarts with its timer, a held
// power-save frame is sent, and the held trigger frames go out per access category
// (or, with a trigger due and none held, one for the first trigger-enabled category)
// with the service-period timer restarted.
void resume_deferred_ps(uint8_t b) {
  slmCommonBssPrivInfo& r = rec(b);
  PwrSaveBssPsInfo& p = r.pwr;
  tHalBssEntry* bss = &hal_table::g_bss[b];
  // Must come before the broadcast window is reopened below: that moves bmpsState out of the doze,
  // and a deferred pause would then stay set.
  if (p.bmpsState == kBmpsDoze && r.p2p.client.deferredPause) set_deferred_pause(r, 0);
  p.bMccPaused = 0;
  if (p.bMccBcast) {
    p.bMccBcast = 0;
    p.bmpsState = kBmpsRetry;
    // The window restarts at its full configured length, not with the time that was left when the
    // absence began. Power-save entry points are tested before use here because they can be null.
    if (PwrSaveBmps_BcastDataReceptionTimeoutHandler) {
      CorexTimer_Stop(&p.bdataTimer);
      CorexTimer_Start(&p.bdataTimer, bss->psParams.earlyWakeWord >> 18 & 0xff, 0, 1, 0,
                       PwrSaveBmps_BcastDataReceptionTimeoutHandler, bss);
    }
  }
  PwrSave_SendHeldFrame(b);
  if (!PwrSaveBmps_SendTrgFrm) return;
  bool sent = false;
  for (uint32_t ac = 0; ac < 4; ++ac) {
    if (!p.abMccAcTrg[ac]) continue;
    // Cleared before the send, so each held trigger goes out once.
    p.abMccAcTrg[ac] = 0;
    PwrSaveBmps_SendTrgFrm(bss, ac);
    sent = true;
  }
  // bMccTrg marks a trigger as due without naming a category. It is used if no per-category
  // trigger went out, as one sent above already serves it; either way it is cleared afterwards.
  if (!sent && p.bMccTrg) {
    PwrSaveBmps_SendTrgFrm(bss, PwrSaveUapsd_FirstFullAc ? PwrSaveUapsd_FirstFullAc(p.uTrigAcMask) : 1);
    sent = true;
  }
  p.bMccTrg = 0;
  if (sent && PwrSaveUapsd_UapsdTimerHandler) {
    p.uapsdAcState = 2;
    CorexTimer_Stop(&p.uapsdTimer);
    CorexTimer_Start(&p.uapsdTimer, bss->psParams.ucUapsdSpTimeoutMs, 0, 1, 0, PwrSaveUapsd_UapsdTimerHandler, bss);
  }
}

void sort_schedule(SlmP2pClient& c) {
  // `order` holds indices into `req`, and the requests themselves are not moved.
  // P2P_ClientScheduleUpdate relies on this to find the CT window at req[numReq - 1]. All
  // positions are filled because the log below reads two of them even when there is one request.
  for (uint32_t k = 0; k < P2P_MAX_REQS; ++k) c.order[k] = static_cast<uint16_t>(k);
  for (uint32_t i = 0; i + 1 < c.numReq; ++i) {
    uint32_t best = i;
    for (uint32_t j = i + 1; j < c.numReq; ++j)
      if (c.req[c.order[j]].priority > c.req[c.order[best]].priority) best = j;
    const uint16_t t = c.order[i];
    c.order[i] = c.order[best];
    c.order[best] = t;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "sort schedule sort_idx[0]= %d sort_idx[1] = %d", c.order[0], c.order[1]);
}

// Takes the time to the expiry in microseconds. Counter and duration are written before the
// control word, which puts 2 in bits 20 and 21, sets bit 2 and keeps the rest of the register.
void arm_client_timer(uint32_t us) {
  WLAN_Util_RegWrite(P2P_REG_CLIENT_COUNTER, 0);
  WLAN_Util_RegWrite(P2P_REG_CLIENT_DURATION, us);
  WLAN_Util_RegWrite(P2P_REG_TIMER_CTRL, (WLAN_Util_RegRead(P2P_REG_TIMER_CTRL) & 0xFFCFFFFBu) | 0x00200004u);
}
// Puts 0 in bits 20 and 21; bit 2 is set here just as it is when arming.
void disarm_client_timer() {
  WLAN_Util_RegWrite(P2P_REG_TIMER_CTRL, (WLAN_Util_RegRead(P2P_REG_TIMER_CTRL) & 0xFFCFFFFBu) | 4u);
}

// Power save's P2P wake timer of the BSS (null without power save).
PwrSaveDalTimer* wake_timer(uint8_t b) {
  PwrSaveBssTimers* t = PwrSave_GetBssTimers ? PwrSave_GetBssTimers(b) : nullptr;
  return t ? &t->p2pPower : nullptr;
}
void stop_wake_timer(uint8_t b) {
  if (PwrSaveDalTimer* t = wake_timer(b)) PwrSave_NtbttTimerUnregister(t);
}

// Power save's timers run their handler with the BSS entry while the BSS is in power save.
void wake_cb(void* arg) {
  // A null argument becomes an out-of-range index, so no timer is touched but the chip is still
  // powered up.
  const uint8_t b = arg ? static_cast<const tHalBssEntry*>(arg)->bssIdx : SLM_NUM_BSS;
  if (b < SLM_NUM_BSS) stop_wake_timer(b);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "P2P TIMER FIRED \n");
  if (PwrSaveUtility_WlanChipPwrUp) PwrSaveUtility_WlanChipPwrUp();
}
}  // namespace

// Gives a 32-bit start time the high word that puts it nearest the TSF, within about 2^31 us
// either way. With TSF 0x100000100, start 0xfffff000 lies just before the wrap and gets high word
// 0. With TSF 0xffffff00, start 0x200 lies just after it and gets high word 1.
uint64_t P2P_ExtendStart(uint32_t s, uint64_t tsf) {
  const uint32_t lo = static_cast<uint32_t>(tsf), hi = static_cast<uint32_t>(tsf >> 32);
  const uint32_t d = s - lo;
  uint32_t h = hi;
  if (d > 0x7FFFFFFFu && s > lo)
    h = hi - 1;
  else if (d < 0x7FFFFFFFu && s < lo)
    h = hi + 1;
  return uint64_t{h} << 32 | s;
}

// --- Set-up and timer control --------------------------------------------------------------
void P2P_InitClientTimer(void) {
  halRegisterIntrCback(nullptr, P2P_INTR_CLIENT, 1, 0, P2P_ClientTimerIsr);
  WLAN_Util_RegClearBits(P2P_REG_CLIENT_CFG, 1u << 10);
  disarm_client_timer();
  // Drops an expiry left pending before the interrupt is enabled, so the handler does not run for
  // a timer nobody armed.
  halIntrClear(P2P_INTR_CLIENT);
  halIntrEnable(P2P_INTR_CLIENT, 0, 0);
}

void P2P_InitClient(uint8_t b) {
  if (b >= SLM_NUM_BSS) return;
  SlmP2pClient& c = C(b);
  c = SlmP2pClient{};
  // Zero would be a valid value for both fields: a first attribute with index 0 would look already
  // handled, and governing 0 would name the first request.
  c.noaIndex = 255;
  c.governing = P2P_NONE;
  P2P_InitClientTimer();
}

void P2P_EnableClientTimer(void) {
  halIntrClear(P2P_INTR_CLIENT);
  halIntrEnable(P2P_INTR_CLIENT, 0, 0);
}

// The BSS index is ignored because there is one client timer for all of them. With the interrupt
// disabled first, an expiry during the next steps does not reach the ISR.
uint32_t P2P_DisableClientTimer(uint8_t) {
  halIntrDisable(P2P_INTR_CLIENT, 0, 0);
  halIntrClear(P2P_INTR_CLIENT);
  disarm_client_timer();
  return 0;
}

uint32_t slmP2pDeinit(void) {
  halDeRegisterIntrCback(nullptr, P2P_INTR_CLIENT, 1);
  return 0;
}

// --- The peer's NoA attribute --------------------------------------------------------------
uint32_t P2P_ClientScheduleUpdate(uint8_t b, const uint8_t* e, uint32_t, uint64_t timestamp, uint32_t* changed) {
  // Returns 1 when the element carries an Notice of Absence attribute, even a malformed or
  // unchanged one, and 0 when it does not. `changed` is set to 1 only after a rebuild. The timer
  // is not touched here, so the caller has to restart it on a change.
  if (changed) *changed = 0;
  if (b >= SLM_NUM_BSS || !e) return 0;
  // The caller hands an element that lies inside the beacon body: id, length, body.
  const uint32_t elen = e[1];
  if (elen < 4 || std::memcmp(e + 2, kP2pOui, 4) != 0) return 0;
  const uint8_t* body = e + 6;
  const uint32_t blen = elen - 4;
  const uint8_t* attr = nullptr;
  uint32_t alen = 0;
  // Each attribute is one id byte, a little-endian 16-bit length and the body. The bound keeps the
  // three header bytes inside the element; whether the body fits is checked after the search.
  for (uint32_t pos = 0; pos + 3 <= blen;) {
    const uint32_t len = ld16(body + pos + 1);
    if (body[pos] == 12) {
      attr = body + pos;
      alen = len;
      break;
    }
    pos += 3 + len;
  }
  if (!attr) return 0;
  // The attribute must hold the index, the CTWindow byte and 0 to 2 whole
  // descriptors, all inside the element; otherwise the stored schedule stays.
  const uint32_t at = static_cast<uint32_t>(attr - body);
  // The accepted lengths are 2, 15 and 28. A length of 16 leaves a remainder of 1 and is refused.
  // The upper limit also keeps the rebuilt schedule to three requests, two descriptors and the CT
  // window.
  if (alen < 2 || (alen - 2) % P2P_NOA_DESC_LEN != 0 || alen > 2 + 2 * P2P_NOA_DESC_LEN || at + 3 + alen > blen) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "NoA attribute of length %d at %d ignored (P2P element %d)", alen, at, elen);
    return 1;
  }
  SlmP2pClient& c = C(b);
  slmCommonBssPrivInfo& r = rec(b);
  const uint64_t tsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(b));
  // Peer timing.
  const uint32_t tu = r.ps.beaconInterval ? r.ps.beaconInterval : hal_table::g_bss[b].beaconInterval;
  c.timingWord = (c.timingWord & ~(0xffffu << 13)) | (tu & 0xffff) << 13;
  const uint64_t bi = bi_us(c);
  const uint64_t oldLast = c.lastTbtt;
  c.nextTbtt = PwrSave_CalcNextTbtt ? PwrSave_CalcNextTbtt(timestamp, tsf, tu) : tsf;
  c.lastTbtt = c.nextTbtt - bi;
  // The modulo drops whole beacon intervals that passed since the last update. With an interval of
  // 102400, a last TBTT 204800 later gives drift 0, and one 205800 later gives 1000.
  const uint64_t drift = bi ? (c.lastTbtt - oldLast) % bi : 0;
  WLAN_LOG(WLAN_MODULE_SLM, 5, "next= %d curr = %d drift = %d, HwDtim= %d, tsf = %d BeaconIntv = %d",
           static_cast<uint32_t>(c.nextTbtt), static_cast<uint32_t>(c.lastTbtt), static_cast<uint32_t>(drift), 0,
           static_cast<uint32_t>(tsf), tu);
  // The CT window is appended after the descriptors, so it is the last request. It follows the
  // peer's TBTT even when the index below is unchanged, while the absences keep their announced
  // start.
  if (drift && has_ctw(c) && c.numReq) c.req[c.numReq - 1].start = c.lastTbtt;
  const uint8_t index = attr[3];
  // An unchanged index means the same schedule, so the stored one and its progress stay. The value
  // 255 stands for none stored, and an attribute carrying it is rebuilt each time.
  if (index == c.noaIndex && c.noaIndex != 255) return 1;
  // Rebuild.
  const uint32_t n = (alen - 2) / P2P_NOA_DESC_LEN;
  const uint8_t ctwByte = attr[4];
  c = SlmP2pClient{c};
  // Moves the flag from bit 7 to bit 0 and the length up by one bit: 0x8a, flag set and 10 TU,
  // becomes 0x15, and ctw_us then gives 10240.
  c.ctw = static_cast<uint8_t>((ctwByte >> 7 & 1) | (ctwByte & 0x7f) << 1);
  c.noaIndex = index;
  c.numReq = 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ctw= %d Tsf = %lu index = %d", c.ctw, static_cast<unsigned long>(tsf), index);
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* d = attr + 5 + k * P2P_NOA_DESC_LEN;
    P2pClientReq& q = c.req[c.numReq++];
    q.awake = 0;
    q.count = d[0];
    q.priority = q.count > 1 ? kPrioPeriodic : kPrioOneShot;
    q.duration = ld32(d + 1);
    q.interval = ld32(d + 5);
    q.start = P2P_ExtendStart(ld32(d + 9), tsf);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "DUR= %d ,INT= %d  ", q.duration, q.interval);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "STT Upper 32 bit = %d , STT lower 32 bit = %d, IDX= %d ICNT = %d",
             static_cast<uint32_t>(q.start >> 32), static_cast<uint32_t>(q.start), k, q.count);
  }
  if (has_ctw(c)) {
    P2pClientReq& q = c.req[c.numReq++];
    // The CT window becomes an endless request that repeats every beacon interval from the last
    // TBTT. Its awake value of 1 sets it apart from the absences, which have 0.
    q = {1, kPrioCtWindow, 255, static_cast<uint32_t>(ctw_us(c)), static_cast<uint32_t>(bi), c.lastTbtt};
    WLAN_LOG(WLAN_MODULE_SLM, 4, "CT WIN DUR= %lu ,INT= %lu  ", static_cast<unsigned long>(q.duration),
             static_cast<unsigned long>(q.interval));
    WLAN_LOG(WLAN_MODULE_SLM, 4, " CT WIN STT= %lu ,IDX= %d ICNT = %d", static_cast<unsigned long>(q.start),
             c.numReq - 1, q.count);
  }
  sort_schedule(c);
  if (changed) *changed = 1;
  return 1;
}

uint32_t P2P_HasClientSchedule(uint8_t b) { return b < SLM_NUM_BSS && C(b).numReq ? 1 : 0; }
uint32_t P2P_IsWaitingFirstBeacon(uint8_t b) {
  return b < SLM_NUM_BSS && (rec(b).p2pFlags & P2P_FLAG_TSF_SYNC) ? 1 : 0;
}

uint32_t P2P_FirstBeacon(uint8_t b) {
  if (b >= SLM_NUM_BSS) return SLM_STATUS_INVALID_BSS;
  SlmP2pClient& c = C(b);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "P2P First beacon recieve : %d", c.absent);
  // If the schedule already has the group owner away, the link stays paused until the client timer
  // ends the absence.
  if (!c.absent) pause_link(true);
  P2P_StopTsfSyncTimer(b);
  rec(b).p2pFlags &= ~P2P_FLAG_TSF_SYNC;
  if (P2P_HasClientSchedule(b)) {
    uint8_t job[SLM_JOB_LEN] = {P2P_JOB_NOA_ATTR};
    uint8_t* m = job + 4;
    hal_bytes::st16(m, P2P_MSG_NOA_ATTR);
    hal_bytes::st16(m + 2, P2P_NOA_ATTR_MSG_LEN);
    hal_bytes::st32(m + 4, b);
    m[8] = c.ctw & 1;
    m[9] = c.ctw >> 1;
    uint8_t n = 0;
    for (uint32_t k = 0; k < c.numReq && n < 2; ++k) {
      const P2pClientReq& q = c.req[k];
      // The CT window is carried by the two bytes written above, so it must not also take one of
      // the two descriptor slots.
      if (q.priority == kPrioCtWindow) continue;
      uint8_t* d = m + 12 + P2P_NOA_DESC_LEN * n++;
      d[0] = q.count;
      hal_bytes::st32(d + 1, q.duration);
      hal_bytes::st32(d + 5, q.interval);
      hal_bytes::st32(d + 9, static_cast<uint32_t>(q.start));
    }
    m[10] = n;
    m[11] = static_cast<uint8_t>(c.noaIndex);
    slmJobPost(job, 1);
  }
  return 0;
}

uint32_t P2P_CancelClientSchedule(uint8_t b) {
  if (b >= SLM_NUM_BSS) return SLM_STATUS_INVALID_BSS;
  SlmP2pClient& c = C(b);
  // Stopped first, so that no expiry runs the handler while the schedule is being taken down.
  P2P_DisableClientTimer(b);
  if (c.absent) {
    pause_link(true);
    c.absent = 0;
    resume_deferred_ps(b);  // power save no longer holds its work for the absence
  }
  c.numReq = 0;
  // Forgetting the index lets the same index, announced again later, build a schedule instead of
  // being taken for a repeat.
  c.noaIndex = 255;
  // A zero timeout also makes P2P_PowerDownHook refuse, unless the BSS is dozing in BMPS.
  c.nextTimeout = 0;
  return 0;
}

// --- The schedule ---------------------------------------------------------------------------
uint32_t P2P_calc_schedules(SlmP2pClient& c, uint64_t now, uint64_t* nextTimeout, uint8_t* awake, uint8_t* governing) {
  *awake = 1;
  *governing = P2P_NONE;
  // Returns 1 with *nextTimeout set to the time the awake state changes, or 0 when no change was
  // found, in which case *nextTimeout is not written. `g` is a position in `order`, while
  // *governing is returned as an index into `req`.
  if (!c.numReq) return 0;
  uint64_t earliest = 0;
  uint8_t g = find_all_next_events(c, now, &earliest);
  WLAN_LOG(WLAN_MODULE_SLM, 5, "first iteration highest active %d ullEarliestTime %d\n", g,
           static_cast<uint32_t>(earliest));
  uint8_t state = 1;
  if (g != P2P_NONE)
    state = c.req[c.order[g]].awake;
  else if (!any_pending(c))
    return 0;
  *awake = state;
  *governing = g == P2P_NONE ? P2P_NONE : static_cast<uint8_t>(c.order[g]);
  // Steps from event to event until the state differs from the one at `now`. For a single absence
  // from 1000000 to 1020000, a call at 990000 finds the change at 1000000 and one at 1005000 finds
  // it at 1020000. A CT window alone stays awake in every round, so the loop runs out and 0 is
  // returned.
  for (uint32_t round = 0; round < kMaxRounds; ++round) {
    // The earliest next event from the governing position on (all positions when none).
    const uint32_t from = g == P2P_NONE ? 0 : g;
    bool found = false;
    uint64_t t = 0;
    for (uint32_t k = from; k < c.numReq; ++k) {
      if (c.ev[k].expired || !c.ev[k].evaluated) continue;
      if (!found || c.ev[k].next <= t) t = c.ev[k].next;
      found = true;
    }
    if (!found) {
      WLAN_LOG(WLAN_MODULE_SLM, 5, "P2P_calc_schedules : nothing to do \n");
      return 0;
    }
    uint64_t unused = 0;
    // Evaluates the requests again as of `t`, overwriting c.ev, so the next round goes on from
    // that time.
    const uint8_t gt = find_all_next_events(c, t, &unused);
    if (gt != P2P_NONE) {
      if (c.req[c.order[gt]].awake != state) {
        *nextTimeout = t;
        WLAN_LOG(WLAN_MODULE_SLM, 5, "P2P_calc_schedules : Go state is diff \n");
        return 1;
      }
    } else {
      // No request governs at `t`, which means awake, so an absence ends here.
      if (!state) {
        *nextTimeout = t;
        WLAN_LOG(WLAN_MODULE_SLM, 5, "P2P_calc_schedules : ullNextTimeout %d %d\n", static_cast<uint32_t>(t >> 32),
                 static_cast<uint32_t>(t));
        return 1;
      }
      // Awake with every request expired: no later event can change the state.
      if (!any_pending(c)) {
        WLAN_LOG(WLAN_MODULE_SLM, 5, "P2P_calc_schedules : nothing to do \n");
        return 0;
      }
    }
    g = gt;
  }
  return 0;
}

uint32_t P2P_ClientTimerHandler(uint8_t b) {
  if (!is_client(b)) {
    if (b < SLM_NUM_BSS) C(b).justPoweredUp = 0;
    return 0;
  }
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pClient& c = r.p2p.client;
  const uint64_t T = PwrSave_GetBssTsf(halBssTableGetBssInfo(b));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Curr TSF = %d, nextTbtt = %d  \n", static_cast<uint32_t>(T),
           static_cast<uint32_t>(c.nextTbtt));
  uint64_t timeout = 0;
  uint8_t awake = 1, governing = P2P_NONE;
  const uint32_t result = P2P_calc_schedules(c, T, &timeout, &awake, &governing);
  c.governing = governing;
  const bool ctw = has_ctw(c);
  // Nothing more to wait for: the link is resumed, held power-save work is released and the timer
  // is not armed again. With a CT window the handler goes on, since each TBTT opens a new one.
  if (result == 0 && !ctw) {
    c.nextTimeout = 0;
    pause_link(true);
    c.absent = 0;
    resume_deferred_ps(b);
    c.justPoweredUp = 0;
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "AWAKE= %d , sHighestActiveIndex = %d, ullNextTimeout = %d %d, ullCurrTsf = %d %d, pBssPriv->bmpsState : %d",
           awake, governing, static_cast<uint32_t>(timeout >> 32), static_cast<uint32_t>(timeout),
           static_cast<uint32_t>(T >> 32), static_cast<uint32_t>(T), r.pwr.bmpsState);
  const uint64_t bi = bi_us(c);
  // Moves nextTbtt to the first TBTT after T. If T is 2.5 intervals past it, three intervals are
  // added; if T equals it, one is, so nextTbtt - bi is the TBTT that opened the current interval.
  if (bi && c.nextTbtt <= T) c.nextTbtt += ((T - c.nextTbtt) / bi + 1) * bi;
  // Power save is in its awake data window and the chip has not just woken, so the link must not
  // be paused under a running exchange.
  const bool stayUp = r.pwr.bmpsState == kBmpsAwake && !c.justPoweredUp;
  const bool govCtw = governing != P2P_NONE && c.req[governing].priority == kPrioCtWindow;
  if (result == 1) {
    if (govCtw) {
      // The window ends a fixed time after the current TBTT; with a 102400 us interval and 10 TU
      // this is nextTbtt - 92160. An earlier change in the schedule still wins.
      const uint64_t end = c.nextTbtt - bi + ctw_us(c);
      if (end < timeout) timeout = end;
    } else if (ctw && awake) {
      // Outside the CT window the group owner may be asleep even without an announced absence. The
      // link is paused until the next TBTT, or, while an exchange runs, the pause is left to power
      // save.
      if (stayUp)
        set_deferred_pause(r, 1);
      else
        awake = 0;
      if (c.nextTbtt < timeout) timeout = c.nextTbtt;
    }
  } else {
    // No state change was found but there is a CT window: inside it the timer runs to the window's
    // end, outside it to the next TBTT, where the next window opens.
    if (governing != P2P_NONE) {
      timeout = c.nextTbtt - bi + ctw_us(c);
    } else {
      timeout = c.nextTbtt;
      set_deferred_pause(r, 1);
      awake = stayUp ? 1 : 0;
    }
  }
  c.nextTimeout = timeout;
  // A timeout already reached gives 0; the unsigned subtraction would otherwise wrap to a very
  // long wait.
  const uint32_t us = timeout > T ? static_cast<uint32_t>(timeout - T) : 0;
  arm_client_timer(us);
  P2P_EnableClientTimer();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ullNextTimeout = %d, timer duration = %d", static_cast<uint32_t>(timeout), us);
  if (awake) {
    pause_link(true);
    c.absent = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "BTQM enable, is sta in bmps : %d, pBssPriv->bmpsState : %d",
             r.pwr.uBssPsFlags & 1, r.pwr.bmpsState);
    resume_deferred_ps(b);
  } else {
    pause_link(false);
    c.absent = 1;
    hold_ps(b);
    // A one-shot absence can cover several beacon intervals, so nextTbtt is moved to the first one
    // not before its end. The test of `bi` is needed because adding 0 would loop without end.
    if (governing != P2P_NONE && c.req[governing].priority == kPrioOneShot && bi)
      while (c.nextTbtt < c.nextTimeout) c.nextTbtt += bi;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "BTQM disable, P2P post power down, is sta in BMPS : %d %d, pBssPriv->bmpsState : %d",
             r.pwr.uBssPsFlags & 1, 0, r.pwr.bmpsState);
    // Comes after nextTimeout is stored, as P2P_PowerDownHook reads it to decide and to set the
    // wake timer.
    if (PwrSaveUtility_RequestPwrDown) PwrSaveUtility_RequestPwrDown();
  }
  // The mark counts for one run of the handler, the one P2P_PowerUp starts.
  c.justPoweredUp = 0;
  return 0;
}

uint32_t P2P_ClientTimerJob(void* params) { return P2P_ClientTimerHandler(static_cast<uint8_t*>(params)[0]); }

uint32_t P2P_ClientTimerIsr(void*, uint32_t) {
  halIntrClear(P2P_INTR_CLIENT);
  // The interrupt does not say which BSS it is for, so the client is looked up by persona. The
  // handler then runs directly in the interrupt, not through the job.
  tHalBssEntry* client = Common_GetBssByPersona(2);
  if (client) P2P_ClientTimerHandler(client->bssIdx);
  return 0;
}

// --- Power-save hooks ------------------------------------------------------------------------
uint32_t P2P_PowerDownHook(uint8_t b) {
  if (b >= SLM_NUM_BSS) return 1;
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pClient& c = r.p2p.client;
  const uint64_t tsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(b));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "P2P power down, TSF = %d", static_cast<uint32_t>(tsf));
  // Already dozing in BMPS: power-down is allowed, and neither the client timer nor the wake timer
  // is touched.
  if ((r.pwr.uBssPsFlags & 1) && r.pwr.bmpsState == kBmpsDoze) return 1;
  // Returns 0 to refuse when the next change is at most 300 us away: 200 us ahead is refused,
  // 10000 us ahead is allowed with a wake timer of that length. A nextTimeout of 0, meaning no
  // timeout is set, is refused as well.
  if (c.nextTimeout <= tsf + 300) return 0;
  // The wake timer takes over from the client timer for the time asleep; P2P_PowerUp swaps them
  // back.
  P2P_DisableClientTimer(b);
  if (PwrSaveDalTimer* t = wake_timer(b))
    PwrSave_StartWakeTimer(t, static_cast<uint32_t>(c.nextTimeout - tsf), wake_cb, halBssTableGetBssInfo(b));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "P2P initiated power down");
  return 1;
}

void P2P_PowerUp(uint8_t b) {
  if (b >= SLM_NUM_BSS) return;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "P2P power up");
  stop_wake_timer(b);
  // Set before the handler runs, so that an awake BMPS state is not taken for an exchange in
  // progress. The handler then works out the schedule from the current TSF and arms the client
  // timer again if one is needed.
  C(b).justPoweredUp = 1;
  P2P_ClientTimerHandler(b);
}

uint32_t P2P_IsPwrDownAllowed(uint8_t) { return 1; }
