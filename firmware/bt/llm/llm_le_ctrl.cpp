// LL control PDUs of LE links: the builders that queue each PDU kind, the
// receive dispatcher that checks a PDU's length against its opcode and turns it
// into an LE event, and the control-sequence machine that runs one
// non-encryption procedure at a time: feature and version exchange, LE ping,
// connection update, channel map update and the connection parameters request.
#include <cstdio>
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_trace.h"
#include "cxm.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "llm_lmp.h"
#include "llm_timer.h"

namespace {
constexpr uint32_t kResponseSlots = 64000;  // 40 s

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
bool is_master(const LLM_LinkRecord* link) { return link && link->piconet && link->piconet->role == 0; }

void timer_on(const LLM_LinkRecord* link) {
  LLM_timerRestart(LLM_TK_LE_CTRL, link->link_index, kResponseSlots, LLM_TIMER_SLOTS_UNIT, nullptr);
}
void timer_off(const LLM_LinkRecord* link) { LLM_timerStop(LLM_TK_LE_CTRL, link->link_index); }
void clear_request(LLM_LinkRecord* link, uint16_t bit) {
  link->lm->proc.host_requests = static_cast<uint16_t>(link->lm->proc.host_requests & ~bit);
}
bool take_request(LLM_LinkRecord* link, uint16_t bit) {
  const bool set = link->lm->proc.host_requests & bit;
  clear_request(link, bit);
  return set;
}
void update_complete(LLM_LinkRecord* link, uint8_t status) {
  if (take_request(link, LLM_LE_REQ_UPDATE)) LLM_HCI_leConnUpdateComplete(link->link_index, status, 0, 0, 0);
}
uint8_t defer(LLM_LinkRecord* link, uint8_t event, uint8_t* param) { return LLM_LE_deferCommand(link, event, param); }

void send_version_complete(LLM_LinkRecord* link, uint8_t status) {
  const LLM_LmProcState& s = link->lm->proc;
  LLM_HCI_sendRemoteVersion(status, link->link_index, s.remote_version, s.remote_company, s.remote_subversion);
}
}  // namespace

const uint8_t* LLM_LE_localFeatures(void) {
  static uint8_t features[8];
  const uint8_t* item = BT_CFG_Item(90);
  std::memset(features, 0, 8);
  if (item) features[0] = static_cast<uint8_t>(item[0] & 0x1F);
  return features;
}

// --- Builders ---------------------------------------------------------------------------------------
uint8_t LLM_LE_ctrlDataLength(uint8_t opcode) {
  static constexpr uint8_t kLength[20] = {11, 7, 1, 22, 12, 0, 0, 1, 8, 8, 0, 0, 5, 1, 8, 23, 23, 2, 0, 0};
  return opcode < sizeof kLength ? kLength[opcode] : 0xFF;
}

uint8_t* LLM_LE_allocCtrlPdu(uint8_t flags, uint8_t opcode, uint8_t length) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!b) return nullptr;
  std::memset(b, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  b[3] = static_cast<uint8_t>(((length + 1) & 0x1F) | flags);
  b[4] = opcode;
  return b;
}

void LLM_LE_queueCtrlPdu(uint8_t* pdu, LLM_LinkRecord* link) {
  if (!pdu) return;
  if (!link || !link->lm) {
    BT_BufFree(pdu);
    return;
  }
  pdu[0] = link->link_index;
  // Key-carrying PDUs (LL_ENC_REQ, LL_ENC_RSP) never reach the packet log.
  if (LLM_LE_packetLogging() && pdu[4] != 0x03 && pdu[4] != 0x04) PFAL_DBG_LogPacket(1, 0x15, pdu, 4u + (pdu[3] & 0x1F));
  BT_BufQueuePut(pdu, &link->lm->queues[LLM_Q_LMP_TX]);
}

void LLM_LE_sendEmptyCtrlPdu(LLM_LinkRecord* link, uint8_t opcode, uint8_t flags) {
  LLM_LE_queueCtrlPdu(LLM_LE_allocCtrlPdu(flags, opcode, 0), link);
}

void LLM_LE_sendByteCtrlPdu(LLM_LinkRecord* link, uint8_t opcode, uint8_t byte, uint8_t flags) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(flags, opcode, 1)) {
    b[5] = byte;
    LLM_LE_queueCtrlPdu(b, link);
  }
}

