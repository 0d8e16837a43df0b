// The link manager's stand-in until the link-manager core lands: each entry
// records its call; events go to the host through the HCI event queue.
#include <cstring>

#include "bt_adapt.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "llm_activity.h"
#include "llm_afh.h"
#include "llm_hold.h"
#include "llm_sniff.h"
#include "llm_sync.h"
#include "llm_csb.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_filter.h"
#include "llm_hci_cmd_table.h"
#include "slc_afh.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_le.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_power.h"
#include "llm_sec.h"
#include "llm_sec_proc.h"
#include "llm_timer.h"
#include "pfal_crypto_wake.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_wake.h"

llm_standin_record llm_standin;
LLM_LinkTableEntry LLM_linkTable[LLM_LINK_COUNT];
BT_BufPool* LLM_aclRxPool;
BT_BufPool* LLM_leDataPool;
uint32_t LLM_leDropCount;

namespace {
}  // namespace

// The baseband's packet type for a connection's next transmission (the
// frame-interrupt code chooses it): the transmit code the packet types chose.
uint32_t SLC_TxPacketType(const LLM_LmRecord* conn) { return conn ? conn->proc.tx_code : 3; }

BT_BufPool* LLM_standinRecordPool(void) { return LLM_connDbRecordPool(); }

LLM_LinkRecord* LLM_standinAddLink(uint32_t piconet, uint8_t kind, uint8_t state, uint16_t handle,
                                   uint8_t lt_addr) {
  if (handle >= LLM_LINK_COUNT || LLM_linkTable[handle].record || piconet >= SYS_DB_PICONETS) return nullptr;
  LLM_LinkRecord* link = LLM_connDbAllocLink(static_cast<uint8_t>(handle));
  LLM_LmRecord* lm = link ? LLM_connDbAllocLmRecord() : nullptr;
  if (!lm) {
    if (link) LLM_connDbFreeLink(link);
    return nullptr;
  }
  link->state = state;
  link->lt_addr = lt_addr;
  link->piconet = SYS_DB_piconets[piconet];
  link->lm = lm;
  lm->link = link;
  LLM_linkTable[handle] = {link, kind};
  return link;
}

uint8_t LLM_broadcastId;
void LLM_lmStateInit(LLM_LmRecord*) { ++llm_standin.lm_state_inits; }
uint8_t LLM_defaultByte(void) { return 0x5A; }

void LLM_standinFreeSyncLink(LLM_LinkRecord* link) {
  ++llm_standin.sco_frees;
  LLM_standinFreeLink(link);
}
void LLM_standinFreeLink(LLM_LinkRecord* link) {
  BT_BufQueueFlush(&link->tx_queue);
  if (link->lm) {
    for (BT_BufQueue& q : link->lm->queues) BT_BufQueueFlush(&q);
    LLM_connDbReleaseLmRecord(link->lm);
    link->lm = nullptr;
  }
  LLM_connDbFreeLink(link);
}
void LLM_dataResetQueues(void) {}
void LLM_runJob(uint8_t*) {}


// HCI coding formats: 0 u-law, 1 A-law, 2 CVSD, 3 transparent, 4 linear PCM.
uint8_t LLM_codingFormatToAir(uint8_t id) {
  switch (id) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return 3;
  }
}
uint8_t LLM_codingFormatToInput(uint8_t id) { return id == 0 ? 1 : id == 1 ? 2 : 0; }
// PCM formats 1-4 (ones' complement, two's complement, sign-magnitude, unsigned).
uint8_t LLM_pcmFormatToDataFormat(uint8_t format) { return format >= 1 && format <= 4 ? format - 1 : 1; }



// Procedures not built yet, reached from the logical timers.
llm_pending_record llm_pending;
void LLM_timerForwardExpiry(uint8_t kind, uint8_t, const uint8_t*) {
  ++llm_pending.forwarded;
  llm_pending.last_forwarded_kind = kind;
}



LLM_CXM_FrameSyncReport LLM_CXM_frameSyncReport;
void LLM_CXM_sendLteMetricsEvent(const BT_Clock* clock) {
  ++llm_standin.lte_metrics;
  llm_standin.lte_clock = *clock;
  // The same capture serves the host's triggered clock capture while it is on.
  if (LLM_clockCapture.enable) LLM_sendTriggeredClockCapture(clock);
}


uint32_t LLM_connectionCount(void) {
  uint32_t n = 0;
  // The page scan's reserved link is no connection.
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record && e.kind == LLM_LINK_ACL && e.record != LLM_pageScanLink()) ++n;
  return n;
}


bool LLM_isExemptLink(const LLM_LinkRecord*) { return false; }
bool LLM_kickLinkTx(LLM_LinkRecord*) { return false; }

uint32_t LLM_testCounter;
void LLM_testBytes(const LLM_LinkRecord*, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = 0;
}
void LLM_setTestPair(LLM_LinkRecord*, uint8_t, uint8_t) {}
void LLM_setTestMode(LLM_LinkRecord*, uint8_t) {}
uint8_t LLM_filterTableByte(uint8_t) { return 0; }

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
  return "?";  // the machines' tables come with the link manager
}

