// The BR/EDR connection manager: link creation, the state table with its entry
// and exit actions, the requesting and accepting set-up sequencers, the peer's
// host connection request and the host's decision, connection complete, the
// disconnect start and the end of a connection, and the connected, hold, sniff
// and test states.
#include "llm_sniff.h"
#include "llm_connmngr.h"

#include <cstring>

#include "pfal_coex.h"
#include "bt_adapt.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "cxm.h"
#include "llm_activity.h"
#include "llm_afh.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_filter.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_scan_jobs.h"
#include "llm_timer.h"
#include "sys_db.h"

namespace {
constexpr const char* kFile = "llm_connmngr";
constexpr uint8_t kLinkTimer64 = 64;
constexpr uint8_t kTraceKind = 0x81;
constexpr uint16_t kDefaultFlow = 0x0001;  // the flow word a new LT_ADDR starts with (as after a switch)
constexpr uint16_t kPageScanPacketTypes = 0xFF1E;
constexpr uint16_t kAllBasicRate = 0xCC18;  // DM1, DH1, DM3, DH3, DM5, DH5
// The scheduler's scan state byte (inquiry-scan record): 3 takes no new page, 6
// and 7 hold the scans as they are.
constexpr uint8_t kScanStateNoPage = 3, kScanStateHeld = 6, kScanStateFrozen = 7;
constexpr uint8_t LMP_HOST_CONNECTION_REQ = 51, LMP_SETUP_COMPLETE = 49, LMP_AUTO_RATE = 35;
// The full state value of each table index (13-15 are not used).
constexpr uint8_t kStates[17] = {CMs_IDLE, CMs_LINK_LOST, CMs_DISCONNECTING, CMs_SETUP_REQUESTING,
                                 CMs_SETUP_REQUESTING_ACCEPTED, CMs_SETUP_RESPONDING,
                                 CMs_SETUP_RESPONDING_ACCEPTED, CMs_CONNECTED, CMs_HOLD,
                                 CMs_HOLD_DISCONNECT, CMs_SNIFF, CMs_SNIFF_DISCONNECT, CMs_TEST_MODE,
                                 0xFF, 0xFF, 0xFF, CMs_TEST_CONTROL};

LLM_LmProcState& st(LLM_LmRecord* conn) { return conn->proc; }
uint8_t index_of(const LLM_LmRecord* conn) { return conn->link->link_index; }
uint8_t tid_of(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
bool local_feature(uint32_t byte, uint8_t bit) { return (LLM_getLocalFeatures()[byte] & bit) != 0; }
bool peer_feature(const LLM_LmRecord* conn, uint32_t byte, uint8_t bit) {
  return (conn->proc.remote_features[byte] & bit) != 0;
}
bool both_extended(const LLM_LmRecord* conn) { return local_feature(7, 0x80) && peer_feature(conn, 7, 0x80); }
bool master_of(const LLM_LinkRecord* link) { return !LLM_lmpIsSlave(link); }

void set_busy(LLM_LmRecord* conn, uint8_t busy) {
  BT_BufLock();
  conn->proc.cm_busy = busy;
  BT_BufUnlock();
}
void restart_guard(LLM_LmRecord* conn) { LLM_timerStartConnectionGuard(conn->link); }
void stop_guard(LLM_LmRecord* conn) { LLM_timerStop(LLM_TK_CONN_GUARD, index_of(conn)); }

// One more piconet can be set up when a piconet slot is free (or the link is
// already in the own piconet, where this device is master).
bool piconet_available(const LLM_LmRecord* conn) {
  return master_of(conn->link) || LLM_indexSetFreeCount(&LLM_piconetSlots) > 0;
}

// --- Sequencers ----------------------------------------------------------------------------

// The feature steps both sequencers share; true when a request went out.
bool feature_step(LLM_LmRecord* conn) {
  LLM_LmProcState& s = st(conn);
  if (!(s.setup_flags & CM_SF_FEATURES_KNOWN)) {
    s.setup_flags |= CM_SF_FEATURES_REQ;
    LLM_lmpSendFeatures(conn, tid_of(conn), LMP_FEATURES_REQ);
    return true;
  }
  if (both_extended(conn) && !(s.setup_flags & CM_SF_PAGE1_KNOWN)) {
    s.setup_flags |= CM_SF_PAGE1_REQ;
    LLM_lmpSendFeaturesExt(conn, tid_of(conn), LMP_EXT_FEATURES_REQ, 1);
    return true;
  }
  if (both_extended(conn) && !(s.setup_flags & CM_SF_PAGE2_KNOWN)) {
    s.setup_flags |= CM_SF_PAGE2_REQ;
    LLM_lmpSendFeaturesExt(conn, tid_of(conn), LMP_EXT_FEATURES_REQ, 2);
    return true;
  }
  return false;
}

// States 3 and 5: features, then LMP_host_connection_req; state 4 once the peer accepted.
void requesting_sequencer(LLM_LmRecord* conn) {
  LLM_LmProcState& s = st(conn);
  if (s.setup_flags & CM_SF_AWAITED) return;
  if (s.name_pending && (s.host_requests & LLM_REQ_NAME) && !(s.setup_flags & CM_SF_HOST_ACCEPTED)) {
    // A connection made for a name: with extended features on both sides the
    // peer's feature pages 0 and 1 first (its host features), then the name.
    if (local_feature(7, 0x80) && LLM_hciSettings.ssp_mode) {
      if (!(s.setup_flags & CM_SF_FEATURES_KNOWN)) {
        s.setup_flags |= CM_SF_FEATURES_REQ;
        return LLM_lmpSendFeatures(conn, tid_of(conn), LMP_FEATURES_REQ);
      }
      if (peer_feature(conn, 7, 0x80) && !(s.setup_flags & CM_SF_PAGE1_KNOWN)) {
        s.setup_flags |= CM_SF_PAGE1_REQ;
        return LLM_lmpSendFeaturesExt(conn, tid_of(conn), LMP_EXT_FEATURES_REQ, 1);
      }
    }
    s.setup_flags |= CM_SF_HOST_REQ_SENT;
    return LLM_lmpSendByte(conn, tid_of(conn), LMP_NAME_REQ, 0);
  }
  if (feature_step(conn)) return;
  if (s.setup_flags & CM_SF_HOST_ACCEPTED) return LLM_cmSetState(conn, CMs_SETUP_REQUESTING_ACCEPTED, 0);
  s.setup_flags |= CM_SF_HOST_REQ_SENT;
  LLM_lmpSend(conn, tid_of(conn), LMP_HOST_CONNECTION_REQ);
}

// States 4 and 6: features, the authentication decision, then the set-up complete
// exchange and connection complete.
void accepting_sequencer(LLM_LmRecord* conn) {
  LLM_LmProcState& s = st(conn);
  // The set-up's authentication is awaited only while the security procedure
  // runs: the flag stays set afterwards to mark that it has run.
  if (s.setup_flags & CM_SF_AWAITED & ~CM_SF_AUTH_STARTED) return;
  if ((s.setup_flags & CM_SF_AUTH_STARTED) && s.security_state != LMP_PROCsIDLE) return;
  if (feature_step(conn)) return;
  // The Secure Connections decision: authentication before the set-up completes
  // while it has not run yet.
  const bool auth_started = (s.setup_flags & CM_SF_AUTH_STARTED) != 0;
  if (LLM_secAuthBeforeSetup(conn) && !auth_started) s.setup_flags |= CM_SF_AUTH_REQUIRED;
  else s.setup_flags = static_cast<uint16_t>(s.setup_flags & ~CM_SF_AUTH_REQUIRED);
  const bool peer_done = (s.setup_flags & CM_SF_PEER_SETUP_DONE) != 0;
  if ((s.setup_flags & CM_SF_AUTH_REQUIRED) ||
      (!LLM_hciSettings.dut_mode && !(s.link_flags & 1) && LLM_hciSettings.auth_enable && s.key_type <= 1)) {
    // Authentication required by the host's settings: the procedure engine takes
    // the connection over once the peer's set-up complete is in; the set-up goes on
    // when it has ended.
    if (peer_done && !auth_started) {
      s.setup_flags |= CM_SF_AUTH_STARTED;
      LLM_startAuthNewConn(conn);
    }
    if (!auth_started || s.security_state != LMP_PROCsIDLE) return;
  }
  if (!(s.setup_flags & CM_SF_OWN_SETUP_SENT)) {
    s.setup_flags |= CM_SF_OWN_SETUP_SENT;
    LLM_afhConnectionSetup(conn);
    LLM_lmpSend(conn, tid_of(conn), LMP_SETUP_COMPLETE);
  }
  if (!peer_done) return;
  LLM_selectPacketTypes(conn);
  LLM_cmConnectionComplete(conn);
  if (peer_feature(conn, 2, 0x02) && local_feature(2, 0x02))  // paging parameter negotiation
    LLM_storePageScanMode(conn->link->peer_addr, s.page_scan_repetition);
  LLM_secPostConnection(conn);
}

// --- Entry and exit actions ----------------------------------------------------------------

void end_of_connection(LLM_LmRecord* conn) {
  LLM_LmProcState& s = st(conn);
  set_busy(conn, 0);
  LLM_LmReleaseJob job = {index_of(conn), s.disconnect_reason,
                          static_cast<uint8_t>((s.cm_bits & CM_PB_NO_DISCONNECT_REPORT) ? 0 : 1)};
  (void)LLM_lmEvent(LLM_LM_EV_RELEASE, conn->link, &job);
}

void disconnect_start(LLM_LmRecord* conn, uint8_t reason) {
  LLM_LmProcState& s = st(conn);
  s.disconnect_reason = reason;
  LLM_withdrawLinkServiceJob(conn);
  LLM_setLinkEncryptionPending(conn, 0);
  LLM_timerStop(kLinkTimer64, index_of(conn));
  (void)LLM_lmpProcEvent(conn, LMP_PROCeINITIATE_LMP_DETACH, nullptr);
  // A name request's own connection ends silently when the user terminated it: the
  // peer hears the reason, the name request ends without it.
  if (reason == 0x13 && !(s.link_flags & 1) && (s.host_requests & LLM_REQ_NAME)) s.disconnect_reason = 0;
  set_busy(conn, 1);
}

void entry(LLM_LmRecord* conn, uint8_t state, uint8_t arg) {
  LLM_LmProcState& s = st(conn);
  switch (state) {
    case CMs_IDLE: return end_of_connection(conn);
    case CMs_LINK_LOST:
      LLM_withdrawLinkServiceJob(conn);
      LLM_timerStop(kLinkTimer64, index_of(conn));
      set_busy(conn, 1);
      // The baseband takes the link down and reports its release (0x83).
      if (conn->link->state) LLM_postDetachJob(conn->link);
      return;
    case CMs_DISCONNECTING: return disconnect_start(conn, arg);
    case CMs_SETUP_REQUESTING:
      restart_guard(conn);
      s.setup_flags = static_cast<uint16_t>(s.setup_flags & ~CM_SF_PEER_SETUP_DONE);
      set_busy(conn, 1);
      return requesting_sequencer(conn);
    case CMs_SETUP_REQUESTING_ACCEPTED:
    case CMs_SETUP_RESPONDING_ACCEPTED: return accepting_sequencer(conn);
    case CMs_SETUP_RESPONDING:
      s.cm_bits |= CM_PB_NO_DISCONNECT_REPORT;
      restart_guard(conn);
      return set_busy(conn, 1);
    case CMs_HOLD:
    case CMs_SNIFF:
      LLM_updateActivityMask();
      return bt_llm_TriggerEvent(23);
    case CMs_HOLD_DISCONNECT:
    case CMs_SNIFF_DISCONNECT: return bt_llm_TriggerEvent(23);
    case CMs_TEST_MODE:
    case CMs_TEST_CONTROL: return LLM_testModeStart(conn);
    default: return;
  }
}

void exit_action(LLM_LmRecord* conn, uint8_t state) {
  switch (state) {
    case CMs_SETUP_REQUESTING:
    case CMs_SETUP_RESPONDING:
      stop_guard(conn);
      return LLM_withdrawLinkServiceJob(conn);
    case CMs_SETUP_REQUESTING_ACCEPTED:
    case CMs_SETUP_RESPONDING_ACCEPTED:
      stop_guard(conn);
      set_busy(conn, 0);
      return LLM_withdrawLinkServiceJob(conn);
    case CMs_HOLD:
    case CMs_SNIFF: return bt_llm_TriggerEvent(23);
    default: return;
  }
}

// --- Set-up events -------------------------------------------------------------------------

// LMP_accepted or LMP_not_accepted of LMP_host_connection_req.
bool of_host_request(const uint8_t* pdu) { return pdu && (pdu[1] & 0x1F) >= 2 && pdu[3] == LMP_HOST_CONNECTION_REQ; }

uint8_t features_event(LLM_LmRecord* conn, uint8_t event) {
  LLM_LmProcState& s = st(conn);
  uint16_t known = 0, asked = 0;
  switch (event) {
    case 0x3A:
    case 0x3B: known = CM_SF_VERSION_KNOWN, asked = CM_SF_VERSION_UNKNOWN; break;
    case 0x3C:
    case 0x3D: known = CM_SF_FEATURES_KNOWN, asked = CM_SF_FEATURES_REQ; break;
    case 0x54: known = CM_SF_PAGE1_KNOWN, asked = CM_SF_PAGE1_REQ; break;
    default: known = CM_SF_PAGE2_KNOWN, asked = CM_SF_PAGE2_REQ; break;
  }
  s.setup_flags = static_cast<uint16_t>((s.setup_flags | known) & ~asked);
  if (event == 0x54 && !LLM_secAuthBeforeSetup(conn))
    s.setup_flags = static_cast<uint16_t>(s.setup_flags & ~CM_SF_AUTH_REQUIRED);
  return 0;
}

void continue_setup(LLM_LmRecord* conn) {
  switch (st(conn).cm_state) {
    case CMs_SETUP_REQUESTING: return requesting_sequencer(conn);
    case CMs_SETUP_REQUESTING_ACCEPTED:
    case CMs_SETUP_RESPONDING_ACCEPTED: return accepting_sequencer(conn);
    default: return;
  }
}

// The peer's LMP_host_connection_req in state 0 or 5; the PDU may become job 6.
uint8_t host_connection_request(LLM_LmRecord* conn, uint8_t* pdu, bool* kept) {
  const uint8_t tid = pdu ? (pdu[2] & 1) : (tid_of(conn) ^ 1);
  uint8_t accept = 0, role_switch = 0;
  if (!LLM_filterConnectionRequest(conn->link, &accept, &role_switch)) {
    LLM_lmpSendNotAccepted(conn, tid, LMP_HOST_CONNECTION_REQ, 0x0D);
    return 0;
  }
  if (st(conn).cm_state == CMs_IDLE) LLM_cmSetState(conn, CMs_SETUP_RESPONDING, 0);
  if (accept && !role_switch) {
    if (!piconet_available(conn)) {
      LLM_lmpSendNotAccepted(conn, tid, LMP_HOST_CONNECTION_REQ, 0x1F);
      return 0;
    }
    LLM_lmpSendAccepted(conn, tid, LMP_HOST_CONNECTION_REQ);
    LLM_cmSetState(conn, CMs_SETUP_RESPONDING_ACCEPTED, 0);
    return 0;
  }
  if (accept) return LLM_lmpProcEvent(conn, LMP_PROCeO_ROLE_SWITCH, nullptr);
  // The host decides: the PDU becomes the incoming-connection job (a lent buffer
  // cannot be kept: the request is then left unanswered until the guard ends it).
  if (!pdu || !kept) return 0;
  pdu[0] = LLM_LMJOB_INCOMING;
  pdu[1] = index_of(conn);
  BT_BufQueuePut(pdu, &BT_Queues[BT_Q_LLM_JOBS]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  *kept = true;
  restart_guard(conn);
  return 0;
}

// The host's answer in state 5.
uint8_t host_decision(LLM_LmRecord* conn, uint8_t event, uint8_t reason) {
  LLM_LmProcState& s = st(conn);
  const uint8_t tid = tid_of(conn) ^ 1;  // the peer's transaction
  switch (event) {
    case CMeHOST_ACCEPT_AS_MASTER:
      if (master_of(conn->link)) {
        LLM_lmpSendAccepted(conn, tid, LMP_HOST_CONNECTION_REQ);
        s.setup_flags |= CM_SF_HOST_ACCEPTED;
        LLM_cmSetState(conn, CMs_SETUP_REQUESTING, 0);
        return 0;
      }
      if (!piconet_available(conn)) {
        LLM_lmpSendNotAccepted(conn, tid, LMP_HOST_CONNECTION_REQ, 0x1F);
        return 0x1F;
      }
      LLM_lmpSendAccepted(conn, tid, LMP_HOST_CONNECTION_REQ);
      LLM_cmSetState(conn, CMs_SETUP_RESPONDING_ACCEPTED, 0);
      return 0;
    case CMeHOST_ACCEPT:
      stop_guard(conn);
      if (s.setup_flags & CM_SF_ROLE_SWITCH_ALLOWED) return LLM_lmpProcEvent(conn, LMP_PROCeO_ROLE_SWITCH, nullptr);
      if (!piconet_available(conn)) {
        LLM_lmpSendNotAccepted(conn, tid, LMP_HOST_CONNECTION_REQ, 0x0D);
        return 0x0D;
      }
      LLM_lmpSendAccepted(conn, tid, LMP_HOST_CONNECTION_REQ);
      LLM_cmSetState(conn, CMs_SETUP_RESPONDING_ACCEPTED, 0);
      return 0;
    default:  // reject with the host's reason
      LLM_lmpSendNotAccepted(conn, tid, LMP_HOST_CONNECTION_REQ, reason ? reason : 0x1F);
      stop_guard(conn);
      return 0;
  }
}

// --- Connected states ----------------------------------------------------------------------

// The parameters of the event being run (hold and sniff starts), else null.
const void* g_params;
constexpr uint8_t kEvAuthComplete = 0x06, kEvLinkKeyChanged = 0x09, kEvKeyRefreshComplete = 0x30;
constexpr uint8_t LMP_ERR_NOT_ALLOWED_HERE = 0x0C;

// The host's authentication and link-key change requests in progress end with
// the status (the security procedures' request bits 0x0040 and 0x0100).
void end_security_requests(LLM_LmRecord* conn, uint8_t status) {
  LLM_LmProcState& s = st(conn);
  if (s.sec_requests & 0x0040) {
    s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x0040);
    LLM_HCI_sendStatusHandle(kEvAuthComplete, status, conn->link->handle);
  }
  if (s.sec_requests & 0x0100) {
    s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x0100);
    LLM_HCI_sendStatusHandle(kEvLinkKeyChanged, status, conn->link->handle);
  }
}

// The host's Master Link Key request (bit 0x0020) ends with HCI Master Link Key
// Complete and the link's key flag: at the end of the key's authentication, or,
// on an encrypted link, once encryption is on again with the new key (a master
// restarts it). True when the request was ended here.
bool end_master_key_request(LLM_LmRecord* conn, uint8_t event, uint8_t status) {
  LLM_LmProcState& s = st(conn);
  if (!(s.sec_requests & 0x0020)) return false;
  const bool success = event == LLM_CM_PROC_SUCCESS || event == LLM_CM_PROC_NEW_KEY;
  if (success && (s.link_flags & 3)) {
    if (!LLM_lmpIsSlave(conn->link)) (void)LLM_lmpProcEvent(conn, 0x26, nullptr);
    return false;
  }
  s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x0020);
  LLM_HCI_sendMasterLinkKeyComplete(status, conn->link->handle, s.key_type == 1 ? 1 : 0);
  return true;
}

