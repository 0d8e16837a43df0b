// HCI events to the host: the event buffer chosen by size (small, medium and large
// event pools, the first two falling back to the general pools), Command Status and
// Command Complete with the host's command credit, the two event masks and one
// builder per event the link manager raises.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Writes the event code and the parameter length.
void LLM_HCI_SetEventHeader(uint8_t* event, uint8_t code, uint8_t param_len);
void LLM_HCI_SendCommandStatus(uint8_t status, uint16_t opcode);
// Status plus a BD_ADDR or a connection handle from byte 6; returned, not sent.
uint8_t* LLM_HCI_BuildCommandCompleteAddr(uint32_t n, uint16_t opcode, uint8_t status, const uint8_t* bd_addr);
void LLM_HCI_SendCommandCompleteAddr(uint32_t n, uint16_t opcode, uint8_t status, const uint8_t* bd_addr);
uint8_t* LLM_HCI_BuildCommandCompleteHandle(uint32_t n, uint16_t opcode, uint8_t status, uint16_t handle);

// The Num_HCI_Command_Packets put into the last Command Status or Complete.
extern uint8_t LLM_HCI_lastCredit;
// True when the event of this code passes the event masks (page 2 for codes 64
// and above; the broadcast events 0x54 and 0x55 test the bit one above theirs).
bool LLM_HCI_EventEnabled(uint8_t code);
// Secure Connections host support (host-settings bit 3).
bool LLM_HCI_HostSecureConnections(void);

// Builders: each checks its mask bit (unless always sent), takes a buffer, fills
// the parameters and sends. Handles are link indexes; addresses are 6 bytes.
void LLM_HCI_sendInquiryComplete(uint8_t status);
// A prebuilt inquiry response (header bytes 0-1 left free); mode 0 Inquiry Result,
// mode 2 with extended data Extended Inquiry Result, else with RSSI. Takes the buffer.
void LLM_HCI_sendInquiryResult(uint8_t* response, uint8_t inquiry_mode, bool extended);
void LLM_HCI_sendConnectionComplete(uint8_t status, const LLM_LinkRecord* link, uint16_t sync_handle,
                                    uint8_t link_type);
void LLM_HCI_sendConnectionRequest(const uint8_t* bd_addr, const uint8_t* class_of_device, uint8_t link_type);
void LLM_HCI_sendDisconnectionComplete(uint8_t status, uint16_t handle, uint8_t reason);
void LLM_HCI_sendStatusHandle(uint8_t code, uint8_t status, uint16_t handle);  // 0x06, 0x09, 0x30
void LLM_HCI_sendRemoteNameComplete(uint8_t* reserved, uint8_t status, const uint8_t* bd_addr, const uint8_t* name);
void LLM_HCI_sendEncryptionChange(uint8_t status, uint16_t handle, uint8_t enabled);
void LLM_HCI_sendMasterLinkKeyComplete(uint8_t status, uint16_t handle, uint8_t key_flag);
void LLM_HCI_sendRemoteFeatures(uint8_t status, uint16_t handle, const uint8_t* features);
void LLM_HCI_sendRemoteVersion(uint8_t status, uint16_t handle, uint8_t version, uint16_t manufacturer,
                               uint16_t subversion);
void LLM_HCI_sendQosSetupComplete(uint8_t status, uint16_t handle, uint8_t service_type, uint16_t poll_slots);
void LLM_HCI_sendFlowSpecComplete(uint8_t status, uint16_t handle, uint8_t service_type, uint16_t poll_slots);
void LLM_HCI_sendRoleChange(uint8_t status, const uint8_t* bd_addr, bool slave);
void LLM_HCI_sendModeChange(uint8_t status, uint16_t handle, uint8_t mode, uint16_t interval);
// Into the caller's buffer (at least 25 bytes); the key is zeroed when the local
// features have Pause Encryption.
void LLM_HCI_sendReturnLinkKey(uint8_t* event, const uint8_t* bd_addr, const uint8_t* key);
void LLM_HCI_sendAddrEvent(uint8_t code, const uint8_t* bd_addr);  // 0x16, 0x17, 0x31, 0x34, 0x35
void LLM_HCI_sendLinkKeyNotification(const uint8_t* bd_addr, const uint8_t* key, uint8_t key_type);
void LLM_HCI_sendMaxSlotsChange(uint16_t handle, uint8_t max_slots);
void LLM_HCI_sendClockOffsetComplete(uint8_t status, uint16_t handle, uint16_t offset);
void LLM_HCI_sendPacketTypeChanged(uint8_t status, uint16_t handle, uint8_t link_kind, uint16_t packet_type);
void LLM_HCI_sendPageScanRepetitionChange(const uint8_t* bd_addr, uint8_t mode);
void LLM_HCI_sendRemoteExtFeatures(uint8_t status, uint16_t handle, uint8_t page, uint8_t max_page,
                                   const uint8_t* features);
