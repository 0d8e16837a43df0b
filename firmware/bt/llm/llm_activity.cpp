// The link manager's activity controller: one global activity at a time (page,
// page cancel, inquiry, the wait for the host's answer to an incoming connection,
// a peer's role switch, master-key collection) taken from the LLM job queue, the
// link-failure report and the release of a link.
#include "llm_activity.h"
#include "llm_le_conn.h"
#include "llm_sync.h"

#include <cstring>

#include "pfal_coex.h"
#include "bt_buf.h"
#include "bt_core.h"
#include "bt_timer.h"
#include "cxm.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_filter.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "llm_sec_proc.h"
#include "llm_timer.h"
#include "slc_notify.h"
#include "sys_db.h"

uint8_t LLM_lmActivity = 1;
uint32_t LLM_completedPacketsToReport;

namespace {
constexpr const char* kFile = "llm_lnkmngr";
enum : uint8_t {
  kUninit = 0, kIdle = 1, kPaging = 2, kPageCancel = 3, kInquiry = 4, kPeerSwitch = 5, kPaged = 6,
  kAwaitHost = 7, kMasterKey = 8,
};
uint8_t* g_job;            // the job being run
LLM_LinkRecord* g_link;    // the link of the running activity
uint8_t g_cancel_reason;   // the reason a cancelled page is reported with
bool g_accept_timer;       // the host-response timer runs for the incoming connection
// The inquiry record: the response limit (0 none) and the responses reported.
struct Inquiry {
  uint8_t length, limit, count;
} g_inquiry;
// The periodic-inquiry record: the periods (1.28 s units), what each cycle asks
// and the cycles started since the mode was set up.
struct Periodic {
  bool active;
  uint16_t max_period, min_period;
  uint8_t lap[3];
  uint8_t length, limit;
  uint32_t cycles;
} g_periodic;
bool g_coex_inquiry;  // coexistence was told that an inquiry runs
// The master-key record: the key-size mask answers still awaited, the key flag.
struct MasterKey {
  uint8_t outstanding, key_flag;
} g_master_key;
constexpr uint32_t kTimerPeriodicInquiry = 45;
constexpr uint8_t LMP_KEY_SIZE_MASK_REQ = 58;
constexpr uint16_t kNamePacketTypes = 0x0018;  // DM1 and DH1: a name connection needs no more

void coex_inquiry(bool on) {
  if (on == g_coex_inquiry) return;
  g_coex_inquiry = on;
  CxM_MSG_BT2CP_Inquiry(on ? 1 : 0, 0, 0, 0);
}

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
LLM_LinkRecord* link_at(uint8_t index) { return LLM_connDbAclLink(index); }

// The baseband runs its ANT mode while the link table holds an ANT link.
bool ant_mode_active() {
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record && e.kind == LLM_LINK_ANT) return true;
  return false;
}

// A slave piconet record goes back to its slot (never the own piconet).
void release_piconet(SYS_DB_PiconetRecord* p) {
  for (uint32_t i = 0; i + 1 < SYS_DB_PICONETS; ++i) {
    if (SYS_DB_piconets[i] != p) continue;
    p->role = 0;
    LLM_indexSetRelease(&LLM_piconetSlots, static_cast<uint8_t>(i));
  }
}

void set_activity(uint8_t state, LLM_LinkRecord* link);

void exit_action(uint8_t state) {
  switch (state) {
    case kPaging:
      LLM_withdrawJob(&LLM_pageRec.job);
      CxM_MSG_BT2CP_Page(0);
      return;
    case kInquiry:
      LLM_withdrawJob(&LLM_inquiryRec.job);
      // A periodic inquiry stays one inquiry for coexistence until the mode ends.
      if (!g_periodic.active) {
        LLM_timerStop(LLM_TK_ACTIVITY_SLOTS, LLM_LINK_COUNT);
        coex_inquiry(false);
      }
      return;
    default: return;
  }
}

void entry_action(uint8_t state, LLM_LinkRecord* link) {
  switch (state) {
    case kIdle:
      if (g_job) BT_BufFree(g_job);
      g_job = nullptr;
      g_link = nullptr;
      LLM_cmAllInHoldCheck();
      LLM_cmScanUpdate();
      if (BT_Queues[BT_Q_LLM_JOBS].count) bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      return;
    case kPaging: {
      g_link = link;
      const uint16_t offset = g_job ? u16_at(g_job + 2) : 0;
      LLM_startPageJob(link, offset);
      LLM_LmProcState& s = link->lm->proc;
      if (!(s.setup_flags & CM_SF_COEX_ESTABLISHING)) {
        s.setup_flags |= CM_SF_COEX_ESTABLISHING;
        CxM_MSG_BT2CP_ConnEstStart();
      }
      CxM_MSG_BT2CP_Page(1);
      return;
    }
    case kPageCancel:
      LLM_withdrawJob(&LLM_pageRec.job);
      return;
    case kInquiry:
      if (!g_periodic.active || g_periodic.cycles == 1) coex_inquiry(true);
      return;
    case kAwaitHost: {
      g_link = link;
      LLM_LmProcState& s = link->lm->proc;
      s.cm_bits = static_cast<uint16_t>(s.cm_bits & ~CM_PB_NO_DISCONNECT_REPORT);
      LLM_HCI_sendConnectionRequest(link->peer_addr, link->peer_class, 1);
      s.cm_bits |= CM_PB_HOST_AWAITS_COMPLETE;
      g_accept_timer = true;
      // A host that never wrote the timeout gets the default of 0x1F40 slots (5 s).
      const uint16_t timeout = LLM_hciSettings.conn_accept_timeout ? LLM_hciSettings.conn_accept_timeout : 0x1F40;
      LLM_timerStart(LLM_TK_HOST_RESPONSE, link->link_index, timeout, LLM_TIMER_SLOTS_UNIT, nullptr);
      return;
    }
    default: return;
  }
}

