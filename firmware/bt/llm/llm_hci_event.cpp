/*
 * Builds the HCI events for the host and queues them to the host interface. Most builders lay out
 * their parameters in a zeroed stack array, and send_bytes then checks the host's event mask,
 * takes a buffer and copies them in. Command replies skip the mask and are written straight into a
 * buffer; the Build functions return it for the caller to fill and send. In a buffer, byte 0 is
 * the event code, byte 1 the parameter length, and the parameters start at byte 2.
 * LLM_HCI_SendEvent is the common exit.
 */
#include "llm_hci_event.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "sys_db.h"

// The credit last reported to the host in a command reply; credit_event refreshes it.
uint8_t LLM_HCI_lastCredit = 1;

namespace {

// These sizes include the 2-byte event header, so a small buffer takes up to 34 parameter bytes
// and a medium one up to 48.
constexpr uint32_t kSmallEvent = 36;
constexpr uint32_t kMediumEvent = 50;

constexpr auto put16 = LLM_put16;
constexpr auto put32 = LLM_put32;

// Item 38: byte 7 bit 1 (events) or bit 2 (commands), and bit 1 of its flag word.
bool packet_log_on(uint8_t bit) {
  // Both switches must be on, the configuration bit and the log mask; without the item nothing is
  // logged.
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_DEBUG);
  return item && (item[7] & bit) && (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS);
}

// A buffer for n parameter bytes with its header written; null when none.
uint8_t* start_event(uint8_t code, uint32_t n) {
  uint8_t* ev = LLM_HCI_AllocEvent(n);
  if (ev) LLM_HCI_SetEventHeader(ev, code, static_cast<uint8_t>(n));
  return ev;
}

// The masked events: nothing when the host masked the code.
uint8_t* start_masked(uint8_t code, uint32_t n) {
  return LLM_HCI_EventEnabled(code) ? start_event(code, n) : nullptr;
}

// `always` bypasses the host's event mask. A masked event and a failed allocation both end here
// without a sign to the caller. `n` must not exceed 255, as the header holds it in one byte.
void send_bytes(uint8_t code, const uint8_t* params, uint32_t n, bool always) {
  uint8_t* ev = always ? start_event(code, n) : start_masked(code, n);
  if (!ev) return;
  std::memcpy(ev + 2, params, n);
  LLM_HCI_SendEvent(ev);
}

// The credit is read only once a buffer is there, so a failed allocation leaves LLM_HCI_lastCredit
// as it was.
uint8_t* credit_event(uint8_t code, uint32_t n) {
  uint8_t* ev = start_event(code, n);
  if (!ev) return nullptr;
  LLM_HCI_lastCredit = LLM_HCI_GetNumCmdPackets();
  return ev;
}

}  // namespace

// Picks the pool by total size: 34 parameter bytes make 36 and still fit the small pool, 35 make
// 37 and go to the medium one. When either of these is empty, the connection database supplies a
// buffer of the same size; the large pool has no such fallback. Running out, or asking for more
// than the large payload, raises the fault, and callers still have to handle null.
uint8_t* LLM_HCI_AllocEvent(uint32_t param_len) {
  uint16_t total = static_cast<uint16_t>(param_len + 2);
  uint8_t* ev = nullptr;
  if (total <= kSmallEvent) {
    ev = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL]);
    if (!ev) ev = LLM_connDbAllocBuffer(kSmallEvent);
  } else if (total <= kMediumEvent) {
    ev = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_MEDIUM]);
    if (!ev) ev = LLM_connDbAllocBuffer(kMediumEvent);
  } else if (total <= BT_StaticPools[BT_POOL_HCI_EVT_LARGE].payload_size) {
    ev = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_LARGE]);
  }
  if (!ev) PFAL_DBG_Fault("LLM_HCI_CMN_event", 113);
  return ev;
}

void LLM_HCI_SetEventHeader(uint8_t* event, uint8_t code, uint8_t param_len) {
  event[0] = code;
  event[1] = param_len;
}