// The last nine bytes are zero without a record (`params` null): interval, window,
// Rx and Tx lengths, air mode.
struct LLM_HCI_SyncParams {
  uint8_t interval, window;
  uint16_t rx_length, tx_length;
  uint8_t air_mode;
};
void LLM_HCI_sendSyncConnectionComplete(uint8_t status, uint16_t handle, const uint8_t* bd_addr,
                                        uint8_t link_type, const LLM_HCI_SyncParams* params);
void LLM_HCI_sendSyncConnectionChanged(uint8_t status, uint16_t handle, const LLM_HCI_SyncParams* params);
void LLM_HCI_sendSniffSubrating(uint8_t status, uint16_t handle, const uint16_t values[4]);
void LLM_HCI_sendIoCapabilityResponse(const uint8_t* bd_addr, uint8_t io, uint8_t oob, uint8_t auth);
void LLM_HCI_sendAddrValue(uint8_t code, const uint8_t* bd_addr, uint32_t value);  // 0x33, 0x3B
void LLM_HCI_sendSimplePairingComplete(uint8_t status, const uint8_t* bd_addr);
void LLM_HCI_sendSupervisionTimeoutChanged(uint16_t handle, uint16_t timeout);
void LLM_HCI_sendKeypressNotification(const uint8_t* bd_addr, uint8_t type);
void LLM_HCI_sendRemoteHostFeatures(const uint8_t* bd_addr, const uint8_t* features);
void LLM_HCI_sendPayloadTimeoutExpired(uint16_t handle);

// Deferred completions of the host's requests on a connection: each is sent only
// while its pending bit (of the procedure state's host-request word) is set, and
// clears it first.
enum : uint16_t {
  LLM_REQ_FEATURES = 1u << 0, LLM_REQ_EXT_FEATURES = 1u << 1, LLM_REQ_VERSION = 1u << 2,
  LLM_REQ_CLOCK_OFFSET = 1u << 3, LLM_REQ_NAME = 1u << 4, LLM_REQ_ENCRYPTION = 1u << 11,
  LLM_REQ_QOS = 1u << 12
};
// True (and the bit cleared) when the host waits for that completion.
bool LLM_HCI_takeRequest(LLM_LmRecord* conn, uint16_t bit);
// With status 0 the peer's stored values, else zeros.
void LLM_HCI_completeRemoteFeatures(LLM_LmRecord* conn, uint8_t status);
void LLM_HCI_completeRemoteExtFeatures(LLM_LmRecord* conn, uint8_t status, uint8_t page, uint8_t max_page,
                                       const uint8_t* features);
void LLM_HCI_completeRemoteVersion(LLM_LmRecord* conn, uint8_t status);
// Only for a link of the own piconet.
void LLM_HCI_completeClockOffset(LLM_LmRecord* conn, uint8_t status);
// Sends the reserved buffer with the gathered name and forgets it.
void LLM_HCI_completeRemoteName(LLM_LmRecord* conn, uint8_t status);
// Encryption Change: value 2 when enabling with Secure Connections on both hosts'
// sides, else `enable`; nothing while the connection suppresses it.
void LLM_HCI_completeEncryptionChange(LLM_LmRecord* conn, uint8_t status, uint8_t enable);
// QoS Setup Complete or Flow Spec Complete by the last QoS command form,
// with the connection's poll interval and the link's service type.
void LLM_HCI_completeQos(LLM_LmRecord* conn, uint8_t status);
