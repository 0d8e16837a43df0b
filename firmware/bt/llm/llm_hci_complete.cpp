// The deferred completions of the host's requests on a connection: the remote
// information, the remote name, Encryption Change and the QoS completion.
#include "llm_hci_cmd.h"
#include "slc_acl_frag.h"
#include "llm_hci_event.h"
#include "sys_db.h"

// Tests and clears the pending bit in one step. The completions that start with it therefore send
// one event per request: a second completion, or one the host never asked for, finds the bit clear
// and is dropped.
bool LLM_HCI_takeRequest(LLM_LmRecord* conn, uint16_t bit) {
  if (!conn || !(conn->proc.host_requests & bit)) return false;
  conn->proc.host_requests = static_cast<uint16_t>(conn->proc.host_requests & ~bit);
  return true;
}

namespace {
// A record without a link reports handle 0 instead of following a null pointer.
uint16_t handle_of(const LLM_LmRecord* conn) { return conn->link ? conn->link->handle : 0; }
}  // namespace

// On failure the features pointer is null, and the sender then leaves the eight feature bytes
// zero.
void LLM_HCI_completeRemoteFeatures(LLM_LmRecord* conn, uint8_t status) {
  if (!LLM_HCI_takeRequest(conn, LLM_REQ_FEATURES)) return;
  LLM_HCI_sendRemoteFeatures(status, handle_of(conn), status ? nullptr : conn->proc.remote_features);
}

void LLM_HCI_completeRemoteExtFeatures(LLM_LmRecord* conn, uint8_t status, uint8_t page, uint8_t max_page,
                                       const uint8_t* features) {
  if (!LLM_HCI_takeRequest(conn, LLM_REQ_EXT_FEATURES)) return;
  if (status) LLM_HCI_sendRemoteExtFeatures(status, handle_of(conn), 0, 0, nullptr);
  else LLM_HCI_sendRemoteExtFeatures(0, handle_of(conn), page, max_page, features);
}

void LLM_HCI_completeRemoteVersion(LLM_LmRecord* conn, uint8_t status) {
  if (!LLM_HCI_takeRequest(conn, LLM_REQ_VERSION)) return;
  const LLM_LmProcState& s = conn->proc;
  if (status) LLM_HCI_sendRemoteVersion(status, handle_of(conn), 0, 0, 0);
  else LLM_HCI_sendRemoteVersion(0, handle_of(conn), s.remote_version, s.remote_company, s.remote_subversion);
}

void LLM_HCI_completeClockOffset(LLM_LmRecord* conn, uint8_t status) {
  // Tested before the request is taken, so a call for a link on another piconet leaves the request
  // pending.
  if (!conn || !conn->link || conn->link->piconet != SYS_DB_piconets[SYS_DB_PICONETS - 1]) return;
  if (!LLM_HCI_takeRequest(conn, LLM_REQ_CLOCK_OFFSET)) return;
  LLM_HCI_sendClockOffsetComplete(status, handle_of(conn), status ? 0 : conn->proc.clock_offset);
}

void LLM_HCI_completeRemoteName(LLM_LmRecord* conn, uint8_t status) {
  if (!LLM_HCI_takeRequest(conn, LLM_REQ_NAME)) return;
  LLM_LmProcState& s = conn->proc;
  uint8_t* event = s.name_event;
  const uint8_t* name = status ? nullptr : s.name_buffer;
  // The record lets go of both pointers before the send, because the queued event no longer
  // belongs to it.
  s.name_event = nullptr;
  s.name_buffer = nullptr;
  if (!event || !conn->link) return;
  LLM_HCI_sendRemoteNameComplete(event, status, conn->link->peer_addr, name);
}

// Does not depend on a pending host request: the bit is cleared if set, and the change is reported
// either way.
void LLM_HCI_completeEncryptionChange(LLM_LmRecord* conn, uint8_t status, uint8_t enable) {
  if (!conn) return;
  LLM_LmProcState& s = conn->proc;
  s.host_requests = static_cast<uint16_t>(s.host_requests & ~LLM_REQ_ENCRYPTION);
  // The held data goes out now: enciphered, or (refused, failed) as the link stands.
  s.conn_flags = static_cast<uint8_t>(s.conn_flags & ~LLM_CONN_ACL_HELD);
  // The value 2 stands for AES-CCM and needs both the link flag and a host with Secure
  // Connections; any other host is told 1.
  uint8_t value = enable;
  if (enable && (s.link_flags & 0x2000) && LLM_HCI_HostSecureConnections()) value = 2;
  // Bit 0x20 of flags2 suppresses the event. It must be tested before the next line clears it, or
  // the event it holds back would go out.
  if (!(s.flags2 & 0x20)) LLM_HCI_sendEncryptionChange(status, handle_of(conn), value);
  if (value == 1) s.flags2 = static_cast<uint16_t>(s.flags2 & ~0x20);
}

void LLM_HCI_completeQos(LLM_LmRecord* conn, uint8_t status) {
  if (!conn) return;
  conn->proc.host_requests = static_cast<uint16_t>(conn->proc.host_requests & ~LLM_REQ_QOS);
  // A link the host never set up reports the default service, best effort.
  const uint8_t service = conn->link && conn->link->service_type ? conn->link->service_type : 1;
  const uint16_t poll = conn->proc.poll_interval;
  // The selector tells which of the two commands set the QoS, and so which completion event the
  // host expects.
  if (LLM_hciSettings.qos_selector) LLM_HCI_sendFlowSpecComplete(status, handle_of(conn), service, poll);
  else LLM_HCI_sendQosSetupComplete(status, handle_of(conn), service, poll);
}
