// The SoftAP's virtual-station scheduler: which station a general-purpose slot
// carries, driven by events (added, power change, PS-Poll and trigger, time slice
// over, deleted, BSS paused or resumed); the slot's time-slice timer and the resume
// of a paused slot with the time it had left.
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_ap.h"
#include "slm_ap_vsta.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
// Decides which virtual station occupies each general-purpose slot and moves its buffered frames
// while it is there. Events enter through ApVstaSched_Run, which picks a slot, has
// ApVstaSched_Select name a station, then swaps, holds or serves the slot; the slot timer feeds
// back a slice-end event. All of it works on gApCtx. In psByte, value 1 means asleep, 2 U-APSD
// capable, 4 PS-Poll pending and 8 trigger pending; serving a station clears the last two, so code
// that needs them must read them first.
constexpr char kLogSource[] = "slm_ap_vsta_sched.cpp";
using namespace ap_vsta;

// Frames the station may send in one slice, summed over its reasons to send. Asleep with a trigger
// and maxSp 2 gives 4, or 6 when maxSp is 0; asleep with a PS-Poll gives 1; awake gives
// awakeBudget.
uint16_t budget_of(uint8_t sta) {
  const ApStaState& s = gApCtx.sta[sta];
  uint32_t b = (s.psByte & 4) ? 1 : 0;
  if (s.psByte & 8) b += s.maxSp ? 2u * s.maxSp : 6u;
  if (!(s.psByte & 1)) b += gApCtx.vsta.awakeBudget;
  return static_cast<uint16_t>(b);
}

// The slot for `sta`: its own, else the first one free or paused (4: none).
uint8_t pick_slot(uint8_t sta) {
  if (ApGpSlot* s = slot_of(sta)) return slot_index(s);
  // An active but paused slot counts as available, so a held station can be displaced by one that
  // is able to send.
  for (uint8_t k = 0; k < AP_GP_SLOTS; ++k)
    if (!gApCtx.slot[k].active || gApCtx.slot[k].paused) return k;
  return AP_GP_SLOTS;
}

// A station without a slot whose PS-Poll or trigger finds nothing buffered gets a
// NULL at once; with frames buffered the request waits for a slot.
void answer_without_slot(uint8_t sta) {
  ApStaState& s = gApCtx.sta[sta];
  if (slot_of(sta) || !(s.psByte & 0xc)) return;
  const uint32_t buffered = (s.psByte & 2) ? ApSwQ_DeliveryEnabledFrames(sta) : ApSwQ_TotalFrames(sta);
  if (buffered) return;
  send_null(sta);
  // Cleared only once answered: while frames are buffered the bits stay set, which keeps a
  // sleeping station eligible in ApVstaSched_Select.
  s.psByte &= static_cast<uint8_t>(~0xcu);
}
}  // namespace

namespace ap_vsta {
// Handles one state per call, in the order awake, trigger, PS-Poll. framesMoved accumulates over
// the slice because the slot timer derives the number sent from it.
void serve(ApGpSlot& g, uint8_t vsta) {
  ApStaState& s = gApCtx.sta[vsta];
  const uint8_t k = slot_index(&g);
  if (!(s.psByte & 1)) {
    g.framesMoved = static_cast<uint16_t>(g.framesMoved + ApVstaMgmt_BtqmEnqueueFrms(k, vsta));
    set_delivery_bits(g.gpSta, false);
  } else if ((s.psByte & 2) && (s.psByte & 8)) {
    // Frames still queued belong to a service period in progress, so a new trigger must not add a
    // second one.
    const uint32_t queued = ApVstaMgmt_CountGpStaFrames(k);
    if (queued) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "UapsdTriggerIgnore: %d %d\r\n", vsta, queued);
    } else {
      const uint32_t n = ApVstaMgmt_UapsdTriggerEnqueueFrms(k, vsta);
      g.framesMoved = static_cast<uint16_t>(g.framesMoved + n);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "Uapsd Trigger: %x %x\r\n", vsta, n);
      if (!n) {
        event(53, vsta, g.gpSta);
        WLAN_LOG(WLAN_MODULE_SLM, 4, "vSchedQosNull EOSP set StaId %x\r\n", vsta);
        send_null(vsta);
      }
    }
  } else if (s.psByte & 4) {
    const uint32_t n = ApVstaMgmt_BtqmPsPollEnqueueFrms(k, vsta);
    g.framesMoved = static_cast<uint16_t>(g.framesMoved + n);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "PsPoll: %x %x\r\n", vsta, n);
    if (!n) {
      event(53, vsta, g.gpSta);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "vSchedNull: %x %x\r\n", vsta, g.gpSta);
      send_null(vsta);
    }
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "IgnoreSched %d %d \r\n", vsta, g.gpSta);
  }
  // Runs on every path, so an ignored trigger, or a PS-Poll that arrived with a trigger, is
  // dropped rather than kept for later.
  s.psByte &= static_cast<uint8_t>(~0xcu);
}
}  // namespace ap_vsta