void LLM_HCI_SendEvent(uint8_t* event) {
  // The packet logger refuses the events that carry keys (Link Key Notification,
  // Return Link Keys), so no key byte reaches the log.
  if (packet_log_on(0x02)) PFAL_DBG_LogPacket(1, BT_DBG_PKT_HCI_EVT, event, event[1] + 2u);
  ++LLM_serverStats.sent_events;
  // From here the buffer belongs to the queue, so the logging above has to come first and the
  // caller must not touch it again. The host interface is woken after the put, so that it finds
  // the event.
  BT_BufQueuePut(event, &BT_Queues[BT_Q_HCI_EVT]);
  bt_hif_TriggerEvent(BT_HIF_EV_WRITE);
}

namespace {
// Commands that carry a key, PIN, passkey or OOB value, and the parameter bytes before
// it: only those are logged.
struct SecretCommand {
  uint16_t opcode;
  uint8_t keep;
};
// The kept bytes end where the secret starts: 0x040B keeps the 6 address bytes, 0x040D also the
// PIN length, and 0x2017 keeps none, which leaves just the header. A `keep` above 8 would overrun
// the `head` array in LLM_HCI_LogCommand.
constexpr SecretCommand kSecretCommands[] = {{0x040B, 6}, {0x040D, 7}, {0x042E, 6}, {0x0C11, 1},
                                             {0x0430, 6}, {0x0445, 6}, {0x2017, 0}, {0x201A, 2}};
}  // namespace

void LLM_HCI_LogCommand(const uint8_t* cmd) {
  if (!packet_log_on(0x04)) return;
  uint16_t opcode = static_cast<uint16_t>(cmd[0] | cmd[1] << 8);
  uint32_t n = cmd[2];
  for (const SecretCommand& c : kSecretCommands)
    if (c.opcode == opcode && n > c.keep) n = c.keep;
  // An unshortened command is logged straight from the caller's buffer. A shortened one goes
  // through a copy whose length byte is rewritten to match: 0x040B with 22 parameter bytes is
  // logged as 9 bytes with length 6. The caller's command stays unchanged.
  if (n == cmd[2]) return PFAL_DBG_LogPacket(0, BT_DBG_PKT_HCI_CMD, cmd, n + 3);
  uint8_t head[3 + 8];
  std::memcpy(head, cmd, 3 + n);
  head[2] = static_cast<uint8_t>(n);
  PFAL_DBG_LogPacket(0, BT_DBG_PKT_HCI_CMD, head, n + 3);
}

void LLM_HCI_SendCommandStatus(uint8_t status, uint16_t opcode) {
  uint8_t* ev = credit_event(0x0F, 4);
  if (!ev) return;
  ev[2] = status;
  ev[3] = LLM_HCI_lastCredit;
  put16(ev + 4, opcode);
  LLM_HCI_SendEvent(ev);
}

// `n` counts the return parameters, which start at byte 5 and are zeroed, so a caller fills in
// only what differs from zero. With the credit and opcode taking 3 bytes, `n` may be at most 252.
// The caller owns the buffer until it sends it.
uint8_t* LLM_HCI_BuildCommandComplete(uint16_t opcode, uint32_t n) {
  uint8_t* ev = credit_event(0x0E, 3 + n);
  if (!ev) return nullptr;
  ev[2] = LLM_HCI_lastCredit;
  put16(ev + 3, opcode);
  std::memset(ev + 5, 0, n);
  return ev;
}

// Takes `n` before the opcode, the reverse of LLM_HCI_BuildCommandComplete; both are integers, so
// swapped arguments can compile unnoticed. With `n` 0 there is no status byte to write.
uint8_t* LLM_HCI_BuildCommandCompleteStatus(uint32_t n, uint16_t opcode, uint8_t status) {
  uint8_t* ev = LLM_HCI_BuildCommandComplete(opcode, n);
  if (ev && n) ev[5] = status;
  return ev;
}

void LLM_HCI_SendCommandComplete(uint8_t status, uint16_t opcode) {
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(1, opcode, status)) LLM_HCI_SendEvent(ev);
}