// The end of a sniff: the sniff job's exit on the baseband.
void end_sniff(LLM_LmRecord* conn) { LLM_postSniffExitJob(conn->link); }

uint8_t connected_event(LLM_LmRecord* conn, uint8_t event, uint8_t status, uint8_t* pdu, bool* kept) {
  LLM_LmProcState& s = st(conn);
  switch (event) {
    case CMeDISCONNECT:
      if (s.cm_state == CMs_SNIFF) {
        (void)LLM_lmpToProcedure(LLM_LMP_TO_SNIFF, 0x4B, conn, nullptr, false);
        LLM_cmSetState(conn, CMs_SNIFF_DISCONNECT, status);
        return 0;
      }
      LLM_cmSetState(conn, CMs_DISCONNECTING, status);
      return 0;
    case LLM_CM_PROC_SUCCESS:
    case LLM_CM_PROC_NEW_KEY:
    case LLM_CM_PROC_FAILED: {
      // A security procedure's outcome ends the host's request in progress.
      const uint8_t result = event == LLM_CM_PROC_FAILED ? (status ? status : uint8_t{LMP_ERR_UNSPECIFIED}) : 0;
      if (event == LLM_CM_PROC_NEW_KEY)
        LLM_HCI_sendLinkKeyNotification(conn->link->peer_addr, conn->link->link_key, s.hci_key_type);
      if (event == LLM_CM_PROC_FAILED && !(s.sec_requests & 0x0020)) s.key_type = 3;  // back to the stored link key
      (void)end_master_key_request(conn, event, result);
      // A pairing on an encrypted Secure Connections link: the key refresh that
      // follows ends the host's authentication request (outcome 8 or 9).
      if (event == LLM_CM_PROC_FAILED) s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0040);
      else if (LLM_secRefreshAfterPairing(conn)) {
        LLM_setLinkEncryptionPending(conn, 1);
        return 0;
      }
      end_security_requests(conn, result);
      LLM_setLinkEncryptionPending(conn, 1);
      return 0;
    }
    case 8:
    case 9: {
      // Encryption changed: the host's encryption request (else a key refresh)
      // and an authentication in progress end with the status.
      const uint8_t result = event == 9 ? (status ? status : uint8_t{LMP_ERR_UNSPECIFIED}) : 0;
      if (s.host_requests & LLM_REQ_ENCRYPTION)
        LLM_HCI_completeEncryptionChange(conn, result, LLM_secLinkEnciphered(conn->link) ? 1 : 0);
      else if (!end_master_key_request(conn, event, result))
        LLM_HCI_sendStatusHandle(kEvKeyRefreshComplete, result, conn->link->handle);
      end_security_requests(conn, result);
      LLM_setLinkEncryptionPending(conn, 1);
      if (!LLM_lmpIsSlave(conn->link)) LLM_secPostEncryption(conn);
      if (conn->link->piconet && conn->link->piconet->role == 0) LLM_secSyncBroadcastEncryption(conn);
      return 0;
    }
    case CMeHOLD_STARTED: {
      const auto* hold = static_cast<const LLM_HoldParams*>(g_params);
      if (!hold) return PFAL_DBG_Fault(kFile, __LINE__), LMP_ERR_NOT_ALLOWED_HERE;
      LLM_withdrawLinkServiceJob(conn);
      LLM_postHoldJob(conn->link, hold);
      LLM_HCI_sendModeChange(0, conn->link->handle, 1, hold->time);
      LLM_cmSetState(conn, CMs_HOLD, 0);
      LLM_cmAllInHoldCheck();
      return 0;
    }
    case CMeHCI_SNIFF_MODE:
      if (s.cm_state != CMs_CONNECTED) return LMP_ERR_NOT_ALLOWED_HERE;
      return LLM_lmpToProcedure(LLM_LMP_TO_SNIFF, 0x47, conn, pdu, false);
    case CMeSNIFF_STARTED: {
      const auto* sniff = static_cast<const LLM_SniffJobParams*>(g_params);
      if (!sniff) return PFAL_DBG_Fault(kFile, __LINE__), LMP_ERR_NOT_ALLOWED_HERE;
      if (LLM_lmpIsSlave(conn->link)) LLM_postSniffJob(conn->link, sniff);
      LLM_cmSniffMark = 1;
      CxM_MSG_BT2CP_Sniff(index_of(conn), 2u * sniff->tsniff, 2u * (sniff->attempt + sniff->timeout), 1, 0);
      LLM_HCI_sendModeChange(0, conn->link->handle, 2, sniff->tsniff);
      LLM_cmSetState(conn, CMs_SNIFF, 0);
      LLM_multislotUpdateAll(0);
      return 0;
    }
    case CMeSNIFF_ENDED:
      if (s.cm_state != CMs_SNIFF) return LMP_ERR_UNSPECIFIED;
      conn->sniff_flags = static_cast<uint8_t>(conn->sniff_flags & ~LLM_SNIFF_PENDING);
      end_sniff(conn);
      LLM_cmSetState(conn, CMs_CONNECTED, 0);
      LLM_cmSniffMark = 0;
      CxM_MSG_BT2CP_Sniff(index_of(conn), 0, 0, 2, 0);
      LLM_HCI_sendModeChange(0, conn->link->handle, 0, 0);
      LLM_multislotUpdateAll(0);
      return 0;
    case CMeHOST_CHANGE_PACKET_TYPE: {
      // The host's packet types (the parameter) become a reported change job.
      const auto* types = static_cast<const uint16_t*>(g_params);
      if (!types) return PFAL_DBG_Fault(kFile, __LINE__), LMP_ERR_NOT_ALLOWED_HERE;
      if (BT_StaticPools[BT_POOL_HCI_CMD_SMALL].free_count < 3) return PFAL_DBG_Fault(kFile, __LINE__), 0x07;
      LLM_HCI_SendCommandStatus(0, 0x040F);
      LLM_setMaxSlots(conn, LLM_PT_JOB_HOST | LLM_PT_JOB_REPORT, *types);
      return 0;
    }
    case LLM_CM_ROLE_SWITCH_DONE:
      s.peer_max_slots = s.granted_max_slots = 1;
      LLM_setLinkEncryptionPending(conn, 1);
      LLM_cmScanUpdate();
      return 0;
    case CMeLMP_SWITCH_REQ:
      // The link's and the default link policy must both allow a role switch.
      if (!(s.link_policy & 1) || !(LLM_hciSettings.default_link_policy & 1) || !pdu || !kept)
        return LMP_ERR_ROLE_CHANGE;
      pdu[0] = LLM_LMJOB_PEER_SWITCH;
      pdu[1] = index_of(conn);
      BT_BufQueuePut(pdu, &BT_Queues[BT_Q_LLM_JOBS]);
      bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      *kept = true;
      return 0;
    case 0x36: return LLM_lmpToProcedure(LLM_LMP_TO_SNIFF, 0x48, conn, pdu, false);
    case 0x39: {
      // The peer's preferred rate steers the types we send it. A connection on the
      // basic-rate packet-type table takes rate 0 ("no preference") as every
      // basic-rate type, not only the FEC ones the rate's bits name.
      if (pdu) {
        const uint8_t rate = pdu[3];
        s.preferred_types = rate == 0 && s.pt_mode == 0 ? kAllBasicRate : hif_server_AclPacketTypeMask(rate);
      }
      LLM_selectPacketTypes(conn);
      return 0;
    }
    case CMeLMP_HOST_CONNECTION_REQ:
      LLM_lmpSendNotAccepted(conn, pdu ? (pdu[2] & 1) : (tid_of(conn) ^ 1), LMP_HOST_CONNECTION_REQ, 0x24);
      return 0;
    case 0x31:  // the master's LMP_temp_rand: the overlay of the master key
      if (pdu) LLM_secTempRandReceived(conn, pdu);
      return 0;
    case 0x32:  // the master's LMP_temp_key (on the semi-permanent key)
      if (!LLM_lmpIsSlave(conn->link)) return 0;
      return LLM_lmpProcEvent(conn, 0x6D, pdu);
    case 0x43:  // LMP_use_semi_permanent_key (on the temporary key)
      if (!LLM_lmpIsSlave(conn->link)) return 0;
      return LLM_lmpProcEvent(conn, 0x6B, pdu);
    case 0x0B:
    case 0x4D:
    case 0x4E: return 0;  // the security and QoS answers go to the procedure engine
    default: return LMP_ERR_UNSPECIFIED;
  }
}