// --- Procedures the LLM task and the command decoder route to ----------------------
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
  // The activity controller and the BR/EDR connection manager are built.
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
bool LLM_prepareSniffSubrate(LLM_LmRecord*, uint32_t, uint16_t) { return false; }
void LLM_schedulerSwitchSuccessor(void) {}
void LLM_antReleaseRadio(void) {}
void LLM_LE_withdrawTimingJob(LLM_LinkRecord*) {}
llm_afh_listeners_record llm_afh_listeners;
// Of the one-second steps AFH, the quality-driven multi-slot evaluation and the
// power control are built.
void LLM_periodicSteps(void) {
  LLM_afhTick();
  LLM_multislotQuality();
  LLM_evaluateGenPowerControl();
}
void LLM_pendingEvent(uint32_t event) {
  if (event < 38) ++llm_pending_calls_seen.pending_events[event];
}

// --- Procedures the LMP dispatcher hands PDUs to -----------------------------------
// They take the event and keep nothing; the dispatcher then frees the PDU.
llm_lmp_pending_record llm_lmp_pending;
uint8_t LLM_lmpToProcedure(LLM_LmpTarget target, uint8_t event, LLM_LmRecord* conn, uint8_t* pdu, bool may_keep) {
  if (target < LLM_LMP_TARGETS) ++llm_lmp_pending.calls[target];
  llm_lmp_pending.last_target = target;
  llm_lmp_pending.last_event = event;
  std::memset(llm_lmp_pending.last_pdu, 0, sizeof llm_lmp_pending.last_pdu);
  if (pdu) std::memcpy(llm_lmp_pending.last_pdu, pdu, sizeof llm_lmp_pending.last_pdu);
  if (pdu && llm_lmp_pending.history_count < sizeof llm_lmp_pending.history)
    llm_lmp_pending.history[llm_lmp_pending.history_count++] = pdu[0];
  // The connection manager is built: its events are recorded and run.
  if (target == LLM_LMP_TO_CM) return LLM_cmPduEvent(conn, event, pdu, may_keep);
  // The security procedures too: the public keys' transfer ends (the buffer is lent).
  if (target == LLM_LMP_TO_SEC && conn) return LLM_lmpProcEvent(conn, event, pdu);
  if (target == LLM_LMP_TO_POWER) return LLM_powerEvent(conn, event, pdu);
  if (target == LLM_LMP_TO_PT_TABLE) return BT_PttProcedure(conn, event, pdu);
  if (target == LLM_LMP_TO_AFH) return LLM_afhLmpEvent(conn, event, pdu);
  if (target == LLM_LMP_TO_HOLD) return LLM_holdProcedure(conn, event, pdu);
  if (target == LLM_LMP_TO_SNIFF) return LLM_sniffProcedure(conn, event, pdu);
  // A slave's new supervision timeout re-evaluates subrating.
  // The synchronous links: the negotiation and the removals.
  if (target == LLM_LMP_TO_SCO) {
    if (event == 0x6B || event == 0x6C || event == 0x6D) return LLM_syncRemovalEvent(conn, event, pdu);
    const uint8_t r = LLM_syncProcedure(conn ? conn->link : nullptr, event, pdu);
    if (may_keep && pdu) BT_BufFree(pdu);
    return r == 0x0C ? 0 : r;
  }
  if (target == LLM_LMP_TO_SSR) return conn ? LLM_ssrSupervisionChanged(conn, conn->proc.supervision_timeout) : 0;
  // The activity controller too: the key-size mask answers of a master link key.
  if (target == LLM_LMP_TO_ACTIVITY && (event == 20 || event == 21)) {
    (void)LLM_lmEvent(event, conn ? conn->link : nullptr, nullptr);
    if (may_keep && pdu) BT_BufFree(pdu);
    return 0;
  }
  const uint8_t result = llm_lmp_pending.result;
  if (may_keep && result == 0 && pdu) BT_BufFree(pdu);  // taken, and let go at once
  return result;
}
void LLM_jobTxOpportunity(LLM_LinkRecord*) { ++llm_lmp_pending.tx_opportunities; }
bool LLM_pageSettingsMatch(const uint8_t*) { return true; }
void LLM_storePageScanMode(const uint8_t*, uint8_t) { ++llm_lmp_pending.page_scan_modes; }

// --- Reservations in force, as the synchronous links, sniff, LE and broadcast
// will keep them ------------------------------------------------------------------------

// --- The LMP procedure engine's callees ------------------------------------------------------
llm_engine_pending_record llm_engine_pending;
void SLC_ANT_Reset(void) { ++llm_engine_pending.ant_resets; }
bool LLM_pollingBlocked(void) { return false; }

// The AFH classifier: the raw measurement words of a run, by their position.
llm_afh_pending llm_afh_pending_seen;
void LLM_afhSetChannelClass(uint8_t index, uint32_t value) {
  llm_afh_pending& a = llm_afh_pending_seen;
  if (a.count < sizeof a.index) {
    a.index[a.count] = index;
    a.value[a.count] = value;
  }
  ++a.count;
}

uint8_t SLC_pollMultiplier(void) { return 2; }