void set_activity(uint8_t state, LLM_LinkRecord* link) {
  exit_action(LLM_lmActivity);
  LLM_lmActivity = state;
  if (state >= 9) return PFAL_DBG_Fault(kFile, 632);
  entry_action(state, link);
}

// The end of an inquiry: the response count and the result list reset, timer 22
// stopped, Inquiry Complete (status 0) when asked.
void inquiry_end(bool send_complete) {
  if (LLM_hciSettings.inquiries_in_flight) --LLM_hciSettings.inquiries_in_flight;
  g_inquiry.count = 0;
  LLM_hciSettings.inquiry_responses = 0;
  LLM_inqRespListReset(&LLM_inquiryResponses);
  LLM_timerStop(LLM_TK_ACTIVITY_SLOTS, LLM_LINK_COUNT);
  if (send_complete) LLM_HCI_sendInquiryComplete(0);
}

// A host command that names the remembered incoming link by its address.
LLM_LinkRecord* remembered_by_addr(const uint8_t* addr) {
  if (!g_link || !g_link->lm || std::memcmp(g_link->peer_addr, addr, 6) != 0) return nullptr;
  return g_link;
}

void stop_accept_timer(LLM_LinkRecord* link) {
  g_accept_timer = false;
  LLM_timerStop(LLM_TK_HOST_RESPONSE, link->link_index);
}

// The host's answer (or its time-out) to an incoming connection: Connection
// Complete with the reason of a refusal, the controller idle again.
void refuse_incoming(LLM_LinkRecord* link, uint8_t reason) {
  LLM_LmProcState& s = link->lm->proc;
  (void)LLM_cmEvent(link->lm, CMeHOST_REJECT, reason);
  if (s.cm_bits & CM_PB_HOST_AWAITS_COMPLETE) {
    s.cm_bits = static_cast<uint16_t>(s.cm_bits & ~CM_PB_HOST_AWAITS_COMPLETE);
    LLM_HCI_sendConnectionComplete(reason ? reason : 0x1F, link, 0, 1);
  }
  s.cm_bits |= CM_PB_NO_DISCONNECT_REPORT;  // the host has its answer
  set_activity(kIdle, nullptr);
}

// The security procedures run the master link key with the key flag; the
// controller is idle again.
void master_key_continue() {
  g_master_key.outstanding = 0;
  LLM_secMasterLinkKey(g_master_key.key_flag);
  set_activity(kIdle, nullptr);
}

uint8_t master_key_start(const uint8_t* job) {
  if (!job) return 0x0C;
  LLM_lmMasterKeyStart(job);
  return 0;
}

