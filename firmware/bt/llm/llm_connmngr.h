// The BR/EDR connection manager: the per-connection state machine from link
// creation through the LMP connection set-up (features, host connection request,
// set-up complete), the host's decision on an incoming connection, the connected,
// hold, sniff and test states, to disconnection and the end of the connection.
// Every event reaches it through LLM_cmEvent (a status) or LLM_cmPduEvent (a
// received PDU or another buffer); it runs on the LLM workloop.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Connection-manager states (the state byte of the procedure state): the low five
// bits index the state table, 0x20 marks set-up, 0x40 the connected states.
enum : uint8_t {
  CMs_IDLE = 0x00, CMs_LINK_LOST = 0x01, CMs_DISCONNECTING = 0x02,
  CMs_SETUP_REQUESTING = 0x23, CMs_SETUP_REQUESTING_ACCEPTED = 0x24,
  CMs_SETUP_RESPONDING = 0x25, CMs_SETUP_RESPONDING_ACCEPTED = 0x26,
  CMs_CONNECTED = 0x47, CMs_HOLD = 0x48, CMs_HOLD_DISCONNECT = 0x49, CMs_SNIFF = 0x4A,
  CMs_SNIFF_DISCONNECT = 0x4B, CMs_TEST_MODE = 0x4C, CMs_TEST_CONTROL = 0x50,
};
// Events (besides the PDU events the LMP dispatcher numbers).
enum : uint8_t {
  CMeLINK_UP_LOCAL = 0x00, CMePAGESCAN_SUCCESS = 0x01, CMeHOST_ACCEPT = 0x02, CMeHOST_REJECT = 0x03,
  CMeDISCONNECT = 0x04, CMeLMS_DISCONNECT_COMPLETE = 0x0C, CMeHOST_ACCEPT_AS_MASTER = 0x0D,
  CMeHOLD_STARTED = 0x0F, CMeEXIT_HOLD = 0x10, CMeHCI_SNIFF_MODE = 0x11, CMeSNIFF_STARTED = 0x12,
  CMeSNIFF_ENDED = 0x13, CMeHOST_CHANGE_PACKET_TYPE = 0x21, CMeNAME_REJECTED = 0x25, CMeNAME_COMPLETE = 0x26,
  CMeLMP_ACCEPTED = 0x27, CMeLMP_NOT_ACCEPTED = 0x28, CMeLMP_SWITCH_REQ = 0x35,
  CMeLMP_SETUP_COMPLETE = 0x42, CMeLMP_HOST_CONNECTION_REQ = 0x44, CMeSUPERVISION_TIMEOUT = 0x4C,
};
// Set-up flags of the connection (procedure state `setup_flags`).
enum : uint16_t {
  CM_SF_FEATURES_REQ = 0x0001, CM_SF_VERSION_UNKNOWN = 0x0002, CM_SF_AUTH_STARTED = 0x0004,
  CM_SF_HOST_REQ_SENT = 0x0008, CM_SF_FEATURES_KNOWN = 0x0010, CM_SF_VERSION_KNOWN = 0x0020,
  CM_SF_AUTH_REQUIRED = 0x0040, CM_SF_HOST_ACCEPTED = 0x0080, CM_SF_PEER_SETUP_DONE = 0x0100,
  CM_SF_OWN_SETUP_SENT = 0x0200, CM_SF_ROLE_SWITCH_ALLOWED = 0x0400, CM_SF_PAGE1_REQ = 0x0800,
  CM_SF_PAGE2_REQ = 0x1000, CM_SF_PAGE1_KNOWN = 0x2000, CM_SF_PAGE2_KNOWN = 0x4000,
  CM_SF_COEX_ESTABLISHING = 0x8000, CM_SF_AWAITED = 0x180F,
};
// Procedure-state bits of the connection manager (procedure state `cm_bits`).
enum : uint16_t {
  CM_PB_NO_DISCONNECT_REPORT = 0x0002,  // the host has not been asked yet
  CM_PB_HOST_AWAITS_COMPLETE = 0x0004,  // the host waits for Connection Complete
  CM_PB_HOLD_DISCONNECT = 0x0200,       // disconnect asked while in hold
};

// The link flag of a disconnection the host asked for (released with 0x16).
constexpr uint16_t LLM_LINK_FLAG_HOST_DISCONNECT = 0x0010;

// One event with a status or reason parameter; the status (0, or an HCI error code).
uint8_t LLM_cmEvent(LLM_LmRecord* conn, uint8_t event, uint8_t status);
// One event with a buffer (a received PDU: {link, length, opcode byte, ...}). With
// `may_keep` a zero result means the connection manager took the buffer.
uint8_t LLM_cmPduEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* pdu, bool may_keep);
// One event with its parameters: hold started (LLM_HoldParams), sniff started
// (LLM_SniffJobParams); the status.
uint8_t LLM_cmParamEvent(LLM_LmRecord* conn, uint8_t event, const void* params);
// Some link is in sniff (set when a sniff starts, cleared when one ends).
extern uint8_t LLM_cmSniffMark;
// Runs the current state's exit action, stores the new state and runs its entry
// action; `arg` is the entry's reason (disconnect) where one is taken.
void LLM_cmSetState(LLM_LmRecord* conn, uint8_t state, uint8_t arg);

// Link creation: a link record, its index, side record and connection record in
// the piconet; null when something could not be had (what was taken is freed).
LLM_LinkRecord* LLM_cmCreateLink(SYS_DB_PiconetRecord* piconet);
LLM_LinkRecord* LLM_cmCreateMasterLink(const uint8_t* bd_addr, uint16_t packet_types, SYS_DB_PiconetRecord* piconet);
LLM_LinkRecord* LLM_cmCreateSlaveLink(const uint8_t* bd_addr, uint16_t packet_types);
// HCI Create Connection: the status; the new link in `*out`.
uint8_t LLM_cmCreateConnection(const uint8_t* bd_addr, uint16_t packet_types, uint8_t repetition_mode,
                               uint8_t allow_role_switch, LLM_LinkRecord** out);
// The link of the page scan while a page-scan piconet is reserved; null when none.
LLM_LinkRecord* LLM_pageScanLink(void);
// The scan evaluation (the page scan with its reserved link) and the all-in-hold check.
// The scans a test blocks (bit 0 inquiry scan, bit 1 page scan; 0xFF both).
extern uint8_t LLM_cmScanBlock;
void LLM_cmScanUpdate(void);
void LLM_cmAllInHoldCheck(void);
// Connection complete of a set-up that finished.
void LLM_cmConnectionComplete(LLM_LmRecord* conn);
