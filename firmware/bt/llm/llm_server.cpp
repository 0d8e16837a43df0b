// The LLM task: start, pre-reset, drain and reset of the link manager, the handlers
// of the LLM workloop's events, the dispatcher of the link controller's messages,
// the credit return after a command batch and the sleep evaluation.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_timer.h"
#include "llm_cxm.h"
#include "ant.h"
#include "llm_sniff.h"
#include "llm_sync.h"
#include "llm_csb.h"
#include "llm_activity.h"
#include "llm_conndb.h"
#include "llm_filter.h"
#include "llm_hci_cmd.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "sys_le_adv.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_power.h"
#include "llm_sec.h"
#include "llm_scan_jobs.h"
#include "llm_timer.h"
#include "bt_l2cap_track.h"
#include "pfal_coex.h"
#include "pfal_crypto_wake.h"
#include "slc_afh.h"
#include "slc_dispatcher.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_wake.h"
#include "llm_afh.h"
#include "llm_connmngr.h"
#include "llm_packet_types.h"

LLM_ServerStats LLM_serverStats;

namespace {

void note(char c) {
  size_t n = std::strlen(LLM_serverStats.order);
  if (n + 1 < sizeof LLM_serverStats.order) LLM_serverStats.order[n] = c;
}

bool llm_logging() { return BT_DBG_LogMask() & BT_DBG_MASK_PACKETS; }

void send_credit_return() {
  // The host got no credit with the last reply; a free command buffer gives it back.
  if (LLM_HCI_lastCredit == 0 && LLM_HCI_GetNumCmdPackets() != 0) LLM_HCI_SendCommandComplete(0, 0x0000);
}

// Event 4: the command batch, the per-connection round, the synchronous requests,
// the activity controller's next job, the credit return.
void process_pending_work() {
  LLM_HCI_ProcessCommands();
  LLM_LE_replayDeferred();
  LLM_connectionRound();
  LLM_startNextSyncRequest();
  LLM_activityNextJob();
  send_credit_return();
}

// --- Link-controller messages (event 5) ----------------------------------------------------

LLM_LinkRecord* link_of(const SLC_Notification* m) { return reinterpret_cast<LLM_LinkRecord*>(m->word); }

void dispatch_lc_message(uint8_t* buf) {
  if (!buf) return PFAL_DBG_Fault("llm_server", 766);
  const SLC_Notification* m = reinterpret_cast<const SLC_Notification*>(buf);
  LLM_LinkRecord* link = link_of(m);
  switch (m->code) {
    case 0x80: LLM_route(LLM_TO_ACTIVITY, 14, link, m); break;
    case 0x81:
      LLM_route(LLM_TO_ACTIVITY, 13, link, m);
      LLM_updateActivityMask();
      PFAL_VoteClockLevel(0, 5);  // a link was just set up
      break;
    case 0x82:
      LLM_route(link ? LLM_TO_CM : LLM_TO_BROADCAST, m->code, link, m);
      if (link) PFAL_VoteClockLevel(0, 5);
      break;
    case 0x83:
    case 0x8C:
    case 0x93:
    case 0x96:
    case 0x99:
    case 0x9A:
    case 0x9B: LLM_route(LLM_TO_CM, m->code, link, m); break;
    case 0x85:
      // The removal job of a synchronous link has run (its record, the reason).
      if (const LLM_ScoRecord* r = LLM_scoRecordOf(link)) {
        LLM_syncRemoveJobRan(r->link_index, m->value);
        break;
      }
      LLM_route(LLM_TO_LM_PROCEDURES, m->code, link, m);
      break;
    case 0x9C: LLM_route(LLM_TO_LM_PROCEDURES, m->code, link, m); break;
    case 0x86: {
      // An acknowledged LMP PDU: the own LMP_detach ends the detach wait; the
      // other owners of the acknowledgement table come with their procedures.
      uint8_t* pdu = reinterpret_cast<uint8_t*>(m->word2);
      const uint8_t opcode = pdu && (pdu[1] & 0x1F) >= 1 ? pdu[2] >> 1 : 0;
      if (link && link->lm && opcode == LMP_DETACH)
        (void)LLM_lmpProcEvent(link->lm, LMP_PROCeLMS_LMP_DETACH_ACK, pdu);
      else if (link && link->lm && opcode == 12)
        (void)LLM_lmpProcEvent(link->lm, 0x81, pdu);  // the own LMP_sres was acknowledged
      else if (link && link->lm && (opcode == 31 || opcode == 32))
        link->lm->proc.power_request_pending = 0;  // the peer has the power request
      else if (link && link->lm && opcode == 55)
        (void)LLM_supervisionTimeoutProc(link, LLM_STO_EV_ACK, pdu);
      else if (link && link->lm && opcode == 3 && pdu[3] == 23)
        (void)LLM_sniffProcedure(link->lm, LMP_PROCeLMS_LMP_ACK, pdu);  // our acceptance of a sniff
      else if (link && link->lm && opcode == 3 && pdu[3] == 24)
        (void)LLM_sniffProcedure(link->lm, LMP_PROCeLMP_ACCEPT_UNSNIFF_REQ_ACK, pdu);
      else if (link && link->lm && ((opcode == 3 && pdu[3] == 43) || (opcode == 127 && pdu[3] == 1 && pdu[5] == 12)))
        (void)LLM_syncProcedure(link, LMP_PROCeLMS_LMP_ACK, pdu);  // our acceptance of a synchronous link
      else if (link && link->lm && opcode == 24)
        (void)LLM_sniffProcedure(link->lm, LMP_PROCeLMP_UNSNIFF_REQ_ACK, pdu);
      else
        LLM_route(LLM_TO_LMP_ACK, m->code, link, m);
      if (pdu) BT_BufFree(pdu);
      break;
    }
    case 0x94:
      LLM_route(LLM_TO_CM, m->code, link, m);
      if (m->word2) BT_BufFree(reinterpret_cast<uint8_t*>(m->word2));
      break;
    case 0x87: LLM_route(LLM_TO_ACTIVITY, 12, link, m); break;
    case 0x88: {
      // The baseband's role switch ended: status 0, or 0x35 (Role Switch Failed).
      uint8_t status[4] = {static_cast<uint8_t>(m->value == 1 ? 0 : 0x35)};
      if (link && link->lm) (void)LLM_lmpProcEvent(link->lm, LMP_PROCeLMS_PICONET_SWITCH_COMPLETE, status);
      break;
    }
    case 0x8F: {
      // A PDU went out: our acceptance of a sniff, or our subrating response, is
      // the sniff procedure's; the rest the security procedures'.
      uint8_t first[sizeof m->word2];
      std::memcpy(first, &m->word2, sizeof first);
      const uint8_t opcode = first[0] >> 1;
      if (link && link->lm && ((opcode == 3 && first[1] == 23) || (opcode == 127 && first[1] == 22)))
        (void)LLM_sniffProcedure(link->lm, LMP_PROCeLMS_LMP_ACK, nullptr);
      else
        LLM_route(LLM_TO_SECURITY, m->code, link, m);
      break;
    }
    case 0x92: LLM_route(LLM_TO_SECURITY, m->code, link, m); break;
    case 0x8B: LLM_route(LLM_TO_AFH, m->code, link, m); break;
    case 0x95:
      if (m->value <= 1) LLM_route(LLM_TO_CM, m->code, link, m);
      break;
    case 0x97:
    case 0x98:
      if (link) link->disconnect_reason = m->value;
      LLM_route(LLM_TO_CM, m->code, link, m);
      break;
    case 0x9D:
    case 0x9E:
    case 0x9F: LLM_route(LLM_TO_BROADCAST, m->code, link, m); break;
    default: break;
  }
  BT_BufFree(buf);
}

void drain_lc_messages() {
  while (uint8_t* msg = BT_BufQueueGet(&BT_Queues[BT_Q_LLM_FRAME])) dispatch_lc_message(msg);
}

// Event 6: one received PDU, from the first connection in list order that has one;
// BR/EDR connections before LE ones.
template <uint32_t N>
bool serve_first(LLM_LmRecord* const (&list)[N], void (*dispatch)(LLM_LmRecord*, uint8_t*)) {
  for (LLM_LmRecord* lm : list) {
    uint8_t* pdu = lm ? BT_BufQueueGet(&lm->queues[LLM_CONN_RX_QUEUE]) : nullptr;
    if (!pdu) continue;
    dispatch(lm, pdu);
    bt_llm_TriggerEvent(6);  // the next PDU at the next event
    return true;
  }
  return false;
}
void serve_one_pdu() {
  if (!serve_first(SYS_DB_linkList.acl, LLM_lmpDispatch)) serve_first(SYS_DB_linkList.le, LLM_LE_ctrlDispatch);
}

// --- Sleep evaluation (event 7) --------------------------------------------------------------

uint32_t sleep_vote() {
  if (LLM_activityMask() & 0x1FF) return 3;
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  bool page_scan_sleep = item && (item[1] & 0x04);
  if (page_scan_sleep && LLM_hciSettings.scan_enable == 2 && SYS_DB_linkList.le[0] == nullptr &&
      !bt_ant_pending)
    return 2;
  return 1;
}

void evaluate_sleep() {
  ++LLM_serverStats.sleep_evaluations;
  bt_core_timer_stop(47);
  bt_core_timer_stop(48);
  bt_core_timer_stop(53);
  BT_BufLock();
  uint32_t d = SLC_TimeToNextJob(0, nullptr);
  if (d == 0xFFFFFFFF) {
    BT_BufUnlock();
    PFAL_VoteClockLevel(0, 0);
    return;
  }
  uint32_t instant = (SYS_DB_GetPiconetClock(SLC_dispatcher.current_piconet) + d) & BT_CLOCK_MASK;
  BT_BufUnlock();
  LLM_serverStats.last_wake_instant = instant;
  // Within the wake-up margin (the lead is in half-slot ticks): no sleep now; the
  // radio comes back at once.
  if (!LLM_sleepAllowed(d, PFAL_CRYPTO_GetWakeLeadTime() / 2u)) {
    ++LLM_serverStats.sleeps_refused;
    SYS_DB_KickWakeWorkloop();
    return;
  }
  if (PFAL_CRYPTO_ScheduleWake(instant)) ++LLM_serverStats.wake_armed;
  else SYS_DB_KickWakeWorkloop();  // too close for the timer
  PFAL_VoteClockLevel(0, sleep_vote());
}

}  // namespace