uint8_t state_event(uint8_t event, LLM_LinkRecord* link, void* param) {
  const uint8_t state = LLM_lmActivity;
  if (event == LLM_LM_EV_RELEASE) {
    auto* job = static_cast<LLM_LmReleaseJob*>(param);
    const uint16_t index = job ? job->link_index : LLM_LINK_COUNT;
    const bool remembered = g_link && g_link->link_index == index;
    if (state == kPaging || state == kPageCancel || state == kPaged || state == kAwaitHost) {
      if (job && index < LLM_LINK_COUNT && LLM_linkTable[index].record) {
        LLM_lmLinkFailed(index, job->reason, job->send_complete);
        return 0;
      }
    }
    if (job) LLM_lmReleaseLink(job->link_index, job->reason, job->send_complete);
    if (remembered && state != kIdle) set_activity(kIdle, nullptr);
    return 0;
  }
  if (event == 1 && state != kInquiry) {  // Inquiry Cancel before the inquiry runs
    for (uint8_t* b = BT_Queues[BT_Q_LLM_JOBS].head; b; b = BT_BufHeader(b)->next)
      if (b[0] == LLM_LMJOB_INQUIRY || b[0] == LLM_LMJOB_PERIODIC_INQUIRY) b[0] = LLM_LMJOB_CANCELLED;
    LLM_hciSettings.inquiries_in_flight = 0;
    if (!g_periodic.active) coex_inquiry(false);
    LLM_withdrawJob(&LLM_inquiryRec.job);
    inquiry_end(false);
    return 0;
  }
  switch (state) {
    case kIdle:
      switch (event) {
        case LLM_LMJOB_INQUIRY:
        case LLM_LMJOB_PERIODIC_INQUIRY:
          if (!LLM_hciSettings.inquiries_in_flight) {
            inquiry_end(true);
            set_activity(kIdle, nullptr);
            return 0;
          }
          if (event == LLM_LMJOB_PERIODIC_INQUIRY) {
            // A cycle of the periodic inquiry asks what the mode was set up with.
            std::memcpy(LLM_inquiryRec.lap, g_periodic.lap, 3);
            g_inquiry.length = g_periodic.length;
            g_inquiry.limit = g_periodic.limit;
            g_inquiry.count = 0;
            ++g_periodic.cycles;
          }
          LLM_inquiryRec.length = g_inquiry.length;
          LLM_startInquiryJob();
          LLM_timerStart(LLM_TK_ACTIVITY_SLOTS, LLM_LINK_COUNT, (g_inquiry.length + 1u) * 2048u,
                         LLM_TIMER_SLOTS_UNIT, nullptr);
          set_activity(kInquiry, nullptr);
          return 0;
        case LLM_LMJOB_PAGE:
          if (!link || !link->lm) return 0x0C;
          set_activity(kPaging, link);
          return 0;
        case LLM_LMJOB_INCOMING:
          if (link && link->lm) set_activity(kAwaitHost, link);
          else set_activity(kIdle, nullptr);
          return 0;
        case LLM_LM_EV_CONNECTED: set_activity(kIdle, nullptr); return 0;
        case LLM_LMJOB_MASTER_KEY: return master_key_start(g_job);
        case LLM_LMJOB_HOST_SWITCH:
        case LLM_LMJOB_PEER_SWITCH: {
          if (!link || !link->lm || !g_job) return 0x0C;
          if (event == LLM_LMJOB_HOST_SWITCH && (g_job[9] ? 1 : 0) == (LLM_lmpIsSlave(link) ? 1 : 0)) {
            set_activity(kIdle, nullptr);
            return 0;
          }
          uint8_t* job = g_job;
          g_job = nullptr;
          job[0] = event == LLM_LMJOB_HOST_SWITCH ? LMP_PROCeO_ROLE_SWITCH : LMP_PROCeLMP_SWITCH_REQ;
          if (event == LLM_LMJOB_PEER_SWITCH) job[1] = 5;  // the PDU's length: opcode and instant
          LLM_secDefer(link->lm, job[0], job);
          LLM_lmActivity = kPeerSwitch;
          g_link = link;
          return 0;
        }
        default: return 0x0C;
      }
    case kPaging:
      if (event == 13 && link == g_link) {
        LLM_timerStop(LLM_TK_PAGE_GUARD, link->link_index);
        const auto* m = static_cast<const SLC_Notification*>(param);
        if (m && m->value == 1) {
          LLM_indexSetAdvance(&LLM_linkIndexes, link->link_index);
          set_activity(kPaged, link);
          (void)LLM_cmEvent(link->lm, CMeLINK_UP_LOCAL, 0);
          return 0;
        }
        LLM_lmLinkFailed(link->link_index, 0x04, 1);
        return 4;
      }
      if ((event == 3 || event == 23 || event == 25) && link == g_link) {
        g_cancel_reason = event == 3 ? 0x02 : event == 23 ? 0x0D : 0x04;
        if (event == 25) link->lm->proc.disconnect_reason = 0x04;
        set_activity(kPageCancel, link);
        // A page withdrawn before the baseband ran it has stopped at once.
        if (!LLM_pageRec.job) return state_event(14, link, nullptr);
        return 0;
      }
      return 0x0C;
    case kPageCancel:
      if (event == 14 && g_link) {
        LLM_lmLinkFailed(g_link->link_index, g_cancel_reason, 1);
        return 0;
      }
      return 0x0C;
    case kInquiry:
      switch (event) {
        case 11: {  // an inquiry response: {11, result type, the Inquiry Result's parameters}
          uint8_t* item = static_cast<uint8_t*>(param);
          if (!item) return 0x0C;
          const uint8_t* addr = item + 3;
          const uint8_t* cls = item + (LLM_hciSettings.inquiry_mode == 0 ? 12 : 11);
          if (!LLM_filterCheck(1, cls, addr) || !LLM_lmInquiryNew(addr, item[1])) return 1;  // dropped: freed
          ++g_inquiry.count;
          if (g_inquiry.limit && g_inquiry.count >= g_inquiry.limit) LLM_withdrawJob(&LLM_inquiryRec.job);
          LLM_HCI_sendInquiryResult(item, LLM_hciSettings.inquiry_mode, item[1] == 2);
          if (g_inquiry.limit && g_inquiry.count >= g_inquiry.limit) {
            inquiry_end(true);
            set_activity(kIdle, nullptr);
          }
          return 0;  // the event took the buffer
        }
        case 1:  // Inquiry Cancel: no Inquiry Complete
          inquiry_end(false);
          set_activity(kIdle, nullptr);
          return 0;
        case 12:
        case 24:  // the inquiry length has elapsed
          inquiry_end(true);
          set_activity(kIdle, nullptr);
          return 0;
        default: return 0x0C;
      }
    case kMasterKey:
      if (event == LLM_LM_EV_KEY_SIZE_MASK || event == LLM_LM_EV_KEY_SIZE_MASK_REFUSED) {
        if (g_master_key.outstanding) --g_master_key.outstanding;
        if (g_master_key.outstanding) return 0;
        LLM_timerStop(LLM_TK_ACTIVITY, LLM_LINK_COUNT);
        master_key_continue();
        return 0;
      }
      if (event == LLM_LM_EV_MASTER_KEY_TIMEOUT) {
        master_key_continue();
        return 0;
      }
      return 0x0C;
    case kPeerSwitch:
      if (event == LLM_LM_EV_SWITCH_DONE) set_activity(kIdle, nullptr);
      return event == LLM_LM_EV_SWITCH_DONE ? 0 : 0x0C;
    case kPaged:
      if (event == LLM_LM_EV_CONNECTED) return set_activity(kIdle, nullptr), 0;
      if (event == LLM_LMJOB_PEER_SWITCH) return 0;
      return 0x0C;
    case kAwaitHost: {
      if (event == LLM_LM_EV_CONNECTED) return set_activity(kIdle, nullptr), 0;
      if (event == 10 && link == g_link) {  // the connection accept timeout
        g_accept_timer = false;
        refuse_incoming(link, 0x10);
        return 0;
      }
      if (event != 4 && event != 5) return event == LLM_LMJOB_HOST_SWITCH ? 0 : 0x0C;
      // HCI Accept (4) or Reject (5) Connection Request: only for the remembered link.
      const uint8_t* p = static_cast<const uint8_t*>(param);
      LLM_LinkRecord* target = p ? remembered_by_addr(p) : nullptr;
      if (!target) return 0x02;
      stop_accept_timer(target);
      if (event == 4) {
        if (p[6] == 0) target->lm->proc.setup_flags |= CM_SF_ROLE_SWITCH_ALLOWED;
        return LLM_cmEvent(target->lm, CMeHOST_ACCEPT, 0) ? 0x0C : 0;
      }
      const uint8_t reason = p[6];
      refuse_incoming(target, reason);
      return 0;
    }
    default: return 0x0C;
  }
}
}  // namespace

