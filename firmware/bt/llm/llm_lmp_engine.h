// The LMP procedure engine of a BR/EDR connection: one numbered event at a time
// from the LMP dispatcher, the host commands, the logical timers, the baseband's
// acknowledgements and the connection manager; deferral while it is busy, the
// held PDUs, the state-independent events (detach, the peer's LMP_au_rand, the
// temporary key, late switch and max-slot answers), the idle state's table, the
// outcome events and the 3-byte trace. The procedures it serialises are the role
// switch, detach, QoS and multi-slot steps (llm_lmp_role_switch.cpp) and the
// security procedures, which refuse their steps until they are built.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Event codes the engine is given.
enum : uint8_t {
  LMP_PROCeNONE = 0x00,
  LMP_PROCeSTART_AUTH_NEW_CONN = 0x01,
  LMP_PROCeSTART_AUTHENTICATION = 0x02,
  LMP_PROCeSTART_KEY_CHANGE = 0x03,
  LMP_PROCeLMP_IN_RAND = 0x04,
  LMP_PROCeLMP_AU_RAND = 0x07,
  LMP_PROCeLMP_UNIT_KEY = 0x0B,
  LMP_PROCeLMP_COMB_KEY = 0x0C,
  LMP_PROCeSECURITY_SEQ_TIMER = 0x0D,
  LMP_PROCeLMP_DETACH = 0x0E,
  LMP_PROCeDETACH_TI_EXPIRE = 0x0F,
  LMP_PROCeINITIATE_LMP_DETACH = 0x10,
  LMP_PROCeLMS_LMP_DETACH_ACK = 0x11,
  LMP_PROCeHCI_HOST_RESPONSE_TO = 0x14,
  LMP_PROCeO_ROLE_SWITCH = 0x38,
  LMP_PROCeR_NC_ROLE_SWITCH = 0x39,
  LMP_PROCeLMP_NOT_ACCEPT_SLOT_OFFSET = 0x3A,
  LMP_PROCeLMP_SWITCH_REQ = 0x3B,
  LMP_PROCeLMP_ACCEPT_SWITCH_REQ = 0x3C,
  LMP_PROCeLMP_NOT_ACCEPT_SWITCH_REQ = 0x3D,
  LMP_PROCeLMS_LMP_ACK = 0x3E,
  LMP_PROCeLMS_PICONET_SWITCH_COMPLETE = 0x41,
  LMP_PROCeLMP_MAX_SLOT = 0x60,
  LMP_PROCeLMP_ACCEPT_SLOT_REQ = 0x61,
  LMP_PROCeLMP_NOT_ACCEPT_SLOT_REQ = 0x62,
  LMP_PROCeEVAL_MULTISLOT_CTRL_REQ = 0x63,
  LMP_PROCeSEMI_PERMANENT_KEY = 0x6A,
  LMP_PROCeR_SEMI_PERMANENT_KEY = 0x6B,
  LMP_PROCeMASTER_LINK_KEY = 0x6C,
  LMP_PROCeR_MASTER_LINK_KEY = 0x6D,
  LMP_PROCeINITIATE_QUALITY_OF_SERVICE_REQ = 0x6E,
  LMP_PROCeLMP_ACCEPT_QUALITY_OF_SERVICE_REQ = 0x6F,
  LMP_PROCeLMP_NOT_ACCEPT_QUALITY_OF_SERVICE_REQ = 0x70,
  LMP_PROCeLMP_NOT_ACCEPT_CREATE_CONNECTION_REQ = 0x71,
  LMP_PROCeSTART_ENCRYPTION_AFTER_SWITCH = 0x25,
  LMP_PROCeRESUME_ENCRYPTION = 0x7C,
  LMP_PROCeENCRYPTION_RESUME_TIMEOUT = 0xA9,
  LMP_PROCeLMP_PEER_SSP = 0x8E,
};
// Engine states built here; the others belong to the security procedures.
enum : uint8_t {
  LMP_PROCsIDLE = 0,
  LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH = 15,
  LMP_PROCsMULTISLOT_W4_RESP = 21,
  LMP_PROCs_rxDETACH_W4_TIMER = 28,
  LMP_PROCs_txDETACH = 29,
  LMP_PROCsQOS_W4_RES = 30,
  LMP_PROC_STATES = 61,
};
// Outcome events to the connection manager.
enum : uint8_t {
  LLM_CM_PROC_SUCCESS = 5, LLM_CM_PROC_NEW_KEY = 6, LLM_CM_PROC_FAILED = 7, LLM_CM_ROLE_SWITCH_DONE = 0x0D,
  LLM_CM_LINK_DETACHED = 0x4C,
};
constexpr uint8_t LLM_PROC_NOT_ACCEPTED = 0x0C;