// Raises `n` to at least 7, the status and the 6 address bytes, so the copy stays inside the
// parameters.
uint8_t* LLM_HCI_BuildCommandCompleteAddr(uint32_t n, uint16_t opcode, uint8_t status, const uint8_t* bd_addr) {
  uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(n < 7 ? 7 : n, opcode, status);
  if (ev) std::memcpy(ev + 6, bd_addr, 6);
  return ev;
}

void LLM_HCI_SendCommandCompleteAddr(uint32_t n, uint16_t opcode, uint8_t status, const uint8_t* bd_addr) {
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteAddr(n, opcode, status, bd_addr)) LLM_HCI_SendEvent(ev);
}

// Here the minimum is 3: the status and the 2-byte handle.
uint8_t* LLM_HCI_BuildCommandCompleteHandle(uint32_t n, uint16_t opcode, uint8_t status, uint16_t handle) {
  uint8_t* ev = LLM_HCI_BuildCommandCompleteStatus(n < 3 ? 3 : n, opcode, status);
  if (ev) put16(ev + 6, handle);
  return ev;
}

// Returns the whole command, header included, as event parameters. 252 is what one event can hold
// after the 3 header bytes (255 - 3); a longer command is cut there while its copied length byte
// keeps the original value.
uint8_t* LLM_HCI_BuildLoopbackEvent(const uint8_t* cmd) {
  uint32_t m = cmd[2] > 252 ? 252 : cmd[2];
  uint8_t* ev = start_event(0x19, 3 + m);
  if (ev) std::memcpy(ev + 2, cmd, 3 + m);
  return ev;
}

// Codes below 64 use the first mask at bit code - 1: 0x0E is bit 13, byte 1 bit 5. Higher codes
// use the second mask at bit code - 64: 0x57 is bit 23. 0x54 and 0x55 sit one bit higher, at 21
// and 22. From 0x80 on the bit would be 64 or more, so the range test answers false before the
// mask is read out of bounds.
bool LLM_HCI_EventEnabled(uint8_t code) {
  if (code == 0 || code == 0xFF) return true;
  uint32_t bit;
  const uint8_t* mask = SYS_DB_masks[0];
  if (code < 64) {
    bit = code - 1u;
  } else {
    mask = SYS_DB_masks[1];
    bit = code - 64u + (code == 0x54 || code == 0x55 ? 1u : 0u);
  }
  return bit < 64 && (mask[bit / 8] >> (bit % 8) & 1);
}

bool LLM_HCI_HostSecureConnections(void) { return LLM_localDevice.host_features & 0x08; }

// --- Builders -------------------------------------------------------------------------

void LLM_HCI_sendInquiryComplete(uint8_t status) { send_bytes(0x01, &status, 1, false); }

// Takes over `response`, whose parameters are already in place from byte 2: it is either queued
// with a header or freed. The mask bit of 0x02 decides for all three event codes. In mode 2 a
// response without extended data falls through to 0x22 with 15 bytes.
void LLM_HCI_sendInquiryResult(uint8_t* response, uint8_t inquiry_mode, bool extended) {
  if (!LLM_HCI_EventEnabled(0x02)) return BT_BufFree(response);
  if (inquiry_mode == 0) LLM_HCI_SetEventHeader(response, 0x02, 15);
  else if (inquiry_mode == 2 && extended) LLM_HCI_SetEventHeader(response, 0x2F, 255);
  else LLM_HCI_SetEventHeader(response, 0x22, 15);
  LLM_HCI_SendEvent(response);
}

void LLM_HCI_sendConnectionComplete(uint8_t status, const LLM_LinkRecord* link, uint16_t sync_handle,
                                    uint8_t link_type) {
  // The rest starts at zero, so without a link the address and encryption bytes go out as 0. A
  // nonzero `sync_handle` takes precedence over the link's index.
  uint8_t p[11] = {status};
  put16(p + 1, sync_handle ? sync_handle : link ? link->link_index : 0);
  if (link) {
    std::memcpy(p + 3, link->peer_addr, 6);
    // Encryption shows only while both encryption-active flags are set.
    if ((link->enc_flags & 0x03) == 0x03) p[10] = link->mode_word & 0x3;
  }
  p[9] = link_type;
  send_bytes(0x03, p, sizeof p, false);
}

