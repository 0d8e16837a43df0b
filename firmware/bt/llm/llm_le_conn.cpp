// The LE connection manager: the LE connection records, the four-state
// connection machine (idle, waiting for the baseband's detach, terminating,
// active), the dispatcher of every LE event of a link, the deferred-command queue
// shared by all LE links, the link-controller messages of LE links, LE
// Connection Complete, LL_TERMINATE_IND and the link release of an LE link.
#include "llm_le_conn.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "cxm.h"
#include "llm_activity.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_pending.h"
#include "llm_power.h"
#include "llm_timer.h"
#include "slc_notify.h"
#include "sys_db.h"

// Carries an LE link from establishment to release. Link-controller messages and host commands are
// turned into events; LLM_LE_dispatchEvent decides by connection state what an event does, and
// LLM_LE_setConnState stores the new state and runs its entry work. Message 0x93 copies the agreed
// parameters and makes the link active; a termination or failure leads to the detach state, and
// message 0x83 then moves the record to idle, which starts the release. Requests that must wait
// share one queue, replayed one entry per kick. Records are found by link pointer, and a dispatch
// that reaches idle may leave neither record nor link usable.
LLM_LeConnRecord LLM_leConnRecords[LLM_LE_CONN_RECORDS];

namespace {
constexpr const char* kFile = "llm_le_connmngr";
// A slot is 625 us, so 64000 slots x 0.625 ms = 40000 ms.
constexpr uint32_t kResponseSlots = 64000;  // 40 s
// The deferred-command queue of every LE link, and the pending replay.
BT_BufQueue g_deferred;
// Set by LLM_LE_kickDeferred and cleared by LLM_LE_replayDeferred, so several kicks before one
// replay still replay a single entry.
bool g_replay_pending;

uint8_t index_of(const LLM_LinkRecord* link) { return link ? link->link_index : 0xFF; }
// Role 0 is the master. A link without a piconet counts as not master, so the answer is only
// meaningful until the release clears link->piconet.
bool is_master(const LLM_LinkRecord* link) { return link && link->piconet && link->piconet->role == 0; }

// Without a link the state is logged as 0 and the index as 0xFF, which lets the dispatcher log an
// event whose link has just been released.
void log_state(uint32_t kind, uint8_t state, uint8_t event, const LLM_LinkRecord* link) {
  if (!LLM_LE_packetLogging()) return;
  const uint8_t rec[3] = {static_cast<uint8_t>(link ? state : 0), event, index_of(link)};
  PFAL_DBG_LogPacket(0, kind, rec, 3);
}

// The entry of the active state: supervision, coexistence, LE Connection Complete.
void enter_active(LLM_LinkRecord* link, LLM_LeConnRecord* r) {
  LLM_LmRecord* conn = link->lm;
  // The timeout comes in units of 10 ms, which is 16 slots: a timeout of 100 gives 1600 slots, or
  // 1 s. The largest value the LE specification allows, 3200, gives 51200 and still fits 16 bits.
  conn->proc.supervision_timeout = static_cast<uint16_t>(r->params.timeout * 16u);
  link->flag_word = static_cast<uint16_t>(link->flag_word & ~0x0008);
  // Supervision counts from the establishment; the sweep takes the new link in
  // and arms the supervision check.
  if (conn->proc.supervision_timeout) {
    // The activity stamp must be fresh before the check runs, or the new link would be measured
    // against an old time.
    link->last_activity = SYS_DB_GetNativeClock();
    LLM_supervisionCheck(link->last_activity);
  }
  LLM_timerStop(LLM_TK_LE_DIRECTED_ADV, link->link_index);
  LLM_setLinkEncryptionPending(conn, 1);
  if (is_master(link)) {
    // The coexistence side is told that scanning is over only if neither the scanner nor the
    // initiator still has its 0x80 run bit set.
    if (!(LLM_leScanner().run_state & 0x80) && !(LLM_leInitiator().run_state & 0x80)) CxM_MSG_BT2CP_LEScan(0, 0, 0);
    // The master role is kept in set 0, where the initiating flag also lives; a slave connection
    // marks the set that accepted it instead.
    LLM_leAdvSets[0].role_flags = static_cast<uint8_t>((LLM_leAdvSets[0].role_flags & ~LLM_LE_INITIATING) | LLM_LE_MASTER);
  } else {
    // The modulo keeps the index inside the array even when the record holds a set number out of
    // range.
    LLM_LeAdvSet& s = LLM_leAdvSets[r->adv_set % LLM_LE_ADV_SETS];
    s.role_flags = static_cast<uint8_t>((s.role_flags & ~LLM_LE_ADV_CONN) | LLM_LE_SLAVE);
  }
  CxM_MSG_BT2CP_LEConnectStart(link->link_index, r->params.interval, r->params.latency, r->params.access_address);
  if (LLM_LE_eventEnabled(0)) {
    // The builder for a failed connection is reused with status 0. It supplies the event up to the
    // peer address, which ends at byte 13; the connection's own values follow from byte 14, low
    // byte first.
    if (uint8_t* ev = LLM_HCI_buildLeConnectionFailed(link->link_index, r->peer_addr_type, r->peer_addr,
                                                       is_master(link) ? 0 : 1, 0)) {
      ev[14] = static_cast<uint8_t>(r->params.interval);
      ev[15] = static_cast<uint8_t>(r->params.interval >> 8);
      ev[16] = static_cast<uint8_t>(r->params.latency);
      ev[17] = static_cast<uint8_t>(r->params.latency >> 8);
      ev[18] = static_cast<uint8_t>(r->params.timeout);
      ev[19] = static_cast<uint8_t>(r->params.timeout >> 8);
      // The top three bits of hop_sca are the clock accuracy and the low five the hop: 0xA7 is
      // accuracy 5 with hop 7, so the event carries 5.
      ev[20] = static_cast<uint8_t>(r->params.hop_sca >> 5);
      LLM_HCI_SendEvent(ev);
    }
  }
  LLM_indexSetAdvance(&LLM_linkIndexes, link->link_index);
  // The connection's LLData image, as CONNECT_REQ carries it, for the packet log.
  if (LLM_LE_packetLogging()) {
    const LLM_LeParams& p = r->params;
    // The 22 bytes are access address 4, CRC init 3, window size 1, four 16-bit words 8, channel
    // map 5, and hop with accuracy 1.
    uint8_t d[22];
    std::memcpy(d, &p.access_address, 4);
    std::memcpy(d + 4, p.crc_init, 3);
    d[7] = p.window_size;
    const uint16_t words[4] = {p.window_offset, p.interval, p.latency, p.timeout};
    for (int i = 0; i < 4; ++i) {
      // The words fill bytes 8 to 15, low byte first; the interval, i = 1, goes to bytes 10 and
      // 11.
      d[8 + 2 * i] = static_cast<uint8_t>(words[i]);
      d[9 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    std::memcpy(d + 16, r->map.map, 5);
    d[21] = p.hop_sca;
    PFAL_DBG_LogPacket(0, 0x16, d, sizeof d);
  }
}

// With send set, this side starts the termination and waits one supervision timeout for its end.
// Without it, the termination began elsewhere, no PDU is sent, and the wait is the fixed 40 s.
// LLM_LE_setConnState stops this timer when the state is left.
void enter_terminating(LLM_LinkRecord* link, LLM_LeConnRecord* r, bool send) {
  LLM_setLinkEncryptionPending(link->lm, 0);
  if (send) {
    // A slave re-anchors its events first, so that the termination goes out at
    // the next one.
    if (!is_master(link) && link->lm->subrate) {
      LLM_postSubrateJob(link);
      link->lm->subrate->mode = static_cast<uint16_t>(link->lm->subrate->mode | 0x04);
    }
    LLM_LE_sendByteCtrlPdu(link, 0x02, r->reason, 0x80);
    LLM_timerRestart(LLM_TK_LE_CTRL, link->link_index, r->params.timeout * 16u, LLM_TIMER_SLOTS_UNIT, nullptr);
  } else {
    LLM_timerRestart(LLM_TK_LE_CTRL, link->link_index, kResponseSlots, LLM_TIMER_SLOTS_UNIT, nullptr);
  }
}

void enter_detach(LLM_LinkRecord* link) {
  // Bit 0x20 marks the link as detaching. From here host commands on its handle get 0x02 and its
  // deferred entries are dropped instead of run.
  link->state = static_cast<uint8_t>(link->state | 0x20);
  // The reason is copied to the link manager's record; 0x13 stands in if the link has no LE
  // record.
  if (link->lm) link->lm->proc.detach_reason = LLM_LE_record(link) ? LLM_LE_record(link)->reason : 0x13;
  LLM_timerStopLinkTimers(link);
  // The frame engine's connection ends with its event job; the detach is at once.
  BT_BufLock();
  // The loop variable is a reference to the array slot, so setting it to null takes the connection
  // out of the frame engine's list.
  for (SLC_LeConn*& c : SLC_leConns)
    if (c && c->link == link) {
      if (c->event_job) {
        // The job must leave its queue before its buffer is freed, or the queue would keep a
        // pointer to freed memory.
        if (c->event_job->queued_in) (void)BT_BufQueueRemove(c->event_job->queued_in, SLC_JobBuf(c->event_job));
        BT_BufFree(SLC_JobBuf(c->event_job));
        c->event_job = nullptr;
      }
      c = nullptr;
    }
  BT_BufUnlock();
  SLC_NotifyLinkManager(0x83, reinterpret_cast<uintptr_t>(link), 0);
}

// Applies a handler's result pair; the status to return.
uint8_t apply_result(LLM_LinkRecord* link, LLM_LeConnRecord* r, const LLM_LeResult& res) {
  // Action 1 terminates over the air with the code as reason, and action 2 detaches at once with
  // it. Otherwise the link stays as it is and the code is the status returned.
  if (res.action == 1) {
    r->reason = res.code;
    (void)LLM_LE_setConnState(LLM_LE_CMs_CONNTERM, link, true);
    return 0;
  }
  if (res.action == 2) {
    r->reason = res.code;
    (void)LLM_LE_setConnState(LLM_LE_CMs_W4_LMS_DISCONNECT, link, false);
    return 0;
  }
  return res.code;
}

bool in_range(uint8_t e, uint8_t lo, uint8_t hi) { return e >= lo && e <= hi; }
}  // namespace

// All the bits of the mask must be set; a partial match does not turn the packet log on.
bool LLM_LE_packetLogging(void) { return (BT_DBG_LogMask() & LLM_LE_PACKET_LOG_BITS) == LLM_LE_PACKET_LOG_BITS; }

// Returns null for a null link, so callers may pass a failed lookup straight in and test just the
// result.
LLM_LeConnRecord* LLM_LE_record(const LLM_LinkRecord* link) {
  if (!link) return nullptr;
  for (LLM_LeConnRecord& r : LLM_leConnRecords)
    if (r.in_use && r.link == link) return &r;
  return nullptr;
}

LLM_LeCipher* LLM_LE_cipher(const LLM_LinkRecord* link) {
  return link && link->lm ? static_cast<LLM_LeCipher*>(link->lm->side) : nullptr;
}

uint8_t LLM_LE_scaCode(uint32_t ppm) {
  static constexpr uint16_t kBound[8] = {500, 250, 150, 100, 75, 50, 30, 20};
  // Searches from the tightest bound to the loosest and takes the first that covers the value. For
  // 60 ppm the bounds 20, 30 and 50 are too small and 75 fits, giving code 4. Anything above 250
  // ppm gives 0.
  for (int c = 7; c >= 1; --c)
    if (kBound[c] >= ppm) return static_cast<uint8_t>(c);
  return 0;
}

uint8_t LLM_LE_encryptionBusy(const LLM_LinkRecord* link) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  return r && r->enc_state ? 1 : 0;
}

// --- Connection machine ---------------------------------------------------------------------
uint8_t LLM_LE_setConnState(uint8_t state, LLM_LinkRecord* link, bool send_terminate) {
  // A link without a record, or a state number of 4 or more, changes nothing and returns 0x0C; the
  // two range failures are also logged as faults.
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return 0x0C;
  if (r->conn_state >= 4) {
    PFAL_DBG_Fault(kFile, 540);
    return 0x0C;
  }
  if (state >= 4) {
    PFAL_DBG_Fault(kFile, 568);
    return 0x0C;
  }
  // This has to come before the new state's entry work, because entering the terminating state
  // again restarts the same timer.
  if (r->conn_state == LLM_LE_CMs_CONNTERM) LLM_timerStop(LLM_TK_LE_CTRL, link->link_index);
  r->conn_state = state;
  switch (state) {
    case LLM_LE_CMsIDLE:
      // The reason is passed by value, as the release can clear the record. Nothing after this
      // call may rely on r or link.
      LLM_lmReleaseLink(link->link_index, r->reason, 1);
      break;
    case LLM_LE_CMs_W4_LMS_DISCONNECT: enter_detach(link); break;
    case LLM_LE_CMs_CONNTERM: enter_terminating(link, r, send_terminate); break;
    default: enter_active(link, r); break;
  }
  return 0;
}

uint8_t LLM_LE_dispatchEvent(LLM_LinkRecord* link, uint8_t event, uint8_t* param) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !link->lm) return 0;
  uint8_t status = 0;
  LLM_LeResult res{0x0C, 0};
  switch (r->conn_state) {
    case LLM_LE_CMsIDLE:
      if (event == CMeLE_CONNECT_REQ) (void)LLM_LE_setConnState(LLM_LE_CMs_CONN_ACTIVE, link, false);
      break;
    case LLM_LE_CMs_W4_LMS_DISCONNECT:
      if (event == CMeLMS_DISCONNECT_COMPLETE) (void)LLM_LE_setConnState(LLM_LE_CMsIDLE, link, false);
      break;
    case LLM_LE_CMs_CONNTERM:
      // The reason is replaced before the move below, since entering the detach state copies it
      // into the link manager's record.
      if (event == CMeLE_CTRL_SEQ_TIMEOUT) r->reason = 0x22;
      if (event == CMeLE_TERMINATE_CONNECTION_ACK || event == CMeLE_TERMINATE_BB ||
          event == CMeLE_TERMINATE_CONNECTION_REMOTE || event == CMeABORT_CONNECTION ||
          event == CMeLE_TERMINATE_BB_REASON || event == CMeLE_CTRL_SEQ_TIMEOUT)
        (void)LLM_LE_setConnState(LLM_LE_CMs_W4_LMS_DISCONNECT, link, false);
      break;
    default:
      if (event == CMeABORT_CONNECTION) {
        (void)LLM_LE_setConnState(LLM_LE_CMs_W4_LMS_DISCONNECT, link, false);
      } else if (event == CMeLE_TERMINATE_CONNECTION_LOCAL) {
        (void)LLM_LE_setConnState(LLM_LE_CMs_CONNTERM, link, true);
      } else if (event == CMeLE_TERMINATE_CONNECTION_REMOTE) {
        (void)LLM_LE_setConnState(is_master(link) ? LLM_LE_CMs_CONNTERM : LLM_LE_CMs_W4_LMS_DISCONNECT, link, false);
      } else if (event == CMeLE_TERMINATE_BB_REASON || event == CMeLE_TERMINATE_BB) {
        (void)LLM_LE_setConnState(LLM_LE_CMs_CONNTERM, link, false);
      } else if (event == CMeLE_UNKNOWN_RSP_RCVD) {
        // An unknown response may answer either kind of procedure, so the control handler is asked
        // first.
        status = LLM_LE_ctrlSeqUpdateHandler(link, event, param, &res);
        // The result starts with a non-zero field, so two zeros mean the control handler cleared
        // it; the event then goes to the encryption handler.
        if (res.action == 0 && res.code == 0) {
          res = {0, 0};
          status = LLM_LE_encrEventHandler(link, event, param, &res);
        }
        status = apply_result(link, r, res);
      } else if (in_range(event, 0x5A, 0x61) || in_range(event, 0x6D, 0x71) || in_range(event, 0x77, 0x7E)) {
        (void)LLM_LE_ctrlSeqUpdateHandler(link, event, param, &res);
        status = apply_result(link, r, res);
      } else if (in_range(event, 0x62, 0x6B) || in_range(event, 0x72, 0x74)) {
        // The result starts at zero here, so an encryption event whose handler leaves it untouched
        // returns success and not the 0x0C used for control events.
        res = {0, 0};
        (void)LLM_LE_encrEventHandler(link, event, param, &res);
        status = apply_result(link, r, res);
      }
      break;
  }
  // The record is looked at again because a move to idle may have cleared it; the log then gets
  // state 0 and no link.
  log_state(0x83, r->in_use ? r->conn_state : 0, event, r->in_use ? link : nullptr);
  return status;
}

