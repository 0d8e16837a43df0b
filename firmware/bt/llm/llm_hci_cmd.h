// HCI command decoding: every command the host interface queued for the link
// manager is checked against one table (parameter length, reply kind), answered
// with the right error when it is unknown or malformed, and handed to its handler.
// The settings, informational and status commands are answered here; the
// procedures' commands are checked here and routed.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// The host's settings that the commands write and read back.
struct LLM_HciSettings {
  uint8_t dut_mode, ssp_mode, ssp_debug_mode, pin_type, auth_enable, encryption_mode, scan_enable;
  uint8_t hold_mode_activity, broadcast_retransmissions, sync_flow_control;
  uint16_t conn_accept_timeout, page_timeout;
  uint8_t class_of_device[3];
  uint8_t le_host[2];
  uint16_t default_link_policy;
  uint8_t inquiry_mode, inquiry_scan_type, page_scan_type, page_scan_period_mode;
  uint8_t page_scan_repetition_mode, page_scan_interlace;
  uint8_t iac_count;
  uint8_t iac_lap[2][3];
  uint8_t eir_fec, eir_length, eir_packet_type;
  uint8_t voice_setting[2];
  uint8_t inquiry_power_index;
  uint8_t qos_selector;  // 0 QoS Setup (0x0807), 1 flow parameters (0x0810)
  uint8_t le_direct_test;
  uint8_t le_host_channels[5];
  uint8_t inquiries_in_flight, periodic_inquiry, inquiry_responses;
};
extern LLM_HciSettings LLM_hciSettings;

// Decodes and runs every queued command; a malformed one ends the batch.
void LLM_HCI_ProcessCommands(void);
// 0 when supported and well formed, else the status (0x01 or 0x12) with bit 7 set
// when the reply is a Command Status. `cmd` holds 3 + cmd[2] bytes.
uint8_t LLM_HCI_CheckCommand(const uint8_t* cmd, uint16_t opcode);
// The HCI-layer part of the link-manager reset.
void LLM_HCI_Reset(void);
// The five host-setting bytes the link-manager reset clears.
void LLM_HCI_ClearHostSettings(void);
// The link of a handle: 0 and the ACL link; 0x02 when none, for the link being
// paged and for the broadcast link; 0x0C while it is detaching.
uint8_t LLM_getAclLinkByIndex(uint16_t handle, LLM_LinkRecord** link);
// The QoS set-up of a link (latency in microseconds): as master the poll interval
// is applied and sent; as slave the command buffer (*cmd, set to null) becomes a
// request of the LMP procedure engine. The selected completion event follows.
void LLM_HCI_qosHandler(LLM_LinkRecord* link, uint32_t latency_us, uint8_t service_type, uint8_t** cmd);
// The procedure engine's request code of a deferred QoS request.
constexpr uint8_t LLM_PROC_INITIATE_QOS_REQ = 0x6E;
uint8_t LLM_getLeLinkByIndex(uint16_t handle, LLM_LinkRecord** link);
// Logs a command for the packet log (its key, PIN and OOB bytes are never logged).
void LLM_HCI_LogCommand(const uint8_t* cmd);