void LLM_HCI_sendConnectionRequest(const uint8_t* bd_addr, const uint8_t* class_of_device, uint8_t link_type) {
  uint8_t p[10];
  std::memcpy(p, bd_addr, 6);
  std::memcpy(p + 6, class_of_device, 3);
  p[9] = link_type;
  send_bytes(0x04, p, sizeof p, false);
}

void LLM_HCI_sendDisconnectionComplete(uint8_t status, uint16_t handle, uint8_t reason) {
  uint8_t p[4] = {status, 0, 0, reason};
  put16(p + 1, handle);
  send_bytes(0x05, p, sizeof p, false);
}

void LLM_HCI_sendStatusHandle(uint8_t code, uint8_t status, uint16_t handle) {
  uint8_t p[3] = {status};
  put16(p + 1, handle);
  send_bytes(code, p, sizeof p, false);
}

// Uses a buffer the caller set aside earlier, so no allocation can fail at this point. It needs
// 257 bytes: the 2-byte header, status, address and 248 name bytes. The host's mask is not
// consulted.
void LLM_HCI_sendRemoteNameComplete(uint8_t* reserved, uint8_t status, const uint8_t* bd_addr, const uint8_t* name) {
  if (!reserved) return;
  LLM_HCI_SetEventHeader(reserved, 0x07, 255);
  reserved[2] = status;
  std::memcpy(reserved + 3, bd_addr, 6);
  // A name gathered into the buffer's own name field stays where it is.
  if (!name) std::memset(reserved + 9, 0, 248);
  else if (name != reserved + 9) std::memcpy(reserved + 9, name, 248);
  LLM_HCI_SendEvent(reserved);
}

void LLM_HCI_sendEncryptionChange(uint8_t status, uint16_t handle, uint8_t enabled) {
  uint8_t p[4] = {status, 0, 0, enabled};
  put16(p + 1, handle);
  send_bytes(0x08, p, sizeof p, false);
}

void LLM_HCI_sendMasterLinkKeyComplete(uint8_t status, uint16_t handle, uint8_t key_flag) {
  uint8_t p[4] = {status, 0, 0, static_cast<uint8_t>(key_flag > 1 ? 0 : key_flag)};
  put16(p + 1, handle);
  send_bytes(0x0A, p, sizeof p, false);
}

void LLM_HCI_sendRemoteFeatures(uint8_t status, uint16_t handle, const uint8_t* features) {
  uint8_t p[11] = {status};
  put16(p + 1, handle);
  if (features) std::memcpy(p + 3, features, 8);
  send_bytes(0x0B, p, sizeof p, true);
}

void LLM_HCI_sendRemoteVersion(uint8_t status, uint16_t handle, uint8_t version, uint16_t manufacturer,
                               uint16_t subversion) {
  uint8_t p[8] = {status, 0, 0, version};
  put16(p + 1, handle);
  put16(p + 4, manufacturer);
  put16(p + 6, subversion);
  send_bytes(0x0C, p, sizeof p, true);
}

namespace {
// Token rate and peak bandwidth 0x00040000; the latency is the poll interval in us.
constexpr uint32_t kRate = 0x00040000;
}  // namespace

// One slot is 625 us, so a poll interval of 40 slots is reported as 25000 us. The largest 16-bit
// interval still fits in 32 bits. Bytes 17 to 20, the delay variation, stay 0.
void LLM_HCI_sendQosSetupComplete(uint8_t status, uint16_t handle, uint8_t service_type, uint16_t poll_slots) {
  uint8_t p[21] = {status, 0, 0, 0, service_type};
  put16(p + 1, handle);
  put32(p + 5, kRate);
  put32(p + 9, kRate);
  put32(p + 13, poll_slots * 625u);
  send_bytes(0x0D, p, sizeof p, false);
}

// Has one byte more than QoS Setup Complete, the flow direction at byte 4, left at 0; the fields
// after it therefore sit one byte further on.
void LLM_HCI_sendFlowSpecComplete(uint8_t status, uint16_t handle, uint8_t service_type, uint16_t poll_slots) {
  uint8_t p[22] = {status, 0, 0, 0, 0, service_type};
  put16(p + 1, handle);
  put32(p + 6, kRate);
  put32(p + 10, 0xFFFFFFFF);
  put32(p + 14, kRate);
  put32(p + 18, poll_slots * 625u);
  send_bytes(0x21, p, sizeof p, false);
}