void LLM_LE_sendReject(LLM_LinkRecord* link, uint8_t error, uint8_t rejected_opcode, uint8_t flags) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (r && (r->used_features & 0x04)) {
    if (uint8_t* b = LLM_LE_allocCtrlPdu(flags, 0x11, 2)) {
      b[5] = rejected_opcode;
      b[6] = error;
      LLM_LE_queueCtrlPdu(b, link);
    }
    return;
  }
  LLM_LE_sendByteCtrlPdu(link, 0x0D, error, flags);
}

void LLM_LE_sendChannelMapReq(LLM_LinkRecord* link, const uint8_t map[5], uint16_t instant) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0x40, 0x01, 7)) {
    std::memcpy(b + 5, map, 5);
    put16(b + 10, instant);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

void LLM_LE_sendConnUpdateReq(LLM_LinkRecord* link, const LLM_LeParams* p) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0x40, 0x00, 11)) {
    b[5] = p->window_size;
    put16(b + 6, p->window_offset);
    put16(b + 8, p->interval);
    put16(b + 10, p->latency);
    put16(b + 12, p->timeout);
    put16(b + 14, p->instant);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

void LLM_LE_sendEncReq(LLM_LinkRecord* link, const uint8_t rand[8], uint16_t ediv, const uint8_t skdm[8],
                       const uint8_t ivm[4]) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0, 0x03, 22)) {
    std::memcpy(b + 5, rand, 8);
    put16(b + 13, ediv);
    std::memcpy(b + 15, skdm, 8);
    std::memcpy(b + 23, ivm, 4);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

void LLM_LE_sendEncRsp(LLM_LinkRecord* link, const uint8_t skds[8], const uint8_t ivs[4]) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0, 0x04, 12)) {
    std::memcpy(b + 5, skds, 8);
    std::memcpy(b + 13, ivs, 4);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

uint8_t LLM_LE_sendFeatureReq(LLM_LinkRecord* link, const uint8_t features[8]) {
  uint8_t opcode = 0x08;
  if (!is_master(link)) {
    if (!(LLM_LE_localFeatures()[0] & 0x08)) return 1;
    opcode = 0x0E;
  }
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0, opcode, 8)) {
    std::memcpy(b + 5, features, 8);
    LLM_LE_queueCtrlPdu(b, link);
  }
  return 1;
}

void LLM_LE_sendFeatureRsp(LLM_LinkRecord* link, const uint8_t features[8]) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0, 0x09, 8)) {
    std::memcpy(b + 5, features, 8);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

void LLM_LE_sendVersionInd(LLM_LinkRecord* link) {
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0, 0x0C, 5)) {
    const uint8_t* v = BT_CFG_Item(78);
    const uint8_t* c = BT_CFG_Item(7);
    b[5] = v && BT_CFG_ItemLength(78) > 1 ? v[1] : 0;
    put16(b + 6, c && BT_CFG_ItemLength(7) >= 2 ? u16(c) : 0);
    put16(b + 8, 0x07D3);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

void LLM_LE_sendConnParamPdu(LLM_LinkRecord* link, uint8_t opcode) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !r->has_param_req) return;
  if (uint8_t* b = LLM_LE_allocCtrlPdu(0, opcode, 23)) {
    const LLM_LeParamRequest& q = r->param_req;
    put16(b + 5, q.interval_min);
    put16(b + 7, q.interval_max);
    put16(b + 9, q.latency);
    put16(b + 11, q.timeout);
    b[13] = q.periodicity;
    put16(b + 14, q.reference_count);
    for (int i = 0; i < 6; ++i) put16(b + 16 + 2 * i, q.offset[i]);
    LLM_LE_queueCtrlPdu(b, link);
  }
}