uint8_t run(LLM_LmRecord* conn, uint8_t event, uint8_t status, uint8_t* pdu, bool* kept) {
  LLM_LmProcState& s = st(conn);
  const uint8_t state = s.cm_state;
  if (state & 0x20) restart_guard(conn);

  // Events that every state (or most) takes.
  if (event == CMeSUPERVISION_TIMEOUT && state != CMs_LINK_LOST) {
    // A disconnection under way keeps the reason it started with.
    if (status && state != CMs_DISCONNECTING) s.disconnect_reason = status;
    if (conn->link->state == 0) {
      s.disconnect_reason = 4;  // no baseband link: whatever the timeout brought
      LLM_cmSetState(conn, CMs_IDLE, 0);
    } else {
      LLM_cmSetState(conn, CMs_LINK_LOST, 0);
    }
    return 0;
  }
  if ((event == CMeNAME_REJECTED || event == CMeNAME_COMPLETE) && state != CMs_SETUP_REQUESTING) {
    if (LLM_HCI_takeRequest(conn, LLM_REQ_NAME) || s.name_pending) {
      s.host_requests |= LLM_REQ_NAME;
      s.name_pending = 0;
      const uint8_t reason = event == CMeNAME_REJECTED && pdu && (pdu[1] & 0x1F) >= 3 ? pdu[4] : 0x1F;
      LLM_HCI_completeRemoteName(conn, event == CMeNAME_REJECTED ? reason : 0);
    }
    return 0;
  }
  if (event >= 0x3A && event <= 0x3D) {
    features_event(conn, event);
    continue_setup(conn);
    return 0;
  }
  if (event == 0x54 || event == 0x55) {
    features_event(conn, event);
    continue_setup(conn);
    return 0;
  }

  switch (state) {
    case CMs_IDLE:
      if (event == CMeLINK_UP_LOCAL) return LLM_cmSetState(conn, CMs_SETUP_REQUESTING, 0), 0;
      if (event == CMePAGESCAN_SUCCESS) {
        // The page scan's reserved link is now this connection's: the next scan
        // evaluation reserves another.
        if (LLM_pageScanRec.setup_link == conn->link) {
          LLM_pageScanRec.setup_link = nullptr;
          LLM_pageScanRec.reserved_piconet = nullptr;
        }
        return LLM_cmSetState(conn, CMs_SETUP_RESPONDING, 0), 0;
      }
      if (event == CMeLMP_HOST_CONNECTION_REQ) return host_connection_request(conn, pdu, kept);
      return LMP_ERR_UNSPECIFIED;
    case CMs_LINK_LOST:
    case CMs_DISCONNECTING:
      if (event == CMeLMS_DISCONNECT_COMPLETE) return LLM_cmSetState(conn, CMs_IDLE, 0), 0;
      if (event == CMeDISCONNECT) return 0;
      return LMP_ERR_UNSPECIFIED;
    case CMs_SETUP_REQUESTING:
    case CMs_SETUP_REQUESTING_ACCEPTED:
      if (event == CMeLMP_ACCEPTED && of_host_request(pdu)) {
        stop_guard(conn);
        s.setup_flags = static_cast<uint16_t>((s.setup_flags | CM_SF_HOST_ACCEPTED) & ~CM_SF_HOST_REQ_SENT);
        continue_setup(conn);
        return 0;
      }
      if (event == CMeLMP_NOT_ACCEPTED && of_host_request(pdu)) {
        stop_guard(conn);
        const uint8_t reason = (pdu[1] & 0x1F) >= 3 && pdu[4] ? pdu[4] : 0x1F;
        s.setup_flags = static_cast<uint16_t>(s.setup_flags & ~CM_SF_HOST_REQ_SENT);
        LLM_cmSetState(conn, CMs_DISCONNECTING, reason);
        return 0;
      }
      if ((event == CMeNAME_REJECTED || event == CMeNAME_COMPLETE)) {
        const uint8_t reason = event == CMeNAME_COMPLETE ? 0x13 : (pdu && (pdu[1] & 0x1F) >= 3 ? pdu[4] : 0x1F);
        LLM_cmSetState(conn, CMs_DISCONNECTING, reason);
        return 0;
      }
      [[fallthrough]];
    case CMs_SETUP_RESPONDING:
    case CMs_SETUP_RESPONDING_ACCEPTED:
      if (event == CMeLMP_SETUP_COMPLETE) {
        s.setup_flags |= CM_SF_PEER_SETUP_DONE;
        if (s.setup_flags & CM_SF_OWN_SETUP_SENT) {
          LLM_selectPacketTypes(conn);
          LLM_cmConnectionComplete(conn);
          LLM_secPostConnection(conn);
        } else {
          continue_setup(conn);
        }
        return 0;
      }
      if (state == CMs_SETUP_RESPONDING) {
        if (event == CMeHOST_ACCEPT || event == CMeHOST_ACCEPT_AS_MASTER || event == CMeHOST_REJECT)
          return host_decision(conn, event, status);
        if (event == CMeLMP_HOST_CONNECTION_REQ) return host_connection_request(conn, pdu, kept);
      }
      if (event == CMeDISCONNECT) return LLM_cmSetState(conn, CMs_DISCONNECTING, status), 0;
      if (event == 8 || event == 9) {
        // Encryption changed during the set-up: Connection Complete reports it. On
        // the requesting side, as master, the piconet broadcast link follows.
        if (state == CMs_SETUP_REQUESTING_ACCEPTED && conn->link->piconet && conn->link->piconet->role == 0)
          LLM_secSyncBroadcastEncryption(conn);
        continue_setup(conn);
        return 0;
      }
      if (event == LLM_CM_PROC_SUCCESS || event == LLM_CM_PROC_NEW_KEY || event == LLM_CM_PROC_FAILED) {
        // The authentication of the set-up ended: a failure ends the connection; a
        // pairing on the way gives the host its new key before the set-up goes on.
        if (event == LLM_CM_PROC_FAILED) return LLM_cmSetState(conn, CMs_DISCONNECTING, status ? status : 0x05), 0;
        if (event == LLM_CM_PROC_NEW_KEY)
          LLM_HCI_sendLinkKeyNotification(conn->link->peer_addr, conn->link->link_key, s.hci_key_type);
        continue_setup(conn);
        return 0;
      }
      if (event == LLM_CM_ROLE_SWITCH_DONE) {
        // The switch asked before accepting the peer's connection has ended.
        if (state == CMs_SETUP_RESPONDING && status == 0) return host_decision(conn, CMeHOST_ACCEPT_AS_MASTER, 0);
        return 0;
      }
      return LMP_ERR_UNSPECIFIED;
    case CMs_CONNECTED:
    case CMs_SNIFF: return connected_event(conn, event, status, pdu, kept);
    case CMs_HOLD:
      if (event == CMeDISCONNECT) {
        s.cm_bits |= CM_PB_HOLD_DISCONNECT;
        LLM_cmSetState(conn, CMs_HOLD_DISCONNECT, status);
        return 0;
      }
      if (event == CMeEXIT_HOLD) {
        if (status == 8) {
          s.disconnect_reason = 8;
          LLM_cmSetState(conn, CMs_LINK_LOST, 0);
        } else {
          LLM_cmSetState(conn, CMs_CONNECTED, 0);
        }
        LLM_HCI_sendModeChange(status == 8 ? 8 : 0, conn->link->handle, 0, 0);
        LLM_cmAllInHoldCheck();
        return status == 8 ? 0 : 1;
      }
      return LMP_ERR_UNSPECIFIED;
    case CMs_HOLD_DISCONNECT:
    case CMs_SNIFF_DISCONNECT:
      if (event == CMeSNIFF_ENDED) {
        conn->sniff_flags = static_cast<uint8_t>(conn->sniff_flags & ~LLM_SNIFF_PENDING);
        end_sniff(conn);
        return LLM_cmSetState(conn, CMs_DISCONNECTING, s.disconnect_reason), 0;
      }
      return LMP_ERR_UNSPECIFIED;
    case CMs_TEST_CONTROL:
      if (event == CMeDISCONNECT) return LLM_cmSetState(conn, CMs_DISCONNECTING, status), 0;
      if (event == CMeHOST_CHANGE_PACKET_TYPE) return LLM_HCI_SendCommandStatus(0x0C, 0x040F), 0;
      if (event == 0x4F || event == 0x51) return 0;
      if (event == 0x52 || event == 0x53) return LLM_cmSetState(conn, CMs_DISCONNECTING, 0x13), 0;
      return LMP_ERR_UNSPECIFIED;
    default: return LMP_ERR_UNSPECIFIED;
  }
}