bool LLM_sleepAllowed(uint32_t ticks_to_job, uint32_t margin_slots) { return margin_slots < ticks_to_job / 2; }

// The scheduler restart's AFH step: once the assessment state is initialised, the
// measurement sweep (job kind 29) starts at the current piconet's frame.
void LLM_afhRestartJob(void) {
  if (!SLC_AFH_initialised) return;
  SLC_DispatchJob* job = nullptr;
  BT_BufLock();
  if (BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count) SLC_GetDispatchBuffer(&job);
  BT_BufUnlock();
  if (!job) return;
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet ? SLC_dispatcher.current_piconet : SYS_DB_piconets[3];
  if (!p) {
    BT_BufFree(SLC_JobBuf(job));
    return;
  }
  SYS_DB_KickWakeWorkloop();
  job->kind = 29;
  job->priority = 0x3D;
  job->duration = 4;
  job->instant = SYS_DB_GetPiconetClock(p) & ~3u;
  job->context = 0;
  SLC_DispatcherPost(job, &p->jobs);
}

void LLM_serverEarlyInit(void) {
  note('E');
  LLM_aclRxPool = SYS_DB_aclPool;
  LLM_leDataPool = SYS_DB_lePool;
}

void LLM_serverStart(void) {
  // Later triggers of event 0 (after every HCI Reset) restart the scheduler only.
  static bool started;
  if (started) {
    SLC_SchedulerStart();
    LLM_afhRestartJob();
    SYS_DB_KickWakeWorkloop();
    return;
  }
  started = true;
  note('S');
  LLM_connDbCreatePools();
  LLM_inquiryResponses = {};  // set empty with no buffer; nothing is freed at start
  LLM_timerReset();
  LLM_afhClearClassification();
  LLM_serverInit();
  (void)LLM_cxmModuleInit();
  SYS_DB_KickWakeWorkloop();
}