void LLM_HCI_sendRoleChange(uint8_t status, const uint8_t* bd_addr, bool slave) {
  uint8_t p[8] = {status};
  std::memcpy(p + 1, bd_addr, 6);
  p[7] = slave ? 1 : 0;
  send_bytes(0x12, p, sizeof p, false);
}

void LLM_HCI_sendModeChange(uint8_t status, uint16_t handle, uint8_t mode, uint16_t interval) {
  uint8_t p[6] = {status, 0, 0, mode};
  put16(p + 1, handle);
  put16(p + 4, interval);
  send_bytes(0x14, p, sizeof p, false);
}

// Reports one key per event (the count in byte 2), so several keys take several calls. The
// caller's buffer must hold 25 bytes.
void LLM_HCI_sendReturnLinkKey(uint8_t* event, const uint8_t* bd_addr, const uint8_t* key) {
  LLM_HCI_SetEventHeader(event, 0x15, 23);
  event[2] = 1;
  std::memcpy(event + 3, bd_addr, 6);
  // Feature bit 42 (Pause Encryption): byte 5 bit 2.
  if (LLM_getLocalFeatures()[5] & 0x04) std::memset(event + 9, 0, 16);
  else std::memcpy(event + 9, key, 16);
  LLM_HCI_SendEvent(event);
}

void LLM_HCI_sendAddrEvent(uint8_t code, const uint8_t* bd_addr) { send_bytes(code, bd_addr, 6, false); }

// For a host without Secure Connections, type 7 is sent as 4 and type 8 as 5; other types pass
// unchanged.
void LLM_HCI_sendLinkKeyNotification(const uint8_t* bd_addr, const uint8_t* key, uint8_t key_type) {
  uint8_t p[23];
  std::memcpy(p, bd_addr, 6);
  std::memcpy(p + 6, key, 16);
  // A host without Secure Connections knows only the P-192 key types.
  if (!LLM_HCI_HostSecureConnections() && (key_type == 7 || key_type == 8)) key_type = key_type - 3;
  p[22] = key_type;
  send_bytes(0x18, p, sizeof p, false);
  std::memset(p, 0, sizeof p);
}

void LLM_HCI_sendMaxSlotsChange(uint16_t handle, uint8_t max_slots) {
  uint8_t p[3] = {0, 0, max_slots};
  put16(p, handle);
  send_bytes(0x1B, p, sizeof p, false);
}

void LLM_HCI_sendClockOffsetComplete(uint8_t status, uint16_t handle, uint16_t offset) {
  uint8_t p[5] = {status};
  put16(p + 1, handle);
  put16(p + 3, offset);
  send_bytes(0x1C, p, sizeof p, true);
}

// For this link kind the type bits move up by 5 into a single byte, so 1 becomes 0x20 and 4
// becomes 0x80; other kinds send the 16-bit value as it is.
void LLM_HCI_sendPacketTypeChanged(uint8_t status, uint16_t handle, uint8_t link_kind, uint16_t packet_type) {
  uint8_t p[5] = {status};
  put16(p + 1, handle);
  if (link_kind == LLM_LINK_SYNC0) p[3] = static_cast<uint8_t>(packet_type * 32);
  else put16(p + 3, packet_type);
  send_bytes(0x1D, p, sizeof p, false);
}

void LLM_HCI_sendPageScanRepetitionChange(const uint8_t* bd_addr, uint8_t mode) {
  uint8_t p[7];
  std::memcpy(p, bd_addr, 6);
  // A mode outside 0 to 2 is reported as 1.
  p[6] = mode > 2 ? 1 : mode;
  send_bytes(0x20, p, sizeof p, false);
}