uint8_t LLM_lmEvent(uint8_t event, LLM_LinkRecord* link, void* param) { return state_event(event, link, param); }

bool LLM_lmAcceptTimerArmed(void) { return g_accept_timer; }

void LLM_lmPageGuardExpired(LLM_LinkRecord* link) {
  if (!link) return;
  // The link's queued page is cancelled and the link fails with Page Timeout.
  for (uint8_t* b = BT_Queues[BT_Q_LLM_JOBS].head; b; b = BT_BufHeader(b)->next) {
    if (b[0] == LLM_LMJOB_PAGE && b[1] == link->link_index) {
      b[0] = LLM_LMJOB_CANCELLED;
      LLM_lmLinkFailed(link->link_index, 0x04, 1);
      return;
    }
  }
  // A page that runs ends as the page's end (reason 0x0D); the connection is aborted.
  if (state_event(23, link, nullptr) == 0) return;
  if (link->lm && (link->lm->proc.cm_state & 0x20)) LLM_disconnectUnlessIdle(link, 0x08);
}

bool LLM_activityHandOver(uint8_t* item) { return state_event(11, nullptr, item) != 0; }

void LLM_lmMasterKeyStart(const uint8_t* job) {
  g_master_key = {0, job[3]};
  if (job[3] == 1) {
    const uint8_t excepted = job[1];
    for (const LLM_LinkTableEntry& e : LLM_linkTable) {
      LLM_LinkRecord* link = e.record;
      if (!link || e.kind != LLM_LINK_ACL || !link->lm || link->link_index == excepted) continue;
      LLM_LmRecord* conn = link->lm;
      const LLM_LmProcState& s = conn->proc;
      // Connected links of the own piconet whose key-size mask is not yet known,
      // not on a temporary key, where both sides support broadcast encryption.
      if (link->piconet != SYS_DB_piconets[SYS_DB_PICONETS - 1] || !(s.cm_state & 0x40)) continue;
      if (s.key_type == 1 || (s.link_flags & 0x04)) continue;
      if (!(s.remote_features[2] & 0x80) || !(LLM_getLocalFeatures()[2] & 0x80)) continue;
      LLM_lmpSend(conn, LLM_lmpInitiatorTid(link), LMP_KEY_SIZE_MASK_REQ);
      ++g_master_key.outstanding;
    }
  }
  if (!g_master_key.outstanding) return master_key_continue();
  LLM_timerStart(LLM_TK_ACTIVITY, LLM_LINK_COUNT, 15000, LLM_TIMER_MS, nullptr);
  LLM_lmActivity = kMasterKey;
}

bool LLM_lmPeriodicInquiryActive(void) { return g_periodic.active; }

void LLM_periodicInquiryRearm(void) {
  if (!g_periodic.active) return;
  uint8_t r[2];
  LLM_SP_generateRandom(r, sizeof r);
  const uint32_t span = static_cast<uint32_t>(g_periodic.max_period - g_periodic.min_period) + 1u;
  const uint32_t period = g_periodic.min_period + (static_cast<uint32_t>(r[0] | r[1] << 8) % span);
  bt_core_timer_start(kTimerPeriodicInquiry, period * 2048u, BT_TIMER_UNIT_SLOTS);
}

void LLM_periodicInquirySuspend(void) {
  if (g_periodic.active) bt_core_timer_stop(kTimerPeriodicInquiry);
}

// After every link left hold the next cycle comes at a random point of the
// period window w = max - min (1.28 s units), the random value halved until it
// fits: a wide window spreads whole periods, a narrow one milliseconds.
void LLM_periodicInquiryResume(void) {
  if (!g_periodic.active) return;
  uint8_t b[2];
  LLM_SP_generateRandom(b, sizeof b);
  uint32_t r = static_cast<uint32_t>(b[0] | b[1] << 8);
  const uint32_t w = static_cast<uint32_t>(g_periodic.max_period - g_periodic.min_period);
  uint32_t ms;
  if (w >= 51) {
    while (r >= w) r >>= 1;
    ms = 1280u * (g_periodic.min_period + r);
  } else {
    while (r >= 1280u * w && r) r >>= 1;
    ms = 1280u * g_periodic.min_period + r;
  }
  bt_core_timer_start(kTimerPeriodicInquiry, ms, BT_TIMER_UNIT_MS);
}