uint8_t event_entry(LLM_LmRecord* conn, uint8_t event, uint8_t status, uint8_t* pdu, bool* kept) {
  if (!conn || !conn->link) {
    if (BT_DBG_LogMask() & BT_DBG_MASK_LEVELS) BT_DBG_LogText(2, "Invalid Active Conn");
    return 0;
  }
  const uint8_t result = run(conn, event, status, pdu, kept);
  if (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS) {
    const uint8_t trace[3] = {static_cast<uint8_t>(conn->proc.cm_state & 0x1F), event, conn->link->link_index};
    PFAL_DBG_LogPacket(2, kTraceKind, trace, sizeof trace);
  }
  return result;
}
}  // namespace

// --- Entry points ---------------------------------------------------------------------------

uint8_t LLM_cmEvent(LLM_LmRecord* conn, uint8_t event, uint8_t status) {
  return event_entry(conn, event, status, nullptr, nullptr);
}

uint8_t LLM_cmPduEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* pdu, bool may_keep) {
  bool kept = false;
  // Only PDU events read their buffer; a buffer whose length cannot hold the
  // opcode byte is not read as a PDU.
  uint8_t* read = pdu && (pdu[1] & 0x1F) >= 1 ? pdu : nullptr;
  const uint8_t result = event_entry(conn, event, 0, read, may_keep ? &kept : nullptr);
  if (may_keep && !kept && result == 0 && pdu) BT_BufFree(pdu);
  return result;
}

