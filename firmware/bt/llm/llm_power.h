// Power control and link supervision of BR/EDR links: the peer's power kept inside
// the receiver's golden range, the answers to the peer's power requests, the
// supervision sweep that flags a silent link as critical at half its timeout and
// drops it with 0x08 at the full timeout, and the master's supervision-timeout
// change over LMP.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// The power-control parameter record: bytes 0-8 the levels and limit counts, 12-15
// the golden range (u16 each, on the received-signal measure's scale), 16-17 the
// scales of the level register's range codes 3 and 1 (read by the measure).
enum : uint32_t {
  LLM_PC_INITIAL_LEVEL = 0, LLM_PC_MAX_LEVEL = 1, LLM_PC_CAP_LEVEL = 2, LLM_PC_DQPSK_MAX = 3,
  LLM_PC_DQPSK_MIN = 4, LLM_PC_8DPSK_MAX = 5, LLM_PC_8DPSK_MIN = 6, LLM_PC_WEAK_LIMIT = 7,
  LLM_PC_STRONG_LIMIT = 8, LLM_PC_GOLDEN_LOW = 12, LLM_PC_GOLDEN_HIGH = 14,
};

// Power flags of the procedure state.
enum : uint8_t { LLM_POWER_PEER_MAX = 0x20, LLM_POWER_PEER_MIN = 0x40 };
// The supervision flags of a link: the warning was given; the deadline is extended.
enum : uint8_t { LLM_SUP_WARNED = 0x08, LLM_SUP_EXTEND_SHORT = 0x20, LLM_SUP_EXTEND_TIMEOUT = 0x40 };
// The procedure events of the timeout change.
enum : uint8_t { LLM_STO_EV_ACK = 62, LLM_STO_EV_HCI_WRITE = 167, LLM_STO_WAITING = 58 };
constexpr uint32_t LLM_TIMER_SUPERVISION = 46;

void LLM_evaluateGenPowerControl(void);
void LLM_powerAnswer(LLM_LmRecord* conn, const uint8_t* pdu, uint8_t opcode);
void LLM_powerControlAnswer(LLM_LmRecord* conn, const uint8_t* pdu);
void LLM_powerCapCheck(LLM_LinkRecord* link);
// The LMP layer's power events: the cap check once the peer's features are known
// in set-up (0), the peer's incr/decr (31/32) or extended power_control_req (31
// after the escape), the test mode's maximum (0xFF).
uint8_t LLM_powerEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu);

void LLM_supervisionCheck(uint32_t now);
uint8_t LLM_supervisionTimeoutProc(LLM_LinkRecord* link, uint8_t event, const uint8_t* pdu);
// The links the sweep holds critical (bit per link index), whether coexistence was
// told, and whether the supervision timer runs.
struct LLM_SupervisionState {
  uint32_t critical;
  uint8_t told, timer_running;
};
extern LLM_SupervisionState LLM_supervision;