bool LLM_lmInquiryNew(const uint8_t* bd_addr, uint8_t result_type) {
  LLM_InquiryResponseList* list = &LLM_inquiryResponses;
  const uint8_t at = LLM_inqRespListFind(list, bd_addr);
  if (at == 0xFF) {
    (void)LLM_inqRespListAdd(list, bd_addr, result_type);
    return true;
  }
  const uint8_t stored = LLM_inqRespListGetType(list, at);
  if (result_type == 1 && (stored == 0 || stored == 2)) {
    LLM_inqRespListSetType(list, at, 1);
    return true;
  }
  return false;
}

void LLM_activityNextJob(void) {
  if (LLM_lmActivity != kIdle || g_job) return;
  uint8_t* job = BT_BufQueueGet(&BT_Queues[BT_Q_LLM_JOBS]);
  if (!job) return;
  g_job = job;
  const uint8_t code = job[0];
  LLM_LinkRecord* link = job[1] < LLM_LINK_COUNT ? link_at(job[1]) : nullptr;
  uint8_t status = 0;
  switch (code) {
    case LLM_LMJOB_INQUIRY:
      // {code, -, -, LAP (3 bytes), inquiry length, number of responses}
      std::memcpy(LLM_inquiryRec.lap, job + 3, 3);
      g_inquiry.length = job[6];
      g_inquiry.limit = job[7];
      g_inquiry.count = 0;
      status = state_event(code, nullptr, job);
      break;
    case LLM_LMJOB_PAGE:
    case LLM_LMJOB_INCOMING:
    case LLM_LMJOB_PERIODIC_INQUIRY:
    case LLM_LMJOB_MASTER_KEY:
    case LLM_LMJOB_HOST_SWITCH:
    case LLM_LMJOB_PEER_SWITCH: status = state_event(code, link, job); break;
    default: status = 0x0C; break;  // cancelled, or not a job of the controller
  }
  if (status && g_job == job && LLM_lmActivity == kIdle) {
    BT_BufFree(job);
    g_job = nullptr;
    if (BT_Queues[BT_Q_LLM_JOBS].count) bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  }
}

void LLM_lmLinkFailed(uint16_t index, uint8_t reason, uint8_t send) {
  LLM_LinkRecord* link = index < LLM_LINK_COUNT ? link_at(static_cast<uint8_t>(index)) : nullptr;
  if (link && link->lm && (link->lm->proc.cm_bits & CM_PB_HOST_AWAITS_COMPLETE)) {
    LLM_LmProcState& s = link->lm->proc;
    s.cm_bits = static_cast<uint16_t>(s.cm_bits & ~CM_PB_HOST_AWAITS_COMPLETE);
    if (s.host_requests & LLM_REQ_NAME) LLM_HCI_completeRemoteName(link->lm, reason);
    else LLM_HCI_sendConnectionComplete(reason, link, 0, 1);
    send = 0;  // the host has its answer
  }
  const bool remembered = link && link == g_link;
  LLM_lmReleaseLink(index, reason, send);
  if (remembered) set_activity(kIdle, nullptr);
}

void LLM_lmReleaseLink(uint16_t index, uint8_t reason, uint8_t send) {
  if (index < LLM_LINK_COUNT && LLM_linkTable[index].record) {
    LLM_LinkTableEntry entry = LLM_linkTable[index];
    LLM_LinkRecord* link = entry.record;
    if (entry.kind == LLM_LINK_ACL) {
      // Its synchronous links go first, each with its Disconnection Complete.
      LLM_syncParentReleased(link, reason);
      LLM_LmRecord* conn = link->lm;
      if (conn && (conn->proc.setup_flags & CM_SF_COEX_ESTABLISHING)) {
        CxM_MSG_BT2CP_ConnEstEnd();
        conn->proc.setup_flags = static_cast<uint16_t>(conn->proc.setup_flags & ~CM_SF_COEX_ESTABLISHING);
      }
      BT_BufLock();
      LLM_linkTable[index] = {};
      link->state = 0;
      SYS_DB_CollectAclLinks();
      BT_BufUnlock();
      if (conn && (conn->proc.link_flags & LLM_LINK_FLAG_HOST_DISCONNECT)) reason = 0x16;
      if (conn) {
        LLM_LmProcState& s = conn->proc;
        s.auto_rate_answered = 0;
        // Every host request still open on the link is answered with the reason.
        LLM_HCI_completeRemoteFeatures(conn, reason);
        LLM_HCI_completeRemoteVersion(conn, reason);
        LLM_HCI_completeClockOffset(conn, reason);
        if (s.host_requests & LLM_REQ_NAME) LLM_HCI_completeRemoteName(conn, reason);
        if (s.host_requests & LLM_REQ_ENCRYPTION) LLM_HCI_completeEncryptionChange(conn, reason, 0);
        LLM_secEndHostRequests(conn, reason);
        if (s.host_requests & LLM_REQ_QOS) LLM_HCI_completeQos(conn, reason);
        LLM_timerStopLinkTimers(link);
      }
      // The baseband's ANT mode is reset with its context.
      if (ant_mode_active()) SLC_ANT_Reset();
      // A test on the link ends with it.
      LLM_testLinkReleased(link);
      // Master side: the LT_ADDR's connection entry and flow word are cleared and
      // the LT_ADDR goes back.
      SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
      if (link->piconet == own && link->lt_addr >= 1 && link->lt_addr <= 7) {
        if (own->lt_slots[link->lt_addr] == conn) {
          own->lt_slots[link->lt_addr] = nullptr;
          own->lt_words[link->lt_addr] = 0;
        }
        LLM_ltAddrRelease(link->lt_addr);
      }
      // A role switch that held this link lets go of the other piconet it took.
      if (LLM_roleSwitchRec.link == link) {
        if (LLM_roleSwitchRec.piconet && LLM_roleSwitchRec.piconet != link->piconet)
          release_piconet(LLM_roleSwitchRec.piconet);
        LLM_roleSwitchRec = {};
      }
      // A slave piconet's slot is released; the advertising sets' shared slave
      // piconet is made again when their links need one.
      const bool freed_piconet = link->piconet && link->piconet != own;
      if (freed_piconet) release_piconet(link->piconet);
      link->piconet = nullptr;
      if (conn) {
        for (BT_BufQueue& q : conn->queues) BT_BufQueueFlush(&q);
        LLM_secReset(conn);
        LLM_connDbReleaseLmRecord(conn);
        link->lm = nullptr;
      }
      if (freed_piconet) (void)LLM_leSharedPiconetRestore();
      BT_BufQueueFlush(&link->tx_queue);
      BT_BufQueueFlush(&link->host_queue);
      // Packets the baseband took and never reported as completed are reported now.
      LLM_completedPacketsToReport += link->tx_uncompleted;
      link->tx_uncompleted = 0;
      if (send) LLM_HCI_sendDisconnectionComplete(0, index, reason);
      CxM_MSG_BT2CP_Disconnect(index);
      (void)PFAL_COEX_KTA_AclGone(link);
      LLM_indexSetRelease(&LLM_linkIndexes, static_cast<uint8_t>(index));
      if (g_link == link) g_link = nullptr;
      LLM_connDbFreeLink(link);
    } else if (entry.kind == LLM_LINK_LE) {
      LLM_LE_releaseLink(index, reason, send);
    } else if (entry.kind == LLM_LINK_SYNC0 || entry.kind == LLM_LINK_SYNC) {
      BT_BufLock();
      LLM_linkTable[index] = {};
      BT_BufUnlock();
      LLM_scoFreeLink(link);
    }
  }
  SYS_DB_CollectAclLinks();
  LLM_cmScanUpdate();
  LLM_updateActivityMask();
  bt_llm_TriggerEvent(20);
}