// --- Receive dispatch --------------------------------------------------------------------------------
void LLM_LE_handleCtrlPdu(LLM_LinkRecord* link, uint8_t* pdu) {
  if (!pdu || !link || !link->lm || !LLM_LE_record(link)) {
    PFAL_DBG_Fault("LLM_LE_control_pdu", 891);
    if (pdu) BT_BufFree(pdu);
    return;
  }
  LLM_LeConnRecord* r = LLM_LE_record(link);
  pdu[0] = link->link_index;
  const uint8_t length = static_cast<uint8_t>(pdu[3] & 0x1F);
  const uint8_t opcode = length ? pdu[4] : 0xFF;
  if (LLM_LE_packetLogging() && opcode != 0x03 && opcode != 0x04) PFAL_DBG_LogPacket(0, 0x14, pdu, 4u + length);
  const uint8_t expected = LLM_LE_ctrlDataLength(opcode);
  // A PDU whose length is not its opcode's is not acted on: its fields would be
  // read from bytes the peer never sent.
  if (expected == 0xFF || length != expected + 1u) {
    if (expected == 0xFF && BT_DBG_LogMask()) {
      char text[80];
      std::snprintf(text, sizeof text, "LE CTRL PDU: Unknown LE CTRL PDU => 0x%X", opcode);
      BT_DBG_LogText(2, text);
    }
    LLM_LE_sendByteCtrlPdu(link, 0x07, opcode, 0);
    BT_BufFree(pdu);
    return;
  }
  uint8_t event = 0xFF;
  uint8_t* param = pdu;
  switch (opcode) {
    case 0x00: event = CMeLE_CONN_PARAMS_UPDATE_REMOTE; break;
    case 0x01: event = CMeLE_CHANNEL_MAP_UPDATE_REMOTE; break;
    case 0x02:
      if (is_master(link) || !(link->flag_word & 0x0010)) r->reason = pdu[5];
      event = CMeLE_TERMINATE_CONNECTION_REMOTE;
      param = nullptr;
      break;
    case 0x03: event = CMeLE_ENCR_EVENT_RX_ENC_REQ; break;
    case 0x04: event = CMeLE_ENCR_EVENT_RX_ENC_RSP; break;
    case 0x05: event = CMeLE_ENCR_EVENT_RX_START_ENC_REQ; break;
    case 0x06: event = CMeLE_ENCR_EVENT_RX_START_ENC_RSP; break;
    case 0x07: event = CMeLE_UNKNOWN_RSP_RCVD; break;
    case 0x08:
    case 0x0E: event = CMeLE_FEATURE_REQ_REMOTE; break;
    case 0x09: event = CMeLE_FEATURE_RSP; break;
    case 0x0A: event = CMeLE_ENCR_EVENT_RX_PAUSE_ENC_REQ; break;
    case 0x0B: event = CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP; break;
    case 0x0C: event = CMeLE_VERSION_IND_RCVD; break;
    case 0x0D: event = CMeLE_REJECT_IND_RCVD; break;
    case 0x0F: event = CMeLE_CONN_PARAM_REQ_RCVD; break;
    case 0x10: event = CMeLE_CONN_PARAM_RSP_RCVD; break;
    case 0x11: event = pdu[5] == 0x0F ? CMeLE_REJECT_IND_EXT_RCVD : CMeLE_REJECT_IND_RCVD; break;
    case 0x12:
      if (LLM_LE_localFeatures()[0] & 0x10) event = CMeLE_PING_REQ_RCVD;
      else LLM_LE_sendByteCtrlPdu(link, 0x07, 0x12, 0);
      break;
    case 0x13: event = CMeLE_PING_RSP_RCVD; break;
    default: break;
  }
  if (event != 0xFF) (void)LLM_LE_dispatchEvent(link, event, param);
  if (!LLM_LE_isDeferred(pdu)) BT_BufFree(pdu);
}

// The LLM task's received-PDU event for an LE connection.
void LLM_LE_ctrlDispatch(LLM_LmRecord* conn, uint8_t* pdu) { LLM_LE_handleCtrlPdu(conn ? conn->link : nullptr, pdu); }

// --- Procedure steps -----------------------------------------------------------------------------------
namespace {
uint8_t feature_req_local(LLM_LinkRecord* link, uint8_t* cmd) {
  if (LLM_LE_encryptionBusy(link)) return defer(link, CMeLE_FEATURE_REQ_LOCAL, cmd);
  // A slave that cannot start the exchange answers the host at once and keeps the link.
  if (!is_master(link) && !(LLM_LE_localFeatures()[0] & 0x08)) {
    LLM_LE_record(link)->answer_features = 0x1A;
    return 0;
  }
  (void)LLM_LE_sendFeatureReq(link, LLM_LE_localFeatures());
  timer_on(link);
  return 0;
}

void take_peer_features(LLM_LinkRecord* link, const uint8_t* pdu) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  r->used_features = static_cast<uint8_t>(LLM_LE_localFeatures()[0] & pdu[5]);
  std::memcpy(link->lm->proc.remote_features, pdu + 5, 8);
  char text[32];
  std::snprintf(text, sizeof text, "peerFeatures[0] = %d", pdu[5]);
  BT_DBG_LogText(2, text);
}