// --- Deferred-command queue --------------------------------------------------------------------
namespace {
uint8_t* next_of(uint8_t* b) { return BT_BufHeader(b)->next; }
bool link_gone(uint8_t index) {
  // The range check comes first because the index is a byte stored in a queued buffer and is used
  // to address the link table.
  if (index >= LLM_LINK_COUNT) return true;
  const LLM_LinkTableEntry& e = LLM_linkTable[index];
  return !e.record || e.kind != LLM_LINK_LE || !e.record->lm || (e.record->state & 0x20) || !LLM_LE_record(e.record);
}
}  // namespace

// Queues a request for later. On success a buffer passed in belongs to the queue and must not be
// freed by the caller; on an error it stays the caller's. It must be a pool buffer, because the
// queue chains entries through the buffer header.
uint8_t LLM_LE_deferCommand(LLM_LinkRecord* link, uint8_t event, uint8_t* param) {
  if (!link || !link->lm) return 0x0C;
  BT_BufLock();
  // One request of a kind may wait per link; a second gets 0x3A.
  for (uint8_t* b = g_deferred.head; b; b = next_of(b))
    if (b[0] == event && b[1] == link->link_index) {
      BT_BufUnlock();
      return 0x3A;
    }
  BT_BufUnlock();
  uint8_t* entry = param;
  if (!entry) {
    entry = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    if (!entry) return 0x07;
    std::memset(entry, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  }
  // The first two bytes are overwritten with the event and link index, which the replay reads
  // back. For an HCI command this replaces the opcode, while the parameters from byte 3 on stay
  // intact.
  entry[0] = event;
  entry[1] = link->link_index;
  BT_BufLock();
  BT_BufQueuePut(entry, &g_deferred);
  BT_BufUnlock();
  return 0;
}

// With a null link this asks whether the whole queue is empty, otherwise whether that link has
// nothing waiting.
bool LLM_LE_deferredQueueEmpty(const LLM_LinkRecord* link) {
  bool empty = true;
  BT_BufLock();
  for (uint8_t* b = g_deferred.head; b && empty; b = next_of(b))
    if (!link || b[1] == link->link_index) empty = false;
  BT_BufUnlock();
  return empty;
}

bool LLM_LE_isDeferred(const uint8_t* buffer) {
  if (!buffer) return false;
  bool found = false;
  BT_BufLock();
  for (uint8_t* b = g_deferred.head; b && !found; b = next_of(b)) found = b == buffer;
  BT_BufUnlock();
  return found;
}

// With a link, returns its oldest entry even if a procedure is running, as the release needs. With
// null, returns the oldest entry whose link runs neither a control nor an encryption procedure, so
// a busy link does not hold up the others. The caller owns the result.
uint8_t* LLM_LE_takeDeferredCommand(LLM_LinkRecord* link) {
  uint8_t* taken = nullptr;
  BT_BufLock();
  uint8_t* b = g_deferred.head;
  while (b && !taken) {
    // The successor is read first, because the entry may be unlinked and freed below.
    uint8_t* next = next_of(b);
    if (link_gone(b[1])) {
      (void)BT_BufQueueRemove(&g_deferred, b);
      BT_BufFree(b);
    } else {
      // The owner and its record are known to exist here, as link_gone has just checked both.
      LLM_LinkRecord* owner = LLM_linkTable[b[1]].record;
      const LLM_LeConnRecord* r = LLM_LE_record(owner);
      const bool runnable = link ? owner == link : (r->ctrl_state == 0 && r->enc_state == 0);
      if (runnable) {
        (void)BT_BufQueueRemove(&g_deferred, b);
        taken = b;
      }
    }
    b = next;
  }
  BT_BufUnlock();
  return taken;
}

void LLM_LE_kickDeferred(void) {
  if (!g_deferred.head) return;
  BT_DBG_LogText(2, "Deferred Command exist");
  g_replay_pending = true;
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

void LLM_LE_replayDeferred(void) {
  if (!g_replay_pending) return;
  // Cleared before the dispatch, so a kick made while the request runs still arms another replay.
  g_replay_pending = false;
  uint8_t* entry = LLM_LE_takeDeferredCommand(nullptr);
  if (!entry) return;
  LLM_LinkRecord* link = LLM_linkTable[entry[1]].record;
  (void)LLM_LE_dispatchEvent(link, entry[0], entry);
  // The handler may defer the request again in the same buffer, which then belongs to the queue
  // and must not be freed.
  if (!LLM_LE_isDeferred(entry)) BT_BufFree(entry);
}

// --- Link-controller messages ---------------------------------------------------------------------
void LLM_LE_connected(LLM_LinkRecord* link) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return;
  // The frame engine's record holds what was agreed on the air.
  const SLC_LeConn& c = r->slc;
  r->params.interval = c.cur.interval;
  r->params.latency = c.cur.latency;
  r->params.timeout = c.cur.timeout;
  r->params.window_size = c.cur.window_size;
  r->params.window_offset = c.cur.window_offset;
  r->params.access_address = c.channel.access_address;
  // The hop comes from the frame engine while the accuracy bits stay as stored: 0xA5 with an
  // agreed hop of 9 becomes 0xA9.
  r->params.hop_sca = static_cast<uint8_t>((r->params.hop_sca & 0xE0) | (c.cur.hop & 0x1F));
  std::memcpy(r->map.map, c.map, 5);
  if (!is_master(link)) {
    r->peer_addr_type = c.peer_type;
    std::memcpy(r->peer_addr, c.peer, 6);
    // The set's reserved link is now this connection's alone.
    if (r->adv_set < LLM_LE_ADV_SETS && LLM_leAdvSets[r->adv_set].link == link) (void)LLM_linkSlotRelease(r->adv_set);
  }
  // The interval counts 1.25 ms, two slots each, so 80 becomes 160 slots, or 100 ms.
  link->interval = static_cast<uint16_t>(2 * c.cur.interval);
  link->state = SLC_LE_LINK_STATE;
  SYS_DB_CollectAclLinks();  // the connection lists take the LE link
  (void)LLM_LE_dispatchEvent(link, CMeLE_CONNECT_REQ, nullptr);
}

void LLM_LE_lcMessage(LLM_LinkRecord* link, const SLC_Notification* msg) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !msg) return;
  switch (msg->code) {
    case 0x83: (void)LLM_LE_dispatchEvent(link, CMeLMS_DISCONNECT_COMPLETE, nullptr); break;
    case 0x93: LLM_LE_connected(link); break;
    case 0x94: {
      // An acknowledged control PDU that asked for it (the server frees the buffer).
      const uint8_t opcode = msg->value;
      // Only these acknowledgements move a state machine: LL_TERMINATE_IND (0x02),
      // LL_PAUSE_ENC_RSP (0x0B) and the two rejects (0x0D, 0x11). Other opcodes are ignored.
      if (opcode == 0x02) (void)LLM_LE_dispatchEvent(link, CMeLE_TERMINATE_CONNECTION_ACK, nullptr);
      else if (opcode == 0x0B) (void)LLM_LE_dispatchEvent(link, CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP_TX_ACK, nullptr);
      else if (opcode == 0x0D || opcode == 0x11) (void)LLM_LE_dispatchEvent(link, CMeLE_ENCR_EVENT_RX_REJECT_IND_ACK, nullptr);
      break;
    }
    case 0x95: (void)LLM_LE_dispatchEvent(link, CMeLE_CTRL_SEQ_TX_INDICATION, nullptr); break;
    // The baseband acknowledged the peer's LL_TERMINATE_IND: the termination is complete.
    case 0x9B: (void)LLM_LE_dispatchEvent(link, CMeLE_TERMINATE_BB, nullptr); break;
    // A message value of 0 becomes reason 0x08, connection timeout; other values are kept as they
    // are. The reason is stored before the dispatch, which copies it on entering the detach state.
    case 0x97:
    case 0x98:
      // The connection failed in the frame engine: never established, supervision
      // timeout, a passed instant, a MIC failure.
      r->reason = msg->value == 0x3E ? 0x3E : msg->value == 0x28 ? 0x28 : msg->value ? msg->value : 0x08;
      (void)LLM_LE_dispatchEvent(link, CMeABORT_CONNECTION, nullptr);
      break;
    case 0x99:
      // Value 1 announces the instant of a channel map update, with its argument in the low byte
      // of word2; other values announce that of a parameter update.
      if (msg->value == 1) {
        uint8_t channel[4] = {static_cast<uint8_t>(msg->word2)};
        (void)LLM_LE_dispatchEvent(link, CMeLE_CHANNEL_MAP_UPDATE_CONN_EVENT, channel);
      } else {
        (void)LLM_LE_dispatchEvent(link, CMeLE_CONN_PARAMS_UPDATE_CONN_EVENT, nullptr);
      }
      break;
    default: break;
  }
}