// --- HCI commands ------------------------------------------------------------------------------

namespace {
// A job buffer of the LMP PDU pool: the command's buffer goes back to the host
// interface at once, so that a page or inquiry that waits holds no command credit.
uint8_t* job_buffer() {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (b) std::memset(b, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  return b;
}
void queue_job(uint8_t* job) {
  BT_BufQueuePut(job, &BT_Queues[BT_Q_LLM_JOBS]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

// The periodic inquiry's mode ends: periods cleared, timer 45 stopped, a cycle
// that runs or waits cancelled (event 1).
void periodic_end() {
  g_periodic = {};
  LLM_hciSettings.periodic_inquiry = 0;
  bt_core_timer_stop(kTimerPeriodicInquiry);
  (void)LLM_lmEvent(1, nullptr, nullptr);
  coex_inquiry(false);
}

// The page of a link created for the host: job {code, link index, clock offset}
// and the page guard of twice the page timeout.
void queue_page(LLM_LinkRecord* link, uint8_t* job, const uint8_t* clock_offset) {
  job[0] = LLM_LMJOB_PAGE;
  job[1] = link->link_index;
  job[2] = clock_offset[0];
  job[3] = clock_offset[1];
  BT_BufQueuePut(job, &BT_Queues[BT_Q_LLM_JOBS]);
  // A host that never wrote the page timeout gets the default of 0x2000 slots.
  const uint32_t page_timeout = LLM_hciSettings.page_timeout ? LLM_hciSettings.page_timeout : 0x2000;
  LLM_timerStart(LLM_TK_PAGE_GUARD, link->link_index, 2u * page_timeout, LLM_TIMER_SLOTS_UNIT, nullptr);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

// The name request's reserved event buffer becomes the connection's name store.
void reserve_name(LLM_LmRecord* conn, uint8_t* event) {
  LLM_LmProcState& s = conn->proc;
  std::memset(event, 0, BT_StaticPools[BT_POOL_HCI_EVT_LARGE].payload_size);
  s.name_event = event;
  s.name_buffer = event + 9;
  s.name_gathered = 0;
  s.name_length = 0;
  s.name_pending = 1;
  s.host_requests |= LLM_REQ_NAME;
}

// HCI Remote Name Request {BD_ADDR, page scan repetition mode, -, clock offset}:
// LMP_name_req on a connected link, else a connection made for the name.
void remote_name_request(uint16_t opcode, const uint8_t* p) {
  if (!LLM_HCI_EventEnabled(0x07)) return LLM_HCI_SendCommandStatus(0x0C, opcode);
  LLM_LinkRecord* link = LLM_connDbFindByAddr(p, nullptr);
  // One name request per link: a second would lose the first one's buffer.
  if (link && (!link->lm || !(link->lm->proc.cm_state & 0x40) || link->lm->proc.name_pending))
    return LLM_HCI_SendCommandStatus(0x0C, opcode);
  // The name's event buffer is one of the large event buffers; one always stays
  // for the large events themselves, so that every command still gets its answer.
  BT_BufPool& large = BT_StaticPools[BT_POOL_HCI_EVT_LARGE];
  uint8_t* event = large.free_count >= 2 ? BT_BufGet(&large) : nullptr;
  if (!event) return LLM_HCI_SendCommandStatus(0x07, opcode);
  if (link) {
    LLM_HCI_SendCommandStatus(0, opcode);
    reserve_name(link->lm, event);
    LLM_lmpSendByte(link->lm, LLM_lmpInitiatorTid(link), LMP_NAME_REQ, 0);
    return;
  }
  uint8_t* job = job_buffer();
  LLM_LinkRecord* created = nullptr;
  const uint8_t status = job ? LLM_cmCreateConnection(p, kNamePacketTypes, p[6], 0, &created) : 0x07;
  LLM_HCI_SendCommandStatus(status, opcode);
  if (status || !created) {
    if (job) BT_BufFree(job);
    BT_BufFree(event);
    return;
  }
  reserve_name(created->lm, event);
  queue_page(created, job, p + 8);
}

// HCI Remote Name Request Cancel: a name connection still paging or queued ends
// as a cancelled page (Remote Name Request Complete 0x02); a name request on a
// connected link, or a name connection being set up, is answered with 0x02.
void remote_name_cancel(uint16_t opcode, const uint8_t* p) {
  auto naming = [](const LLM_LinkRecord* l) {
    return l && l->lm && l->lm->proc.name_pending && (l->lm->proc.host_requests & LLM_REQ_NAME);
  };
  if (LLM_lmActivity == kPaging && naming(g_link) && std::memcmp(g_link->peer_addr, p, 6) == 0) {
    LLM_HCI_SendCommandCompleteAddr(7, opcode, 0, p);
    (void)state_event(3, g_link, nullptr);
    return;
  }
  for (uint8_t* b = BT_Queues[BT_Q_LLM_JOBS].head; b; b = BT_BufHeader(b)->next) {
    LLM_LinkRecord* l = b[0] == LLM_LMJOB_PAGE && b[1] < LLM_LINK_COUNT ? link_at(b[1]) : nullptr;
    if (naming(l) && std::memcmp(l->peer_addr, p, 6) == 0) {
      b[0] = LLM_LMJOB_CANCELLED;
      LLM_HCI_SendCommandCompleteAddr(7, opcode, 0, p);
      LLM_lmLinkFailed(l->link_index, 0x02, 1);
      return;
    }
  }
  LLM_LinkRecord* link = LLM_connDbFindByAddr(p, nullptr);
  if (!naming(link)) return LLM_HCI_SendCommandCompleteAddr(7, opcode, 0x02, p);
  LLM_HCI_SendCommandCompleteAddr(7, opcode, 0, p);
  LLM_LmRecord* conn = link->lm;
  if (conn->proc.cm_state == CMs_SETUP_REQUESTING) {
    // The connection made for the name goes; the name request ends with 0x02.
    LLM_cmSetState(conn, CMs_DISCONNECTING, 0x13);
    conn->proc.disconnect_reason = 0x02;
    return;
  }
  conn->proc.name_pending = 0;
  LLM_HCI_completeRemoteName(conn, 0x02);
}
}  // namespace

bool LLM_lmHciCommand(uint16_t opcode, uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  switch (opcode) {
    case 0x0401: {  // Inquiry: the LAP from byte 3, the length and the response limit
      const uint8_t length = p[3], limit = p[4];
      uint8_t status = length < 1 || length > 0x30 ? 0x12 : g_periodic.active ? 0x0C : 0;
      uint8_t* job = status ? nullptr : job_buffer();
      if (!status && !job) status = 0x07;
      LLM_HCI_SendCommandStatus(status, opcode);
      if (status) return false;
      ++LLM_hciSettings.inquiries_in_flight;
      job[0] = LLM_LMJOB_INQUIRY;
      job[1] = LLM_LINK_COUNT;
      std::memcpy(job + 3, p, 3);
      job[6] = length;
      job[7] = limit;
      if (LLM_cfgByte(95, 1) & 0x08) {
        // Host-timed inquiry: the parameters are kept as a periodic cycle's and the
        // inquiry runs as the cycle the period timer would start.
        std::memcpy(g_periodic.lap, p, 3);
        g_periodic.length = length;
        g_periodic.limit = limit;
        job[0] = LLM_LMJOB_PERIODIC_INQUIRY;
      }
      queue_job(job);
      return false;
    }
    case 0x0402:  // Inquiry Cancel: a periodic inquiry's mode ends with it
      if (!g_periodic.active) {
        LLM_HCI_SendCommandComplete(LLM_lmEvent(1, nullptr, nullptr), opcode);
        return false;
      }
      periodic_end();
      LLM_HCI_SendCommandComplete(0, opcode);
      return false;
    case 0x0403: {  // Periodic Inquiry Mode: max, min period, LAP, length, responses
      const uint16_t max = u16_at(p), min = u16_at(p + 2);
      const uint8_t length = p[7];
      const bool valid = length > 0 && max > min && min > length;
      LLM_HCI_SendCommandComplete(valid ? 0 : 0x12, opcode);
      if (!valid) return false;
      g_periodic = {true, max, min, {p[4], p[5], p[6]}, length, p[8], 0};
      LLM_hciSettings.periodic_inquiry = 1;
      // The first cycle starts at once, the next when timer 45 expires.
      LLM_timer45();
      return false;
    }
    case 0x0404: {  // Exit Periodic Inquiry Mode
      const bool active = g_periodic.active;
      if (active) periodic_end();
      LLM_HCI_SendCommandComplete(active ? 0 : 0x0C, opcode);
      return false;
    }
    case 0x0419: return remote_name_request(opcode, p), false;
    case 0x041A: return remote_name_cancel(opcode, p), false;
    case 0x0405: {  // Create Connection
      LLM_LinkRecord* existing = LLM_connDbFindByAddr(p, nullptr);
      if (existing) {
        LLM_HCI_SendCommandStatus(existing->lm ? 0 : 0x0C, opcode);
        if (uint8_t* ev = LLM_HCI_AllocEvent(11)) {
          const uint8_t head[] = {0x03, 11, 0x0B, 0, 0};
          std::memcpy(ev, head, sizeof head);
          std::memcpy(ev + 5, p, 6);
          ev[11] = 1;
          ev[12] = 0;
          LLM_HCI_SendEvent(ev);
        }
        return false;
      }
      const uint16_t types = static_cast<uint16_t>(u16_at(p + 6) ^ 0x3306);
      LLM_LinkRecord* link = nullptr;
      uint8_t* job = job_buffer();
      const uint8_t status = job ? LLM_cmCreateConnection(p, types, p[8], p[12], &link) : 0x07;
      LLM_HCI_SendCommandStatus(status, opcode);
      if (status || !link) {
        if (job) BT_BufFree(job);
        return false;
      }
      queue_page(link, job, p + 10);
      return false;
    }
    case 0x0408: {  // Create Connection Cancel
      uint8_t status = 0x02;
      if (LLM_lmActivity == kPaging && g_link && std::memcmp(g_link->peer_addr, p, 6) == 0) {
        LLM_HCI_SendCommandCompleteAddr(7, opcode, 0, p);
        (void)state_event(3, g_link, nullptr);
        return false;
      }
      // A page still queued: the job is cancelled and its link fails at once.
      for (uint8_t* b = BT_Queues[BT_Q_LLM_JOBS].head; b; b = BT_BufHeader(b)->next) {
        LLM_LinkRecord* l = b[0] == LLM_LMJOB_PAGE && b[1] < LLM_LINK_COUNT ? link_at(b[1]) : nullptr;
        if (l && std::memcmp(l->peer_addr, p, 6) == 0) {
          b[0] = LLM_LMJOB_CANCELLED;
          LLM_HCI_SendCommandCompleteAddr(7, opcode, 0, p);
          LLM_lmLinkFailed(l->link_index, 0x02, 1);
          return false;
        }
      }
      if (LLM_connDbFindByAddr(p, nullptr)) status = 0x0B;
      LLM_HCI_SendCommandCompleteAddr(7, opcode, status, p);
      return false;
    }
    case 0x0406: {  // Disconnect
      LLM_LinkRecord* link = nullptr;
      uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link);
      const uint8_t reason = p[2];
      const bool valid = reason == 0x05 || (reason >= 0x13 && reason <= 0x15) || reason == 0x1A || reason == 0x29;
      if (!status && !valid) status = 0x12;
      if (!status && (!link || !link->lm)) status = 0x0C;
      if (!status && (link->lm->proc.cm_state & 0x40) == 0 && !(link->lm->proc.cm_state & 0x20)) status = 0x0C;
      LLM_HCI_SendCommandStatus(status, opcode);
      if (status) return false;
      link->lm->proc.link_flags |= LLM_LINK_FLAG_HOST_DISCONNECT;
      if (link->lm->proc.cm_state & 0x20) LLM_cmSetState(link->lm, CMs_DISCONNECTING, reason);
      else (void)LLM_cmEvent(link->lm, CMeDISCONNECT, reason);
      return false;
    }
    case 0x0409:
    case 0x040A: {  // Accept and Reject Connection Request
      if (opcode == 0x040A && (p[6] < 0x0D || p[6] > 0x0F)) {
        LLM_HCI_SendCommandStatus(0x12, opcode);
        return false;
      }
      const uint8_t answer[7] = {p[0], p[1], p[2], p[3], p[4], p[5], p[6]};
      if (LLM_lmActivity != kAwaitHost) {
        LLM_HCI_SendCommandStatus(LLM_connDbFindByAddr(p, nullptr) ? 0x0C : 0x02, opcode);
        return false;
      }
      // The Command Status goes first; the set-up's answers follow it.
      LLM_LinkRecord* target = remembered_by_addr(p);
      LLM_HCI_SendCommandStatus(target ? 0 : 0x02, opcode);
      if (target) (void)state_event(opcode == 0x0409 ? 4 : 5, target, const_cast<uint8_t*>(answer));
      return false;
    }
    case 0x080B: {  // Switch Role
      LLM_LinkRecord* link = LLM_connDbFindByAddr(p, nullptr);
      uint8_t status = !link || !link->lm ? 0x02 : (link->lm->proc.cm_state & 0x40) ? 0 : 0x0C;
      if (!status && p[6] > 1) status = 0x12;
      uint8_t* job = status ? nullptr : job_buffer();
      if (!status && !job) status = 0x07;
      LLM_HCI_SendCommandStatus(status, opcode);
      if (status) return false;
      job[0] = LLM_LMJOB_HOST_SWITCH;
      job[1] = link->link_index;
      job[9] = p[6];  // the wanted role
      queue_job(job);
      return false;
    }
    default: return false;
  }
}

void LLM_lmReset(void) {
  if (g_job) BT_BufFree(g_job);
  g_job = nullptr;
  g_link = nullptr;
  g_accept_timer = false;
  g_inquiry = {};
  g_periodic = {};
  g_coex_inquiry = false;
  g_master_key = {};
  LLM_secClearPiconetKeys();  // no master key outlives a reset
  LLM_lmActivity = kIdle;
}