// Round robin from the station after the last one selected: after 20 it tries 21 up to the last
// index, then the first up to 19. The first station with frames that is awake or has a request
// pending wins; the first awake one, even without frames, is remembered as fallback.
uint8_t ApVstaSched_Select(uint8_t slot, uint8_t event) {
  if (slot >= AP_GP_SLOTS) return AP_NO_STA;
  ApGpSlot& g = gApCtx.slot[slot];
  ApVstaState& v = gApCtx.vsta;
  const uint8_t last = v.lastSelected;
  const bool haveLast = last >= AP_VSTA_FIRST && last <= AP_VSTA_LAST;
  uint8_t chosen = AP_NO_STA, fallback = AP_NO_STA;
  uint8_t at = haveLast ? static_cast<uint8_t>(last == AP_VSTA_LAST ? AP_VSTA_FIRST : last + 1) : AP_VSTA_FIRST;
  for (uint32_t step = 0; step < AP_VSTA_MAX; ++step) {
    if (haveLast && at == last) break;
    WLAN_LOG(WLAN_MODULE_SLM, 5, "VSel: vIdx:%x sIdx:%x scIdx:%x \r\n", at, slot, step);
    if (is_vsta(at) && !slot_of(at) && !bss_paused(at)) {
      const ApStaState& s = gApCtx.sta[at];
      const bool asleep = (s.psByte & 1) != 0;
      if (!asleep && fallback == AP_NO_STA) fallback = at;
      if (ApSwQ_TotalFrames(at) && (!asleep || (s.psByte & 0xc))) {
        chosen = at;
        break;
      }
    }
    at = static_cast<uint8_t>(at == AP_VSTA_LAST ? AP_VSTA_FIRST : at + 1);
  }
  // Nobody has frames to send. A free slot or one whose station is deleted takes the fallback, a
  // station going to sleep leaves its slot empty, and otherwise the occupant stays.
  if (chosen == AP_NO_STA) {
    if (!g.active)
      chosen = fallback;
    else if (event == AP_VSCHED_PS)
      chosen = AP_NO_STA;
    else if (event == AP_VSCHED_DELETE)
      chosen = fallback;
    else
      chosen = g.vsta;
  }
  v.lastSelected = chosen;
  if (chosen != g.vsta)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "VSel: %x %x %x %04x %x\r\n", slot, event, chosen, fallback, g.vsta);
  return chosen;
}