void LLM_HCI_sendRemoteExtFeatures(uint8_t status, uint16_t handle, uint8_t page, uint8_t max_page,
                                   const uint8_t* features) {
  uint8_t p[13] = {status, 0, 0, page, max_page};
  put16(p + 1, handle);
  if (features) std::memcpy(p + 5, features, 8);
  send_bytes(0x23, p, sizeof p, true);
}

namespace {
// With null parameters the caller's zeroed bytes stay. The air mode is a seventh byte that only
// Connection Complete has room for; in the 9-byte Connection Changed array it would land past the
// end.
void put_sync(uint8_t* p, const LLM_HCI_SyncParams* s, bool air_mode) {
  if (!s) return;
  p[0] = s->interval;
  p[1] = s->window;
  put16(p + 2, s->rx_length);
  put16(p + 4, s->tx_length);
  if (air_mode) p[6] = s->air_mode;
}
}  // namespace

void LLM_HCI_sendSyncConnectionComplete(uint8_t status, uint16_t handle, const uint8_t* bd_addr,
                                        uint8_t link_type, const LLM_HCI_SyncParams* params) {
  uint8_t p[17] = {status};
  put16(p + 1, handle);
  if (bd_addr) std::memcpy(p + 3, bd_addr, 6);
  p[9] = link_type;
  put_sync(p + 10, params, true);
  send_bytes(0x2C, p, sizeof p, false);
}

void LLM_HCI_sendSyncConnectionChanged(uint8_t status, uint16_t handle, const LLM_HCI_SyncParams* params) {
  uint8_t p[9] = {status};
  put16(p + 1, handle);
  put_sync(p + 3, params, false);
  send_bytes(0x2D, p, sizeof p, false);
}

void LLM_HCI_sendSniffSubrating(uint8_t status, uint16_t handle, const uint16_t values[4]) {
  uint8_t p[11] = {status};
  put16(p + 1, handle);
  for (uint32_t i = 0; i < 4; ++i) put16(p + 3 + 2 * i, values[i]);
  send_bytes(0x2E, p, sizeof p, false);
}

void LLM_HCI_sendIoCapabilityResponse(const uint8_t* bd_addr, uint8_t io, uint8_t oob, uint8_t auth) {
  uint8_t p[9];
  std::memcpy(p, bd_addr, 6);
  p[6] = io, p[7] = oob, p[8] = auth;
  send_bytes(0x32, p, sizeof p, true);
}

void LLM_HCI_sendAddrValue(uint8_t code, const uint8_t* bd_addr, uint32_t value) {
  uint8_t p[10];
  std::memcpy(p, bd_addr, 6);
  put32(p + 6, value);
  send_bytes(code, p, sizeof p, false);
}

void LLM_HCI_sendSimplePairingComplete(uint8_t status, const uint8_t* bd_addr) {
  uint8_t p[7] = {status};
  std::memcpy(p + 1, bd_addr, 6);
  send_bytes(0x36, p, sizeof p, false);
}

void LLM_HCI_sendSupervisionTimeoutChanged(uint16_t handle, uint16_t timeout) {
  uint8_t p[4];
  put16(p, handle);
  put16(p + 2, timeout);
  send_bytes(0x38, p, sizeof p, false);
}

void LLM_HCI_sendKeypressNotification(const uint8_t* bd_addr, uint8_t type) {
  uint8_t p[7];
  std::memcpy(p, bd_addr, 6);
  p[6] = type;
  send_bytes(0x3C, p, sizeof p, false);
}

void LLM_HCI_sendRemoteHostFeatures(const uint8_t* bd_addr, const uint8_t* features) {
  if (!features) return;
  uint8_t p[14];
  std::memcpy(p, bd_addr, 6);
  std::memcpy(p + 6, features, 8);
  send_bytes(0x3D, p, sizeof p, false);
}

void LLM_HCI_sendPayloadTimeoutExpired(uint16_t handle) {
  // The mask is tested separately here, so that a null buffer below can only mean a failed
  // allocation and not a masked event.
  if (!LLM_HCI_EventEnabled(0x57)) return;
  uint8_t* ev = start_event(0x57, 2);
  if (!ev) return PFAL_DBG_Fault("llm_hcievent", 2652);
  put16(ev + 2, handle);
  LLM_HCI_SendEvent(ev);
}