uint8_t feature_req_remote(LLM_LinkRecord* link, const uint8_t* pdu) {
  if (!pdu || (is_master(link) && !(LLM_LE_localFeatures()[0] & 0x08))) return 0x0C;
  take_peer_features(link, pdu);
  LLM_LE_sendFeatureRsp(link, LLM_LE_localFeatures());
  return 0;
}

uint8_t feature_rsp(LLM_LinkRecord* link, const uint8_t* pdu) {
  if (!pdu) return 0x0C;
  take_peer_features(link, pdu);
  LLM_HCI_leReadRemoteFeaturesComplete(link->link_index, 0, pdu + 5);
  return 0;
}

uint8_t version_req(LLM_LinkRecord* link, uint8_t* cmd, uint8_t* next) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (link->flag_word & 0x4000) {
    LLM_HCI_SendCommandStatus(0, 0x041D);
    send_version_complete(link, 0);
    return 0;
  }
  if (LLM_LE_encryptionBusy(link)) {
    const uint8_t st = defer(link, CMeLE_VERSION_REQ, cmd);
    LLM_HCI_SendCommandStatus(st, 0x041D);
    if (st == 0) link->lm->proc.host_requests |= LLM_LE_REQ_VERSION;
    return st;
  }
  if (!(link->lm->proc.host_requests & LLM_LE_REQ_VERSION)) {
    LLM_HCI_SendCommandStatus(0, 0x041D);
    link->lm->proc.host_requests |= LLM_LE_REQ_VERSION;
  }
  LLM_LE_sendVersionInd(link);
  r->flags |= 0x02;
  timer_on(link);
  *next = CMs_LE_CTRL_PROCsW4_VERSION_IND;
  return 0;
}

uint8_t version_ind_rcvd(LLM_LinkRecord* link, const uint8_t* pdu, bool answer, bool report) {
  if (!pdu) return 0x1E;
  LLM_LeConnRecord* r = LLM_LE_record(link);
  link->flag_word |= 0x4000;
  LLM_LmProcState& s = link->lm->proc;
  s.remote_version = pdu[5];
  s.remote_company = u16(pdu + 6);
  s.remote_subversion = u16(pdu + 8);
  s.remote_version_known = 1;
  if (answer && !(r->flags & 0x02)) {
    r->flags |= 0x02;
    LLM_LE_sendVersionInd(link);
  }
  if (report) send_version_complete(link, 0);
  return 0;
}

uint8_t ping_req_local(LLM_LinkRecord* link, uint8_t* param) {
  if (LLM_LE_encryptionBusy(link)) return defer(link, CMeLE_PING_REQ_LOCAL, param);
  LLM_LE_sendEmptyCtrlPdu(link, 0x12, 0);
  timer_on(link);
  return 0;
}

uint8_t ping_req_rcvd(LLM_LinkRecord* link, uint8_t* pdu) {
  if (LLM_LE_encryptionBusy(link)) return defer(link, CMeLE_PING_REQ_RCVD, pdu);
  LLM_LE_sendEmptyCtrlPdu(link, 0x13, 0);
  return 0;
}

uint8_t ping_done(LLM_LinkRecord* link) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  r->flags = static_cast<uint8_t>(r->flags & ~0x10);
  return 0;
}

// A peer's LL_CONNECTION_PARAM_REQ in the idle state.
uint8_t param_req_rcvd(LLM_LinkRecord* link, uint8_t* pdu, uint8_t* next) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  r->used_features |= 0x02;
  if (!LLM_LE_checkParamRequest(CMeLE_CONN_PARAM_REQ_RCVD, pdu)) {
    LLM_LE_sendReject(link, 0x1E, 0x0F, 0);
    return 0;
  }
  if (LLM_LE_encryptionBusy(link)) return defer(link, CMeLE_CONN_PARAM_REQ_RCVD, pdu);
  uint8_t st = LLM_LE_buildParamRequest(link, pdu, LLM_LE_instant(link), 1);
  if (st) return st;
  if (!LLM_LE_paramsUnchanged(link)) {
    if (!is_master(link)) {
      LLM_LE_sendConnParamPdu(link, 0x10);
      timer_on(link);
      *next = CMs_LE_CTRL_PROCsW4_CONN_PARAM_RSP;
    } else {
      st = LLM_LE_buildPendingParams(link, nullptr, LLM_LE_instant(link), 4);
      if (st) return st;
      LLM_LE_sendConnUpdateReq(link, &r->pending);
      LLM_LE_startInstantTimer(link, false);
      *next = CMs_LE_CTRL_PROCsW4_ACK;
    }
    return 0;
  }
  // The host is asked (LE Remote Connection Parameter Request).
  if (LLM_LE_eventEnabled(5)) {
    if (uint8_t* ev = LLM_HCI_AllocEvent(11)) {
      LLM_HCI_setLeMetaHeader(ev, 6, 11);
      put16(ev + 3, link->link_index);
      std::memcpy(ev + 5, pdu + 5, 8);
      LLM_HCI_SendEvent(ev);
      timer_on(link);
      link->lm->proc.host_requests |= LLM_LE_REQ_PARAM_HOST;
      *next = CMs_LE_CTRL_PROCsW4_HOST_PARAM_REPLY;
      return 0;
    }
  }
  LLM_LE_sendReject(link, 0x1A, 0x0F, 0);
  *next = CMs_LE_CTRL_PROCsIDLE;
  return 0;
}