// --- Link release of an LE link -------------------------------------------------------------------
void LLM_LE_releaseLink(uint16_t index, uint8_t reason, uint8_t send) {
  if (index >= LLM_LINK_COUNT) return;
  LLM_LinkRecord* link = LLM_linkTable[index].record;
  if (!link) return;
  LLM_LmRecord* conn = link->lm;
  // Deferred requests of the link end with the reason.
  while (uint8_t* e = LLM_LE_takeDeferredCommand(link)) {
    const uint8_t ev = e[0];
    if (conn) {
      // The request's bit is cleared so that the pass over host_requests below does not report the
      // same request to the host twice.
      if (ev == CMeLE_CONN_PARAMS_UPDATE_LOCAL) conn->proc.host_requests &= static_cast<uint16_t>(~LLM_LE_REQ_UPDATE);
      if (ev == CMeLE_FEATURE_REQ_LOCAL) conn->proc.host_requests &= static_cast<uint16_t>(~LLM_LE_REQ_FEATURES);
      if (ev == CMeLE_VERSION_REQ) conn->proc.host_requests &= static_cast<uint16_t>(~LLM_LE_REQ_VERSION);
    }
    LLM_leReportHostRequest(ev, link, reason);
    BT_BufFree(e);
  }
  if (conn) {
    // Requests still open are reported here, including one whose queue entry was dropped because
    // the link was already detaching. The bits are copied and cleared first.
    const uint16_t open = conn->proc.host_requests;
    conn->proc.host_requests = 0;
    if (open & LLM_LE_REQ_UPDATE) LLM_leReportHostRequest(CMeLE_CONN_PARAMS_UPDATE_LOCAL, link, reason);
    if (open & LLM_LE_REQ_FEATURES) LLM_leReportHostRequest(CMeLE_FEATURE_REQ_LOCAL, link, reason);
    if (open & LLM_LE_REQ_VERSION) LLM_leReportHostRequest(CMeLE_VERSION_REQ, link, reason);
    LLM_timerStopLinkTimers(link);
  }
  BT_BufLock();
  // The table entry goes first, so lookups by index no longer find the link while it is taken
  // apart; the LE record is still found below because it is searched by pointer.
  LLM_linkTable[index] = {};
  link->state = 0;
  for (SLC_LeConn*& c : SLC_leConns)
    if (c && c->link == link) c = nullptr;
  BT_BufUnlock();
  // Out of the table: its piconet no longer counts the link.
  if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  if (LLM_LeConnRecord* r = LLM_LE_record(link)) {
    // The job's buffer is reached only through this record, so it must be unlinked and freed
    // before the record is cleared.
    if (r->slc.event_job) {
      BT_BufLock();
      if (r->slc.event_job->queued_in) (void)BT_BufQueueRemove(r->slc.event_job->queued_in, SLC_JobBuf(r->slc.event_job));
      BT_BufFree(SLC_JobBuf(r->slc.event_job));
      BT_BufUnlock();
    }
    *r = {};
  }
  SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  // The last piconet slot and the one shared by advertising links outlive a single connection, so
  // only another piconet is given back. The decision is kept, as link->piconet is cleared before
  // the end.
  const bool freed_piconet = link->piconet && link->piconet != own && link->piconet != LLM_AdvLinkShare.piconet;
  if (freed_piconet) {
    // The bound leaves out the last slot, which is never released here.
    for (uint32_t i = 0; i + 1 < SYS_DB_PICONETS; ++i)
      if (SYS_DB_piconets[i] == link->piconet) {
        link->piconet->role = 0;
        LLM_indexSetRelease(&LLM_piconetSlots, static_cast<uint8_t>(i));
      }
  }
  link->piconet = nullptr;
  if (conn) {
    for (BT_BufQueue& q : conn->queues) BT_BufQueueFlush(&q);
    LLM_withdrawSubrateJob(conn);  // its job names the link
    LLM_connDbReleaseLmRecord(conn);
    link->lm = nullptr;
  }
  BT_BufQueueFlush(&link->tx_queue);
  BT_BufQueueFlush(&link->host_queue);
  // The host hears of the disconnection before the index is released below, so the handle cannot
  // be given to a new link ahead of that event.
  if (send) LLM_HCI_sendDisconnectionComplete(0, index, reason);
  CxM_MSG_BT2CP_LEDisconnect(index);
  LLM_indexSetRelease(&LLM_linkIndexes, static_cast<uint8_t>(index));
  LLM_connDbFreeLink(link);
  // Runs last, once the freed slot is available to the shared advertising piconet.
  if (freed_piconet) (void)LLM_leSharedPiconetRestore();
}