void ApVstaSched_Run(uint8_t sta, uint8_t ev) {
  event(50, sta, ev);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "vSche: %x %x\r\n", sta, ev);
  if (sta >= AP_NUM_STA) return;
  IntrHold hold;
  const uint8_t k = pick_slot(sta);
  if (k < AP_GP_SLOTS) {
    ApGpSlot& g = gApCtx.slot[k];
    // A held slot ignores a slice end, since its remaining time is kept for the resume.
    if (!(ev == AP_VSCHED_SLICE_END && g.active && g.paused)) {
      const uint8_t choice = ApVstaSched_Select(k, ev);
      event(51, k, choice);
      if (choice != g.vsta && (g.active || choice != AP_NO_STA)) {
        WLAN_LOG(WLAN_MODULE_SLM, 4, "vSched: %x %x %x %x %x %x\r\n", sta, ev, k, g.gpSta, g.vsta, choice);
        stop_timer(g);
        ApVstaMgmt_SwapOut(k);
        if (choice != AP_NO_STA) {
          // Taken before the swap-in because it depends on the request bits, which serving clears.
          const uint16_t budget = budget_of(choice);
          ApVstaMgmt_SwapIn(k, choice);
          gApCtx.sta[choice].frameBudget = budget;
          start_timer(g, gApCtx.vsta.timerPeriod);
        }
      } else if (ev == AP_VSCHED_PAUSE) {
        // Reached only if the selection kept the occupant; a waiting station with frames takes the
        // slot over instead. The remaining time has to be read before the timer is stopped.
        if (g.active && !g.paused) {
          g.timeLeft = CorexTimer_GetRemaining(&g.timer);
          stop_timer(g);
          Common_BtqmStaQueueCtrl(g.gpSta, 0);
          g.paused = 1;
          update_mapping(g.vsta);
        }
      } else if (g.active) {
        serve(g, g.vsta);
        start_timer(g, gApCtx.vsta.timerPeriod);
      }
    }
  }
  // Comes last, so a station that has just been given a slot is not answered a second time.
  answer_without_slot(sta);
}

void ApVstaSched_ResumeSlot(uint8_t slot) {
  if (slot >= AP_GP_SLOTS) return;
  ApGpSlot& g = gApCtx.slot[slot];
  if (!g.active) return;
  serve(g, g.vsta);
  Common_BtqmStaQueueCtrl(g.gpSta, 1);
  // Must precede the slice-end run below, which does nothing for a slot still marked paused.
  g.paused = 0;
  update_mapping(g.vsta);
  if (g.timeLeft) {
    start_timer(g, g.timeLeft);
    g.timeLeft = 0;
  } else {
    ApVstaSched_Run(g.vsta, AP_VSCHED_SLICE_END);
  }
}

void ApVstaSched_SlotTimerHandler(void* arg) {
  ApGpSlot* g = static_cast<ApGpSlot*>(arg);
  // The argument is accepted only if it points into the slot array, and a timer firing for an
  // inactive slot is ignored.
  if (!g || g < gApCtx.slot || g >= gApCtx.slot + AP_GP_SLOTS || !g->active) return;
  IntrHold hold;
  const uint8_t k = slot_index(g);
  // Kept in a local because the run below may put another station in the slot, while the
  // flow-control check still concerns this one.
  const uint8_t vsta = g->vsta;
  // Unsigned subtraction stays correct across a counter wrap: from 0xfffffff0 to 0x10 gives 0x20.
  const uint32_t elapsed = WLAN_Util_RegRead(SLM_REG_COEX_RX_TSF) - g->swapInTsf;
  const uint32_t remaining = ApVstaMgmt_CountGpStaFrames(k);
  // What was moved in and is no longer queued has been sent: 10 moved with 3 remaining gives 7.
  // The comparison keeps the result from going below zero.
  const uint32_t sent = g->framesMoved > remaining ? g->framesMoved - remaining : 0;
  ApVstaState& v = gApCtx.vsta;
  // The slice ends when the queues are empty, the budget is spent or the time is up; otherwise the
  // timer is rearmed for another look.
  if (!remaining || sent >= gApCtx.sta[vsta].frameBudget || elapsed >= v.slotBudgetUs) {
    event(54, vsta, remaining);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "vpoll: %x %x %x %x %x\r\n", vsta, g->gpSta, remaining, sent, elapsed);
    v.polls = 0;
    ApVstaSched_Run(vsta, AP_VSCHED_SLICE_END);
  } else {
    ++v.polls;
    start_timer(*g, v.timerPeriod);
  }
  // With nothing remaining in the slot, a single buffered frame is enough to send the report; with
  // 2 remaining it takes at least 11.
  if (gApCtx.sta[vsta].bufferedTotal > 5 * remaining) ApFC_sendFcReportFrm(static_cast<uint16_t>(vsta));
}