uint8_t LLM_cmParamEvent(LLM_LmRecord* conn, uint8_t event, const void* params) {
  g_params = params;
  const uint8_t result = event_entry(conn, event, 0, nullptr, nullptr);
  g_params = nullptr;
  return result;
}

uint8_t LLM_cmSniffMark;

void LLM_cmSetState(LLM_LmRecord* conn, uint8_t state, uint8_t arg) {
  LLM_LmProcState& s = conn->proc;
  if ((s.cm_state & 0x1F) >= 17) return PFAL_DBG_Fault(kFile, 1260);
  exit_action(conn, s.cm_state);
  s.cm_state = state;
  if ((state & 0x1F) >= 17 || kStates[state & 0x1F] != state) return PFAL_DBG_Fault(kFile, 1288);
  entry(conn, state, arg);
}

void LLM_disconnectUnlessIdle(LLM_LinkRecord* link, uint8_t reason) {
  if (!link || !link->lm) return;
  const uint8_t state = link->lm->proc.cm_state;
  if (state == CMs_IDLE || state == CMs_LINK_LOST || state == CMs_DISCONNECTING) return;
  LLM_cmSetState(link->lm, CMs_DISCONNECTING, reason);
}

bool LLM_setupCompleteReceived(const LLM_LinkRecord* link) {
  return link && link->lm && (link->lm->proc.setup_flags & CM_SF_PEER_SETUP_DONE);
}