void LLM_LE_directedAdvTimeout(LLM_LinkRecord* link) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  // A timeout that arrives after the connection left idle is ignored, so it cannot stop a link
  // already made.
  if (!r || r->conn_state != LLM_LE_CMsIDLE) return;
  const uint8_t set = r->adv_set % LLM_LE_ADV_SETS;
  const LLM_LeAdvSet& s = LLM_leAdvSets[set];
  // The peer is read through a reference into the set, so the report goes out before the set is
  // stopped. Reason 0x3C is the directed advertising timeout.
  LLM_HCI_leConnectionFailed(0, s.peer_addr_type, s.peer_addr, set, 1, 0x3C);
  LLM_leAdvStop(set);
}

// --- Host commands on LE handles --------------------------------------------------------------------
void LLM_LE_hciDisconnect(const uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  const uint16_t handle = static_cast<uint16_t>((p[0] | p[1] << 8) & 0x0FFF);
  LLM_LinkRecord* link = LLM_connDbLeLink(handle);
  LLM_LeConnRecord* r = LLM_LE_record(link);
  uint8_t status = 0;
  // The record is tested first: a null link has none, so link->state is read only for a real link.
  if (!r || (link->state & 0x20)) status = 0x02;
  else if (r->conn_state != LLM_LE_CMs_CONN_ACTIVE) status = 0x0C;
  else if (p[2] != 0x05 && p[2] != 0x13 && p[2] != 0x14 && p[2] != 0x15 && p[2] != 0x1A && p[2] != 0x29 && p[2] != 0x3B)
    status = 0x12;
  // The status is sent before the termination starts, so the host sees it ahead of the
  // Disconnection Complete.
  LLM_HCI_SendCommandStatus(status, 0x0406);
  if (status) return;
  // The peer hears the host's reason; the host's own completion reports 0x16.
  r->reason = p[2];
  (void)LLM_LE_dispatchEvent(link, CMeLE_TERMINATE_CONNECTION_LOCAL, nullptr);
  r->reason = 0x16;
}