void LLM_serverInit(void) {
  note('I');
  // The random values of the reset below (the own piconet's keys, the broadcast
  // EN_RAND) come from the generator: its noise is sampled before them.
  LLM_rngSampleChannelNoise();
  SLC_AFH_Init();
  LLM_afhClearClassification();
  SLC_AFH_ResetState();
  LLM_loopbackForget();
  SYS_DB_Reset();
  SLC_SchedulerReset();
  LLM_jobsReset();
  LLM_LE_reset();
  LLM_HCI_ClearHostSettings();
  LLM_HCI_Reset();
  // Slots armed before the reset would stay taken: the reset stopped their BT timers.
  LLM_timerReset();
  LLM_connDbResetIndexes();
  LLM_connDbCreatePiconets();
  LLM_lmReset();
  LLM_syncReset();
  LLM_broadcastReset();
  LLM_testModeReset();
  if (llm_logging()) BT_DBG_LogText(2, "LLM Reset called");
  SLC_SchedulerStart();
}

void LLM_serverPreReset(void) {
  note('P');
  SLC_SchedulerStop();
  if (llm_logging()) BT_DBG_LogText(2, "LLM Pre Reset called");
}

void LLM_serverDrainDeferredQueue(void) {
  note('D');
  // The queued link-controller messages are dropped without acting on them.
  while (uint8_t* msg = BT_BufQueueGet(&BT_Queues[BT_Q_LLM_FRAME])) BT_BufFree(msg);
}