// One event; the status (0 taken, 0x0C not accepted in a state that has a
// handler, else the refusal's HCI error code). `buf` is a received PDU, a command
// or deferred-event buffer, or null. With `kept`, the engine reports whether it
// took the buffer; without, it never keeps one it was lent.
uint8_t LLM_lmpProcEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf);
uint8_t LLM_lmpProcEventKeep(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept);
// A refused security step: a peer request gets LMP_not_accepted with the status,
// then reset and outcome 7 with it.
uint8_t LLM_secRefusedStep(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t status);
// Defers an event buffer: byte 0 the event code (byte 1 is left alone, as a
// deferred PDU keeps its length there), on the connection's deferral queue, with
// the job event.
void LLM_secDefer(LLM_LmRecord* conn, uint8_t event, uint8_t* buf);
// The per-connection step of the LLM task: while the engine is idle, the head of
// the deferral queue is recorded as the queued event and run.
void LLM_secRunDeferred(LLM_LmRecord* conn);
// Frees the random buffer, the SSP context and the queued event (taken off the
// deferral queue), state 0, and the job event when work waits.
void LLM_secReset(LLM_LmRecord* conn);
// The next held PDU (opcode 0: freed, the next one) to the LMP dispatcher.
void LLM_secReleaseHeldPdu(LLM_LmRecord* conn);
// The first held PDU of this opcode (and extended opcode after the escape), or null.
uint8_t* LLM_secFindHeldPdu(LLM_LmRecord* conn, uint8_t opcode, uint8_t ext);
// The trace names of the engine's states and events ("?" for unnamed events).
const char* LLM_lmpProcStateName(uint8_t state);
const char* LLM_lmpProcEventName(uint8_t event);
// The connection's engine is in one of its two detach states.
bool LLM_isDetaching(const LLM_LinkRecord* link);
// The stored link key of the link's peer (key kind 0) when the table has one.
bool LLM_secLookUpStoredKey(LLM_LmRecord* conn);

// --- Role switch, detach, QoS, multi-slot and the paging scheme -----------------------------
// The plan of the role switch under way: the piconet the link goes to, the one it
// leaves, and the LT_ADDR a becoming master took.
struct LLM_RoleSwitchPlan {
  SYS_DB_PiconetRecord* new_piconet;
  SYS_DB_PiconetRecord* old_piconet;
  uint8_t new_lt_addr;
  uint8_t active;  // the global role-switch mark
  uint8_t old_lt_addr;  // the link's LT_ADDR in the piconet it leaves
};
extern LLM_RoleSwitchPlan LLM_roleSwitchPlan;
// The connection's role-switch bit (its link-manager flag byte), shared with the baseband.
constexpr uint8_t LLM_LM_FLAG_ROLE_SWITCH = 0x08;
uint8_t LLM_roleSwitchPrepare(LLM_LinkRecord* link, LLM_RoleSwitchPlan* plan);
uint8_t LLM_roleSwitchStart(LLM_LinkRecord* link, LLM_LmProcState* s);
uint8_t LLM_roleSwitchRequest(LLM_LmRecord* conn, LLM_LinkRecord* link, LLM_LmProcState* s, const uint8_t* pdu);
void LLM_roleSwitchFinish(LLM_LinkRecord* link, LLM_RoleSwitchPlan* plan, uint8_t status);
void LLM_roleSwitchReport(LLM_LinkRecord* link, uint8_t status);
// Withdraws the switch job still pending and ends the switch with the status
// (finish and report), as a detach or a refusal outside the switch state does.
void LLM_roleSwitchAbort(LLM_LmRecord* conn, uint8_t status);
// The engine's states of these procedures; each returns the step's status.
uint8_t LLM_roleSwitchState(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept);
uint8_t LLM_detachState(LLM_LmRecord* conn, uint8_t event);
uint8_t LLM_qosStart(LLM_LmRecord* conn, const uint8_t* request);
uint8_t LLM_qosState(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf);
uint8_t LLM_multislotStart(LLM_LmRecord* conn);
uint8_t LLM_multislotState(LLM_LmRecord* conn, uint8_t event, uint8_t* buf);
// LMP_page_scan_mode_req to the link's peer when both sides negotiate paging
// parameters; to every BR/EDR link that can take it now (the others are marked).
void LLM_pageScanModeReq(LLM_LinkRecord* link);
void LLM_pageScanModeReqAll(void);
// Serves a link's page-scan mode mark (link flag 0x0080) once it is connected and
// no detach runs: at connection complete and when the engine returns to idle.
void LLM_pageScanModeServeMark(LLM_LmRecord* conn);
constexpr uint16_t LLM_LINK_FLAG_PAGE_SCAN_MODE = 0x0080;
