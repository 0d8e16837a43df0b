// The Bluetooth timer table: 57 timers, each owned by the HIF or the LLM workloop,
// whose callbacks run on that workloop after the timer service marks them expired.
#pragma once

#include <cstdint>

constexpr uint32_t BT_TIMER_COUNT = 57;
constexpr uint32_t BT_TIMER_LLM_FIRST = 31;
constexpr uint32_t BT_TIMER_LLM_LAST = 55;
constexpr uint32_t BT_TIMER_NO_PARAM = 0xFF;
enum : uint32_t {
  BT_TIMER_PERIODIC_1S = 47,
  BT_TIMER_PERIODIC_CFG = 48,
  BT_TIMER_ANT_START = 49,
  BT_TIMER_WLAN_APPLY = 50,
  BT_TIMER_WLAN_RESTORE = 51,
  BT_TIMER_ANT = 54,
  BT_TIMER_DB_TIMED = 55,
  BT_TIMER_COEX_ACK = 56,
};
// Units of bt_core_timer_start's value.
enum : uint32_t { BT_TIMER_UNIT_MS = 0, BT_TIMER_UNIT_SLOTS = 1, BT_TIMER_UNIT_FRAMES = 2 };

struct BT_TimerEntry {
  void (*expiry)(void* entry);  // runs in the timer service's context
  uint32_t param;               // BT_TIMER_NO_PARAM: the callback takes none
  uint32_t bit;                 // bit in the owning workloop's pending bits
  void (*callback)(uint16_t param);
};
extern const BT_TimerEntry bt_core_timer_table[BT_TIMER_COUNT];

void bt_core_TimerInit(void);
void bt_core_timer_start(uint32_t id, uint32_t value, uint32_t unit);
void bt_core_timer_stop(uint32_t id);
// Microseconds of a value in a unit (ms, 625 us slots, 1250 us frames).
uint32_t bt_core_timer_ToMicroseconds(uint32_t value, uint32_t unit);
// Runs the entry's callback on the owning workloop.
void bt_core_timer_RunCallback(uint32_t id);