// Returns true when the deferred queue has kept the command buffer, so the caller must free it
// only on false.
bool LLM_LE_hciReadRemoteVersion(uint8_t* cmd) {
  const uint16_t handle = static_cast<uint16_t>((cmd[3] | cmd[4] << 8) & 0x0FFF);
  LLM_LinkRecord* link = LLM_connDbLeLink(handle);
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || (link->state & 0x20)) {
    LLM_HCI_SendCommandStatus(0x02, 0x041D);
    return false;
  }
  if (r->conn_state != LLM_LE_CMs_CONN_ACTIVE) {
    LLM_HCI_SendCommandStatus(0x0C, 0x041D);
    return false;
  }
  // Behind a running procedure the request waits; its Command Status goes now.
  if (r->ctrl_state != 0 && !(link->flag_word & 0x4000)) {
    const uint8_t st = LLM_LE_deferCommand(link, CMeLE_VERSION_REQ, cmd);
    LLM_HCI_SendCommandStatus(st, 0x041D);
    // The bit is set only when the request was queued; it lets the release answer the host if the
    // link ends first.
    if (st == 0) link->lm->proc.host_requests |= LLM_LE_REQ_VERSION;
    return st == 0;
  }
  (void)LLM_LE_dispatchEvent(link, CMeLE_VERSION_REQ, cmd);
  // The handler may have deferred the command itself, so ownership is read from the queue.
  return LLM_LE_isDeferred(cmd);
}