void LLM_setLinkEncryptionPending(LLM_LmRecord* conn, uint8_t pending) {
  if (!conn) return;
  LLM_LmProcState& s = conn->proc;
  if (!pending) {
    s.conn_flags = static_cast<uint8_t>(s.conn_flags & ~0x04);
    return;
  }
  if (s.cm_state & 0x20) return;  // being set up
  if (s.proc_kind && !(s.link_flags & 1)) return;  // an encryption mode, not yet on
  s.conn_flags |= 0x04;
}

// The link's pending procedure is the packet-type-table procedure, the one whose
// record the link manager holds for a link.
void LLM_procCancelPending(LLM_LinkRecord* link) {
  BT_BufLock();
  BT_PttCancel(link);
  BT_BufUnlock();
}

void LLM_cmConnectionComplete(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  LLM_LinkRecord* link = conn->link;
  s.cm_state = CMs_CONNECTED;
  LLM_selectPacketTypes(conn);
  (void)LLM_lmEvent(LLM_LM_EV_CONNECTED, link, nullptr);
  LLM_HCI_sendConnectionComplete(0, link, 0, 1);
  s.cm_bits = static_cast<uint16_t>(s.cm_bits & ~(CM_PB_HOST_AWAITS_COMPLETE | CM_PB_NO_DISCONNECT_REPORT));
  s.power_flags = static_cast<uint8_t>(s.power_flags & ~0x06);
  CxM_MSG_BT2CP_ConnEstEnd();
  const uint8_t* a = link->peer_addr;
  CxM_MSG_BT2CP_ACLConnection(link->link_index, LLM_lmpIsSlave(link) ? 1 : 0, 0, a[3], a[4], a[5]);
  (void)PFAL_COEX_KTA_ReportAcl(link);
  s.setup_flags = static_cast<uint16_t>(s.setup_flags & ~CM_SF_COEX_ESTABLISHING);
  LLM_setLinkEncryptionPending(conn, 1);
  if (!LLM_hciSettings.dut_mode) {
    if (peer_feature(conn, 0, 0x10)) LLM_lmpSend(conn, tid_of(conn), LMP_TIMING_ACCURACY_REQ);
    LLM_setMaxSlots(conn, 0, s.host_packet_types);
    if (peer_feature(conn, 1, 0x80) && local_feature(1, 0x80)) LLM_lmpSend(conn, tid_of(conn), LMP_AUTO_RATE);
  }
  s.power_flags = static_cast<uint8_t>(s.power_flags & ~0x01);
  LLM_pageScanModeServeMark(conn);
}