void LLM_connectionRound(void) {
  const SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  const LLM_LmRecord* broadcast = own ? own->broadcast : nullptr;
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!conn || conn == broadcast || !conn->link) continue;
    LLM_secRunDeferred(conn);
    // A host command that waited for the subrating exchange, once no mode
    // procedure runs.
    if (conn->proc.mode_state != LMP_PROCsIDLE) continue;
    if (uint8_t* item = BT_BufQueueGet(&conn->queues[LLM_Q_PROCEDURE])) {
      LLM_ssrRunDeferred(conn, item);
      BT_BufFree(item);
    }
  }
}

void LLM_startAuthNewConn(LLM_LmRecord* conn) {
  if (!conn) return;
  if (conn->proc.security_state == LMP_PROCsIDLE) {
    (void)LLM_lmpProcEvent(conn, LMP_PROCeSTART_AUTH_NEW_CONN, nullptr);
    return;
  }
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!b) return;
  std::memset(b, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  b[0] = LMP_PROCeSTART_AUTH_NEW_CONN;
  BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_DEFERRED]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

bool LLM_connectionsHaveWork(void) {
  for (const LLM_LmRecord* conn : SYS_DB_linkList.acl)
    if (conn && conn->link && (conn->queues[LLM_Q_LMP_DEFERRED].head || conn->queues[LLM_Q_PROCEDURE].head))
      return true;
  return false;
}

