// The link manager's logical timers on BT timers 31-44: 6-byte records {kind, link
// or value, 4 key bytes}, started and stopped by kind, the LMP response timers armed
// and disarmed by every LMP PDU sent and received, and the expiry by kind.
#pragma once

#include <cstdint>

#include "bt_llm.h"

constexpr uint32_t LLM_TIMER_SLOTS = 14;
constexpr uint32_t LLM_TIMER_FIRST_ID = 31;
struct LLM_TimerRecord {
  uint8_t kind;  // 0 free; bits 7-6 group (1: link timers, byte 1 the link index)
  uint8_t link;
  uint8_t key[4];
};
extern LLM_TimerRecord LLM_timers[LLM_TIMER_SLOTS];

enum : uint8_t {
  LLM_TK_LT_ADDR = 0x0A,
  LLM_TK_LMP_PERIODIC = 0x0D,
  LLM_TK_ACTIVITY = 0x0E,
  LLM_TK_ACTIVITY_SLOTS = 0x16,
  LLM_TK_LINK_GROUP = 0x40,
  LLM_TK_CONN_GUARD = 0x42,
  LLM_TK_SECURITY_SEQ = 0x43,
  LLM_TK_DETACH = 0x44,
  LLM_TK_SCO_HOST = 0x45,
  LLM_TK_LMP_UNTYPED = 0x46,
  LLM_TK_LMP_RESPONSE = 0x47,
  LLM_TK_HOST_RESPONSE = 0x49,
  LLM_TK_SNIFF_EXIT = 0x4B,
  LLM_TK_PAGE_GUARD = 0x4F,
  LLM_TK_ENCAP = 0x50,
  LLM_TK_SSR = 0x51,
  LLM_TK_ENC_RESUME = 0x52,
  LLM_TK_LE_CTRL = 0x53,
  LLM_TK_LE_ENCR = 0x54,
  LLM_TK_LE_DIRECTED_ADV = 0x55,
};
enum : uint32_t { LLM_TIMER_MS = 0, LLM_TIMER_SLOTS_UNIT = 1, LLM_TIMER_1250US = 2 };
constexpr uint32_t LLM_LMP_RESPONSE_MS = 30000;

void LLM_timerReset(void);  // every slot free (LLM start and HCI Reset)
void LLM_timerStart(uint8_t kind, uint8_t link, uint32_t period, uint32_t unit, const uint8_t* key);
void LLM_timerStop(uint8_t kind, uint8_t link);
void LLM_timerRestart(uint8_t kind, uint8_t link, uint32_t period, uint32_t unit, const uint8_t* key);
void LLM_timerStopKeyed(uint8_t link, const uint8_t* key);
void LLM_timerStopKeyed4(uint8_t link, uint8_t k0, uint8_t k1, uint8_t k2, uint8_t k3);
void LLM_timerRestartLmpResponse(uint8_t link, uint32_t period, uint32_t unit, const uint8_t* key);
void LLM_timerStopLinkTimers(const LLM_LinkRecord* link);
void LLM_timerStartConnectionGuard(const LLM_LinkRecord* link);
// `pdu` is an LMP PDU buffer: {link index, length and flags, opcode << 1 | tid,
// parameters}; `length` is the bytes the buffer holds from byte 0.
void LLM_timerOnLmpTx(const uint8_t* pdu, uint32_t length, LLM_LinkRecord* link);
void LLM_timerOnLmpRx(const uint8_t* pdu, uint32_t length, LLM_LinkRecord* link);
uint32_t LLM_timerFreeSlots(void);
// Runs the expiry of slot 0-13 (BT timer 31 + slot): record cleared first, then the
// kind's action.
void LLM_timerExpiredSlot(uint16_t slot);