// --- Link creation ---------------------------------------------------------------------------

LLM_LinkRecord* LLM_cmCreateLink(SYS_DB_PiconetRecord* piconet) {
  const uint8_t index = LLM_indexSetTakeFirst(&LLM_linkIndexes);
  if (index == LLM_INDEX_NONE) return nullptr;
  LLM_LinkRecord* link = LLM_connDbAllocLink(index);
  LLM_LmRecord* lm = link ? LLM_connDbAllocLmRecord() : nullptr;
  void* side = lm ? LLM_connDbAllocSideRecord() : nullptr;
  if (!side) {
    if (lm) LLM_connDbReleaseLmRecord(lm);
    if (link) LLM_connDbFreeLink(link);
    LLM_indexSetRelease(&LLM_linkIndexes, index);
    return nullptr;
  }
  link->piconet = piconet;
  link->lm = lm;
  lm->link = link;
  lm->side = side;
  LLM_powerControlInit(link);
  LLM_lmStateInit(lm);
  auto* words = static_cast<uint32_t*>(side);
  words[0] = 0x80000000u;
  link->auth_payload_timeout = 3000;
  lm->proc.link_policy = LLM_hciSettings.default_link_policy;
  LLM_secNewLink(lm);  // no link key known until the host or the stored keys give one
  return link;
}