uint8_t reject_code(const uint8_t* pdu) {
  if (!pdu) return 0x1F;
  return pdu[4] == 0x11 ? pdu[6] : pdu[5];
}

// The events every busy state defers.
bool deferred_in_busy_state(uint8_t event) {
  return event == CMeLE_CONN_PARAMS_UPDATE_LOCAL || event == CMeLE_FEATURE_REQ_LOCAL || event == CMeLE_VERSION_REQ ||
         event == CMeLE_PING_REQ_LOCAL;
}
}  // namespace

uint8_t LLM_LE_ctrlSeqBusy(const LLM_LinkRecord* link) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || r->ctrl_state == 0) return 0;
  char text[24];
  std::snprintf(text, sizeof text, "ctrlSeq state %x", r->ctrl_state);
  BT_DBG_LogText(2, text);
  return 1;
}

uint8_t LLM_LE_ctrlSeqUpdateHandler(LLM_LinkRecord* link, uint8_t event, uint8_t* param, LLM_LeResult* result) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !link->lm) return 0x0C;
  uint8_t& state = r->ctrl_state;
  {
    char text[48];
    std::snprintf(text, sizeof text, "LLM_LE_ctrlSeqUpdateHandler %d - %d", state, event);
    BT_DBG_LogText(3, text);
  }
  uint8_t code = 0x0C, action = 0;
  bool suppress_kick = false;
  const bool busy = LLM_LE_encryptionBusy(link);
  uint8_t next = state;
  switch (state) {
    case CMs_LE_CTRL_PROCsIDLE:
      switch (event) {
        case CMeLE_CHANNEL_MAP_UPDATE_LOCAL:
          code = LLM_LE_startChannelMapUpdate(link, param);
          if (code == 0 && !busy && r->has_pending_map) next = CMs_LE_CTRL_PROCsW4_ACK;
          break;
        case CMeLE_CHANNEL_MAP_UPDATE_REMOTE:
          code = LLM_LE_acceptPeerUpdate(1, link, param);
          if (code == 0 && !busy) next = CMs_LE_CTRL_PROCsW4_CONN_EVENT;
          break;
        case CMeLE_CONN_PARAMS_UPDATE_LOCAL: {
          uint8_t n = state;
          code = LLM_LE_startHostUpdate(link, param, &n);
          if (code == 0x3A) {
            code = 0;
            suppress_kick = true;
          } else if (code == 0 && !busy && n != state) {
            next = n;
            char text[48];
            std::snprintf(text, sizeof text, "CMeLE_CONN_PARAMS_UPDATE_LOCAL nextState- %d", n);
            BT_DBG_LogText(2, text);
          }
          break;
        }
        case CMeLE_CONN_PARAMS_UPDATE_REMOTE:
          code = LLM_LE_acceptPeerUpdate(3, link, param);
          if (code == 0 && !busy) next = CMs_LE_CTRL_PROCsW4_CONN_EVENT;
          break;
        case CMeLE_UNKNOWN_RSP_RCVD: code = 0; break;
        case CMeLE_FEATURE_REQ_LOCAL:
          code = feature_req_local(link, param);
          if (code == 0 && !busy && !r->answer_features) next = CMs_LE_CTRL_PROCsW4_FEATURE_RSP;
          break;
        case CMeLE_FEATURE_REQ_REMOTE: code = feature_req_remote(link, param); break;
        case CMeLE_VERSION_REQ: code = version_req(link, param, &next); break;
        case CMeLE_VERSION_IND_RCVD:
          code = busy ? defer(link, event, param) : version_ind_rcvd(link, param, true, false);
          break;
        case CMeLE_PING_REQ_LOCAL:
          code = ping_req_local(link, param);
          if (code == 0 && !busy) next = CMs_LE_CTRL_PROCsW4_PING_RSP;
          break;
        case CMeLE_PING_REQ_RCVD: code = ping_req_rcvd(link, param); break;
        case CMeLE_CONN_PARAM_REQ_RCVD: code = param_req_rcvd(link, param, &next); break;
        default: break;
      }
      break;
    case CMs_LE_CTRL_PROCsW4_ACK:
      if (event == CMeLE_CTRL_SEQ_TX_INDICATION) {
        timer_off(link);
        r->flags |= 0x01;
        char text[64];
        std::snprintf(text, sizeof text, "eventCounter = %d, C updateEventCount = %d", r->slc.event_counter,
                      r->has_pending ? r->pending.instant : r->pending_map.instant);
        BT_DBG_LogText(2, text);
        next = CMs_LE_CTRL_PROCsW4_CONN_EVENT;
      } else if (event == CMeLE_CONN_PARAMS_UPDATE_CONN_EVENT || event == CMeLE_CTRL_SEQ_TIMEOUT) {
        timer_off(link);
        next = CMs_LE_CTRL_PROCsIDLE;
        action = 2;
        code = 0x22;
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (deferred_in_busy_state(event) || event == CMeLE_CONN_PARAM_REQ_RCVD) {
        code = defer(link, event, param);
      }
      break;
    case CMs_LE_CTRL_PROCsW4_CONN_EVENT:
      if (event == CMeLE_CHANNEL_MAP_UPDATE_CONN_EVENT) {
        timer_off(link);
        if (r->has_pending_map) {
          r->map = r->pending_map;
          r->has_pending_map = 0;
        }
        // A classification that came meanwhile starts its own update now.
        if (r->map_update_marked) bt_llm_TriggerEvent(17);
        if (param && (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS)) PFAL_DBG_HexDump(2, "Ch Map Update Ch Idx:", param, 1);
        next = CMs_LE_CTRL_PROCsIDLE;
        code = 0;
      } else if (event == CMeLE_CONN_PARAMS_UPDATE_CONN_EVENT) {
        timer_off(link);
        const LLM_LeParams old = r->params;
        if (r->has_pending) {
          r->params.interval = r->pending.interval;
          r->params.latency = r->pending.latency;
          r->params.timeout = r->pending.timeout;
          r->params.window_offset = r->pending.window_offset;
          r->params.window_size = r->pending.window_size;
          r->params.instant = r->pending.instant;
          r->has_pending = 0;
        }
        link->lm->proc.le_interval = static_cast<uint16_t>(2 * r->params.interval);
        link->lm->proc.supervision_timeout = static_cast<uint16_t>(16u * r->params.timeout);
        const bool unchanged = old.interval == r->params.interval && old.latency == r->params.latency &&
                               old.timeout == r->params.timeout;
        if ((link->lm->proc.host_requests & LLM_LE_REQ_UPDATE) || !unchanged) {
          CxM_MSG_BT2CP_LEConnectUpdate(link->link_index, r->params.interval, r->params.latency,
                                        r->params.access_address);
          LLM_HCI_leConnUpdateComplete(link->link_index, 0, r->params.interval, r->params.latency, r->params.timeout);
          clear_request(link, LLM_LE_REQ_UPDATE);
        }
        next = CMs_LE_CTRL_PROCsIDLE;
        code = 0;
      } else if (event == CMeLE_CTRL_SEQ_TIMEOUT) {
        timer_off(link);
        next = CMs_LE_CTRL_PROCsIDLE;
        action = 2;
        code = 0x22;
        update_complete(link, 0x22);
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (deferred_in_busy_state(event)) {
        code = defer(link, event, param);
      } else if (event == CMeLE_PING_REQ_RCVD) {
        code = ping_req_rcvd(link, param);
      } else if (event == CMeLE_CONN_PARAM_REQ_RCVD) {
        if (is_master(link) && r->has_pending_map) {
          LLM_LE_sendReject(link, 0x2A, 0x0F, 0);
          code = 0;
        } else {
          code = defer(link, event, param);
        }
      }
      break;
    case CMs_LE_CTRL_PROCsW4_FEATURE_RSP:
      if (event == CMeLE_FEATURE_RSP) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_FEATURES);
        code = feature_rsp(link, param);
        next = CMs_LE_CTRL_PROCsIDLE;
      } else if (event == CMeLE_UNKNOWN_RSP_RCVD) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_FEATURES);
        LLM_HCI_leReadRemoteFeaturesComplete(link->link_index, 0x1A, nullptr);
        next = CMs_LE_CTRL_PROCsIDLE;
        code = 0;
      } else if (event == CMeLE_CTRL_SEQ_TIMEOUT) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_FEATURES);
        LLM_HCI_leReadRemoteFeaturesComplete(link->link_index, 0x22, nullptr);
        next = CMs_LE_CTRL_PROCsIDLE;
        action = 2;
        code = 0x22;
      } else if (event == CMeLE_FEATURE_REQ_REMOTE) {
        code = feature_req_remote(link, param);
      } else if (event == CMeLE_VERSION_IND_RCVD) {
        code = version_ind_rcvd(link, param, true, false);
      } else if (event == CMeLE_PING_REQ_RCVD) {
        code = ping_req_rcvd(link, param);
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (deferred_in_busy_state(event) || event == CMeLE_CONN_PARAM_REQ_RCVD) {
        code = defer(link, event, param);
      }
      break;
    case CMs_LE_CTRL_PROCsW4_VERSION_IND:
      if (event == CMeLE_VERSION_IND_RCVD) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_VERSION);
        code = version_ind_rcvd(link, param, false, true);
        next = CMs_LE_CTRL_PROCsIDLE;
      } else if (event == CMeLE_UNKNOWN_RSP_RCVD) {
        next = CMs_LE_CTRL_PROCsIDLE;
        code = 0;
      } else if (event == CMeLE_CTRL_SEQ_TIMEOUT) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_VERSION);
        LLM_LmProcState& s = link->lm->proc;
        s.remote_version = 0;
        s.remote_company = s.remote_subversion = 0;
        send_version_complete(link, 0x22);
        next = CMs_LE_CTRL_PROCsIDLE;
        action = 2;
        code = 0x22;
      } else if (event == CMeLE_PING_REQ_RCVD) {
        code = ping_req_rcvd(link, param);
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (deferred_in_busy_state(event) || event == CMeLE_CONN_PARAM_REQ_RCVD) {
        code = defer(link, event, param);
      }
      break;
    case CMs_LE_CTRL_PROCsW4_PING_RSP:
      if (event == CMeLE_PING_RSP_RCVD || event == CMeLE_UNKNOWN_RSP_RCVD) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_PING);
        code = ping_done(link);
        next = CMs_LE_CTRL_PROCsIDLE;
      } else if (event == CMeLE_CTRL_SEQ_TIMEOUT) {
        timer_off(link);
        clear_request(link, LLM_LE_REQ_PING);
        next = CMs_LE_CTRL_PROCsIDLE;
        action = 2;
        code = 0x22;
      } else if (event == CMeLE_PING_REQ_RCVD) {
        code = ping_req_rcvd(link, param);
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (event == CMeLE_CONN_PARAMS_UPDATE_LOCAL || event == CMeLE_FEATURE_REQ_LOCAL ||
                 event == CMeLE_VERSION_REQ || event == CMeLE_CONN_PARAM_REQ_RCVD) {
        code = defer(link, event, param);
      }
      break;
    case CMs_LE_CTRL_PROCsW4_CONN_PARAM_RSP:
      if (event == CMeLE_CONN_PARAM_RSP_RCVD && is_master(link)) {
        code = LLM_LE_buildPendingParams(link, param, LLM_LE_instant(link), 2);
        if (code == 0) {
          LLM_LE_sendConnUpdateReq(link, &r->pending);
          LLM_LE_startInstantTimer(link, false);
          next = CMs_LE_CTRL_PROCsW4_ACK;
        }
      } else if (event == CMeLE_CONN_PARAMS_UPDATE_REMOTE) {
        code = LLM_LE_acceptPeerUpdate(3, link, param);
        if (code == 0 && !busy) next = CMs_LE_CTRL_PROCsW4_CONN_EVENT;
      } else if (event == CMeLE_REJECT_IND_EXT_RCVD) {
        timer_off(link);
        code = reject_code(param);
        if (is_master(link) && code == 0x1A) {
          // The peer does not know the request procedure: the update it asked for goes out directly.
          r->used_features = static_cast<uint8_t>(r->used_features & ~0x02);
          code = LLM_LE_buildPendingParams(link, nullptr, LLM_LE_instant(link), 4);
          if (code == 0) {
            LLM_LE_sendConnUpdateReq(link, &r->pending);
            LLM_LE_startInstantTimer(link, false);
            next = CMs_LE_CTRL_PROCsW4_ACK;
          }
        } else {
          next = CMs_LE_CTRL_PROCsIDLE;
          update_complete(link, code);
        }
      } else if (event == CMeLE_CONN_PARAM_REQ_RCVD) {
        if (!is_master(link)) {
          timer_off(link);
          next = CMs_LE_CTRL_PROCsIDLE;
          state = next;
          if (r->has_param_req) r->has_param_req = 0;
          code = defer(link, event, param);
        } else {
          LLM_LE_sendReject(link, 0x23, 0x0F, 0);
          code = 0;
        }
      } else if (event == CMeLE_CTRL_SEQ_TIMEOUT || event == CMeLE_UNKNOWN_RSP_RCVD) {
        timer_off(link);
        next = CMs_LE_CTRL_PROCsIDLE;
        action = 2;
        code = event == CMeLE_CTRL_SEQ_TIMEOUT ? 0x22 : 0x0C;
        update_complete(link, code);
      } else if (event == CMeLE_FEATURE_REQ_REMOTE) {
        code = feature_req_remote(link, param);
      } else if (event == CMeLE_PING_REQ_RCVD) {
        code = ping_req_rcvd(link, param);
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (event == CMeLE_CONN_PARAMS_UPDATE_LOCAL || event == CMeLE_FEATURE_REQ_LOCAL ||
                 event == CMeLE_VERSION_REQ) {
        code = defer(link, event, param);
      }
      break;
    case CMs_LE_CTRL_PROCsW4_HOST_PARAM_REPLY:
      if (event == CMeLE_CONN_PARAM_REQ_REPLY) {
        if (!is_master(link)) {
          code = LLM_LE_buildParamRequest(link, param, LLM_LE_instant(link), 3);
          if (code == 0) {
            LLM_LE_sendConnParamPdu(link, 0x10);
            timer_on(link);
            next = CMs_LE_CTRL_PROCsW4_CONN_PARAM_RSP;
          }
        } else {
          code = LLM_LE_buildPendingParams(link, param, LLM_LE_instant(link), 3);
          if (code == 0) {
            LLM_LE_sendConnUpdateReq(link, &r->pending);
            LLM_LE_startInstantTimer(link, false);
            next = CMs_LE_CTRL_PROCsW4_ACK;
          }
        }
      } else if (event == CMeLE_CONN_PARAM_REQ_NEG_REPLY) {
        timer_off(link);
        LLM_LE_sendReject(link, param ? param[5] : 0x3B, 0x0F, 0);
        next = CMs_LE_CTRL_PROCsIDLE;
        code = 0;
      } else if (event == CMeLE_CTRL_SEQ_TIMEOUT) {
        timer_off(link);
        LLM_LE_sendReject(link, 0x10, 0x0F, 0);
        next = CMs_LE_CTRL_PROCsIDLE;
        code = 0;
      } else if (event == CMeLE_REJECT_IND_EXT_RCVD) {
        if (!is_master(link)) update_complete(link, reject_code(param));
      } else if (event == CMeLE_PING_REQ_RCVD) {
        code = ping_req_rcvd(link, param);
      } else if (event == CMeLE_CHANNEL_MAP_UPDATE_LOCAL) {
        code = LLM_LE_startChannelMapUpdate(link, param);
      } else if (event == CMeLE_FEATURE_REQ_LOCAL || event == CMeLE_VERSION_REQ) {
        code = defer(link, event, param);
      }
      break;
    default: break;
  }
  state = next;
  if (result) *result = {code, action};
  if (state == CMs_LE_CTRL_PROCsIDLE && r->has_param_req) r->has_param_req = 0;
  if (state == CMs_LE_CTRL_PROCsIDLE && !LLM_LE_encryptionBusy(link) && !suppress_kick) LLM_LE_kickDeferred();
  if (LLM_LE_packetLogging()) {
    const uint8_t rec[3] = {static_cast<uint8_t>(state & 0x1F), event, link->link_index};
    PFAL_DBG_LogPacket(0, 0x84, rec, 3);
  }
  return code;
}

void LLM_LE_afterHostCommand(LLM_LinkRecord* link) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !r->answer_features) return;
  const uint8_t status = r->answer_features;
  r->answer_features = 0;
  clear_request(link, LLM_LE_REQ_FEATURES);
  LLM_HCI_leReadRemoteFeaturesComplete(link->link_index, status, nullptr);
}
