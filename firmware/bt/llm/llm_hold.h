// The hold procedure of a BR/EDR connection: the host's Hold Mode and the peer's
// LMP_hold and LMP_hold_req, with one counter-proposal of ours at most.
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "llm_lmp_engine.h"

// Hold procedure events.
enum : uint8_t {
  LMP_PROCeINITIATE_HOLD = 0x42,        // HCI Hold Mode, with the command
  LMP_PROCeLMP_HOLD = 0x43,             // received LMP_hold
  LMP_PROCeLMP_HOLD_REQ = 0x44,         // received LMP_hold_req
  LMP_PROCeLMP_ACCEPT_HOLD_REQ = 0x45,  // received LMP_accepted(LMP_hold_req)
  LMP_PROCeLMP_NOT_ACCEPT_HOLD = 0x46   // received LMP_not_accepted(LMP_hold / LMP_hold_req)
};
// The mode procedure state while our LMP_hold_req is out (idle: LMP_PROCsIDLE).
enum : uint8_t { LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC = 16 };
// The host asked for the mode change (`LLM_LmProcState::mode_requests`).
constexpr uint16_t LLM_MODE_HOST_REQUEST = 0x0200;
// A counter-proposal of ours is out in the running negotiation (`engine_flags`).
constexpr uint8_t LLM_MODE_COUNTER_PROPOSED = 0x08;

// One event of the hold procedure with its buffer (the HCI command, or the received
// PDU {link, length, opcode byte, parameters...}); the buffer stays the caller's.
// 0 when the event was taken, 0x0C when the state does not take it.
uint8_t LLM_holdProcedure(LLM_LmRecord* conn, uint8_t event, const uint8_t* buffer);
// The peer's (or our counter-proposed) hold parameters in `h`: 1 accepted, 0
// counter-proposed, -1 refused.
int LLM_holdEvaluateRequest(LLM_HoldNegotiation* h, LLM_LmRecord* conn, uint8_t tid);
// Stores the hold-time range, each bound capped at the supervision timeout less 32.
void LLM_holdSetLimits(LLM_HoldNegotiation* h, const LLM_LmRecord* conn, uint16_t minimum, uint16_t maximum);
// The hold and sniff procedures' trace record {mode procedure state, event, link
// index}, logged when the debug item and the packet log ask for it.
void LLM_modeTrace(const LLM_LmRecord* conn, uint8_t event);
// The checks of HCI Hold Mode, Sniff Mode and Exit Sniff Mode {handle, maximum,
// minimum...}: the connection, the interval range when `lowest_maximum` is not 0
// (0x12 for a minimum of 0, above the maximum, or a maximum below it), the mode's
// feature bit of page 0 byte 0 locally (0x11) and on the peer (0x1A); 0 and *conn.
uint8_t LLM_modeHostChecks(const uint8_t* cmd, uint8_t feature, uint16_t lowest_maximum, LLM_LmRecord** conn);
// HCI Hold Mode {handle, maximum, minimum} (the command with its 3-byte header):
// the checks, then the procedure; the Command Status status.
uint8_t LLM_holdHostRequest(const uint8_t* cmd);