LLM_LinkRecord* LLM_cmCreateMasterLink(const uint8_t* bd_addr, uint16_t packet_types, SYS_DB_PiconetRecord* piconet) {
  uint8_t lt_addr = 0;
  if (!piconet || !LLM_ltAddrAlloc(&lt_addr)) return nullptr;
  LLM_LinkRecord* link = LLM_cmCreateLink(piconet);
  if (!link) {
    LLM_ltAddrRelease(lt_addr);
    return nullptr;
  }
  link->lt_addr = lt_addr;
  link->lm->proc.pt_mode = 0;
  // The connection takes its LT_ADDR's entry and flow word in the piconet.
  piconet->lt_slots[lt_addr] = link->lm;
  piconet->lt_words[lt_addr] = kDefaultFlow | 1;
  std::memcpy(link->peer_addr, bd_addr, 6);
  link->lm->proc.host_packet_types = packet_types;
  return link;
}

LLM_LinkRecord* LLM_cmCreateSlaveLink(const uint8_t* bd_addr, uint16_t packet_types) {
  SYS_DB_PiconetRecord* piconet = LLM_connDbAllocPiconet();
  if (!piconet) return nullptr;
  const uint8_t slot = piconet->link_index;
  piconet->role = 1;
  LLM_LinkRecord* link = LLM_cmCreateLink(piconet);
  if (!link) {
    LLM_indexSetRelease(&LLM_piconetSlots, slot);
    return nullptr;
  }
  std::memcpy(link->peer_addr, bd_addr, 6);
  link->lm->proc.host_packet_types = packet_types;
  return link;
}

uint8_t LLM_cmCreateConnection(const uint8_t* bd_addr, uint16_t packet_types, uint8_t repetition_mode,
                               uint8_t allow_role_switch, LLM_LinkRecord** out) {
  *out = nullptr;
  if (!(LLM_getRemoteFeatureBits(LLM_getLocalFeatures()) & packet_types)) return 0x11;
  if (LLM_inquiryScanRec.scan_state == kScanStateNoPage) return 0x09;
  LLM_LinkRecord* link = LLM_cmCreateMasterLink(bd_addr, packet_types, SYS_DB_piconets[3]);
  if (!link && LLM_pageScanLink()) {
    // The page scan's reserved link gives its records back for this one.
    LLM_stopPageScan();
    link = LLM_cmCreateMasterLink(bd_addr, packet_types, SYS_DB_piconets[3]);
  }
  if (!link) return 0x09;
  LLM_LmProcState& s = link->lm->proc;
  s.page_scan_repetition = repetition_mode > 2 ? 1 : repetition_mode;
  s.cm_bits |= CM_PB_HOST_AWAITS_COMPLETE;
  if (allow_role_switch) s.setup_flags |= CM_SF_ROLE_SWITCH_ALLOWED;
  SYS_DB_CollectAclLinks();
  LLM_cmScanUpdate();
  *out = link;
  return 0;
}

// --- Scans -----------------------------------------------------------------------------------

namespace {
uint8_t g_suspended_scans;  // scans the link states suspend (all links in hold)
bool g_all_in_hold;

// The page-scan reservation: a slave link with the local address in a piconet of
// its own, for the connection an incoming page will set up.
void reserve_page_scan() {
  LLM_PageScanRecord& r = LLM_pageScanRec;
  if (r.reserved_piconet || LLM_inquiryScanRec.scan_state == kScanStateHeld) return;
  const uint8_t* local = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  static const uint8_t kNone[6] = {};
  LLM_LinkRecord* link = LLM_cmCreateSlaveLink(local ? local : kNone, kPageScanPacketTypes);
  if (!link) return;
  r.setup_link = link;
  r.reserved_piconet = link->piconet;
}
}  // namespace

uint8_t LLM_cmScanBlock;

void LLM_cmScanUpdate(void) {
  const uint8_t scan_state = LLM_inquiryScanRec.scan_state;
  if (LLM_dutLoopbackLink() || scan_state == kScanStateHeld || scan_state == kScanStateFrozen) return;
  const uint8_t wanted = static_cast<uint8_t>(LLM_hciSettings.scan_enable & 3 & ~g_suspended_scans & ~LLM_cmScanBlock);
  if (!(wanted & 1)) LLM_stopInquiryScan();
  if (!(wanted & 2)) LLM_stopPageScan();
  if (wanted & 2) {
    reserve_page_scan();
    LLM_startPageScanJob();
  }
  if (wanted & 1) LLM_startInquiryScanJob();
  LLM_updateActivityMask();
}

LLM_LinkRecord* LLM_pageScanLink(void) {
  return LLM_pageScanRec.reserved_piconet ? LLM_pageScanRec.setup_link : nullptr;
}

void LLM_cmAllInHoldCheck(void) {
  uint32_t connected = 0, held = 0;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    if (!e.record || e.kind != LLM_LINK_ACL || !e.record->lm) continue;
    const uint8_t state = e.record->lm->proc.cm_state;
    if (!(state & 0x40)) continue;
    ++connected;
    if (state == CMs_HOLD) ++held;
  }
  const bool all = connected > 0 && held == connected;
  if (all == g_all_in_hold) return;
  g_all_in_hold = all;
  g_suspended_scans = all ? static_cast<uint8_t>(LLM_hciSettings.hold_mode_activity & 3) : 0;
  if (all && (LLM_hciSettings.hold_mode_activity & 4)) LLM_periodicInquirySuspend();
  if (!all) LLM_periodicInquiryResume();
  LLM_cmScanUpdate();
}