// The synchronous-request queue counts too: a set-up command held back while a
// security procedure ran is answered when it ends, not at the host's next command.
void LLM_signalPendingWork(void) {
  if (BT_Queues[BT_Q_LLM_CMD].head || LLM_connectionsHaveWork() || BT_Queues[BT_Q_LLM_JOBS].head ||
      LLM_syncJobQueue.head)
    bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

void LLM_serverHandleEvent(uint32_t event) {
  if (event >= BT_LLM_EVENT_COUNT) return;
  ++LLM_serverStats.events[event];
  switch (event) {
    case BT_LLM_EV_HCI_CMD: process_pending_work(); break;
    case BT_LLM_EV_NOTIFY: drain_lc_messages(); break;
    case 6: serve_one_pdu(); break;
    case BT_LLM_EV_SLEEP:
      if (SLC_sleepState) evaluate_sleep();
      break;
    case 23: LLM_checkPayloadTimeouts(SYS_DB_GetNativeClock()); break;
    case 8: LLM_supervisionCheck(SYS_DB_GetNativeClock()); break;  // the periodic link evaluation
    case 19: LLM_LE_advReportEvent(); break;
    case 17: LLM_LE_markedChannelMapEvent(); break;
    case 10: LLM_lmRefreshRandomValues(); break;
    case 35: SYS_DB_ExpireTimedEntries(SYS_DB_GetNativeClock()); break;
    case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32:
      ANT_LlmEvent(event);  // the ANT host interface and baseband state
      break;
    case 37: LLM_LE_p256KeyJob(); break;
    case 9: LLM_evaluateMarkedSubrates(); break;
    case 12: PFAL_COEX_WlanChannelChanged(); break;
    case 13: LLM_testBitErrorsEvent(); break;
    case 14: LLM_testModeEnd(); break;
    case 20: BT_L2capProfileEvent(); break;
    case LLM_CXM_EV_WLAN_MAP: LLM_cxmWlanMapChanged(); break;
    case LLM_CXM_EV_LTE_RANGE: LLM_cxmLteRangeChanged(); break;
    case 16:
      if (PFAL_COEX_transport.flags & 1) bt_coex_test_FlushQueue();
      break;
    case 3:
    case 11:
    case 15:
    case 34: break;
    default: LLM_pendingEvent(event); break;
  }
}

// Event 18: the hand-over queue. Prepared HCI events (code 20) go out as vendor
// events; the rest goes to the activity controller, which keeps what it takes.
void LLM_serverSchedulerMessage(uint8_t* msg) {
  if (!msg) return PFAL_DBG_Fault("llm_server", 766);
  if (msg[0] == 20) return LLM_sendQueuedVendorEvent(msg);
  if (LLM_activityHandOver(msg)) BT_BufFree(msg);
}

void LLM_timerExpired(uint16_t index) {
  if (index < LLM_TIMER_SLOTS) ++LLM_serverStats.index_timers[index];
  if (LLM_serverStats.timer_log_count < sizeof LLM_serverStats.timer_log)
    LLM_serverStats.timer_log[LLM_serverStats.timer_log_count++] = static_cast<uint8_t>(index);
  LLM_timerExpiredSlot(index);
}

// Periodic inquiry: the next period is random between the minimum and maximum;
// a cycle starts when no inquiry is in flight.
void LLM_timer45(void) {
  // An expiry that was already due when the mode ended starts nothing.
  if (!LLM_lmPeriodicInquiryActive()) return;
  LLM_periodicInquiryRearm();
  if (LLM_hciSettings.inquiries_in_flight) return;
  uint8_t* job = LLM_connDbAllocBuffer(8);
  if (!job) return;
  ++LLM_hciSettings.inquiries_in_flight;
  job[0] = 9;   // inquiry, periodic cycle
  job[1] = 30;  // no link
  BT_BufQueuePut(job, &BT_Queues[BT_Q_LLM_JOBS]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

// The supervision timer: the sweep again, which re-arms it.
void LLM_timer46(void) { LLM_supervisionCheck(SYS_DB_GetNativeClock()); }
void LLM_timer52(void) {}
void LLM_timer53(void) { LLM_checkPayloadTimeouts(SYS_DB_GetNativeClock()); }

// Timer 47's link-manager part: the piconet cursor, AFH, RF manager and multi-slot steps.
void LLM_periodicWork(void) {
  ++LLM_serverStats.periodic;
  LLM_periodicSteps();
}

// Names for the packet log: the LE control PDUs and the procedure engine's states
// and events; the other machines' names are not given ("?").
const char* LLM_nameOf(LLM_NameTable table, uint8_t index) {
  static const char* const kLeCpdu[25] = {
      "LL_CONNECTION_UPDATE_IND", "LL_CHANNEL_MAP_IND", "LL_TERMINATE_IND", "LL_ENC_REQ",
      "LL_ENC_RSP", "LL_START_ENC_REQ", "LL_START_ENC_RSP", "LL_UNKNOWN_RSP", "LL_FEATURE_REQ",
      "LL_FEATURE_RSP", "LL_PAUSE_ENC_REQ", "LL_PAUSE_ENC_RSP", "LL_VERSION_IND", "LL_REJECT_IND",
      "LL_SLAVE_FEATURE_REQ", "LL_CONNECTION_PARAM_REQ", "LL_CONNECTION_PARAM_RSP",
      "LL_REJECT_EXT_IND", "LL_PING_REQ", "LL_PING_RSP", "LL_LENGTH_REQ", "LL_LENGTH_RSP",
      "LL_PHY_REQ", "LL_PHY_RSP", "LL_UNKNOWN"};
  if (table == LLM_NAMES_LE_CPDU) return kLeCpdu[index < 24 ? index : 24];
  if (table == LLM_NAMES_SEQ_STATE) return LLM_lmpProcStateName(index);
  if (table == LLM_NAMES_SEQ_EVENT) return LLM_lmpProcEventName(index);
  return "?";
}

// --- The owners of the link controller's messages ---------------------------------------
// Every message is recorded (the first 32, with the piconet clock of the last):
// the platform's tests read them. The LM procedures', the acknowledged-LMP table's
// and the security procedures' messages have no described handler here: those three
// owners are named and not described. 0x85 without a synchronous record: "a notice to
// the LM procedures" and "the link's packet-type update" are given to the activity
// controller, whose description has neither (the only poster of 0x85, the
// synchronous removal job, is routed to its record). 0x9C, the quality filter's
// change: the same undescribed packet-type update. 0x92: the link book posts it as
// "key refresh needed" (more than two MIC failures on AES-CCM; an E0 key deadline
// nothing sets), the message table reads it as "an encryption pause point" whose
// "pause step" is described nowhere, and the remote device of the air does not speak
// the pause PDUs, so no road could judge a choice. Change Connection Packet Type does
// not come here: the procedure engine's packet-type job answers it on the air.
llm_standin_record llm_standin;
llm_pending_calls llm_pending_calls_seen;
namespace {
// A message's link is an LE link of the link table (found by the pointer alone: a
// message may name a link that is gone).
bool is_le_link(const LLM_LinkRecord* link) {
  if (!link) return false;
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record == link) return e.kind == LLM_LINK_LE;
  return false;
}
}  // namespace
void LLM_route(LLM_LcOwner owner, uint8_t event, LLM_LinkRecord* link, const SLC_Notification* msg) {
  ++llm_pending_calls_seen.routed;
  llm_pending_calls_seen.last_owner = owner;
  llm_pending_calls_seen.last_event = event;
  if (owner == LLM_TO_CM && msg && is_le_link(link)) {
    LLM_LE_lcMessage(link, msg);
  } else if (owner == LLM_TO_ACTIVITY) {
    (void)LLM_lmEvent(event, link, const_cast<SLC_Notification*>(msg));
  } else if (owner == LLM_TO_CM && link && link->lm && msg && LLM_linkTable[link->link_index].record == link &&
             LLM_linkTable[link->link_index].kind == LLM_LINK_ACL) {
    switch (msg->code) {
      case 0x82: (void)LLM_cmEvent(link->lm, CMePAGESCAN_SUCCESS, 0); break;
      case 0x83: (void)LLM_cmEvent(link->lm, CMeLMS_DISCONNECT_COMPLETE, 0); break;
      case 0x8C: (void)LLM_cmEvent(link->lm, CMeEXIT_HOLD, static_cast<uint8_t>(msg->value)); break;
      case 0x97:
      case 0x98: (void)LLM_cmEvent(link->lm, CMeSUPERVISION_TIMEOUT, link->disconnect_reason); break;
      default: break;
    }
  } else if (owner == LLM_TO_AFH) {
    LLM_afhInstantPassed(link);
  } else if (owner == LLM_TO_BROADCAST && msg) {
    // The connectionless broadcast's notices.
    const uintptr_t w = msg->word;
    const uint8_t three[3] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)};
    switch (msg->code) {
      case 0x82: LLM_sendSlavePageRespTimeout(); break;
      case 0x9D: LLM_SyncTrainComplete(msg->value); break;
      case 0x9E: LLM_sendCsbTimeout(static_cast<uint32_t>(w)); break;
      case 0x9F: LLM_sendInquiryRespNotification(three); break;
      default: break;
    }
  }
  if (!msg) return;
  if (llm_standin.notification_count < 32) llm_standin.notifications[llm_standin.notification_count] = *msg;
  ++llm_standin.notification_count;
  llm_standin.notification_clock = SYS_DB_GetPiconetClock(SLC_dispatcher.current_piconet);
}

// The one-second steps: AFH and the quality-driven multi-slot evaluation (the power
// control has its own timer, 48).
llm_afh_listeners_record llm_afh_listeners;
void LLM_periodicSteps(void) {
  LLM_afhTick();
  LLM_multislotQuality();
}
