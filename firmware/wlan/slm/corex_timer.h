// The link manager's millisecond software timers and the intrusive doubly linked
// list they are kept on. The timers count down on the MAC timer unit's periodic
// tick (WLAN interrupt source 28, one tick per 1000 timer clocks); at most eight
// expire in one tick and starting a running timer changes nothing.
#pragma once

#include <cstdint>

struct CorexListNode {
  CorexListNode* prev;
  CorexListNode* next;
};
struct CorexList {
  CorexListNode* first;
  CorexListNode* last;  // meaningful only while first is not null
};

void CorexList_Init(CorexList* list);
void CorexList_Append(CorexList* list, CorexListNode* node);
void CorexList_InsertBefore(CorexList* list, CorexListNode* before, CorexListNode* node);
void CorexList_Remove(CorexList* list, CorexListNode* node);
CorexListNode* CorexList_PopHead(CorexList* list);
CorexListNode* CorexList_Find(CorexList* list, CorexListNode* node);

typedef void (*CorexTimerCb)(void* arg);
// Caller-owned, usually embedded in a larger record; valid while active.
struct CorexTimer {
  CorexListNode link;
  uint32_t period;  // ticks (1 ms)
  uint32_t periodic;
  uint32_t active;
  CorexTimerCb callback;
  void* callbackArg;
  uint32_t remaining;
  uint32_t freezeInHold;
  uint32_t deferInHold;
};

constexpr uint32_t COREX_TICK_RELOAD = 1000;
constexpr uint32_t COREX_TICK_SOURCE = 28;
constexpr uint32_t COREX_MAX_EXPIRIES_PER_TICK = 8;
constexpr uint32_t COREX_TRACE_ENTRIES = 100;
// The MAC timer unit's tick registers.
constexpr uint32_t COREX_REG_COUNT = 0xfb08143c;
constexpr uint32_t COREX_REG_RELOAD = 0xfb0814a8;
constexpr uint32_t COREX_REG_CONFIG = 0xfb08154c;
constexpr uint32_t COREX_REG_CONTROL = 0xfb081440;

uint32_t CorexTimer_Init(uint32_t startTick);
uint32_t CorexTimer_DeInit(void);
uint32_t CorexTimer_Start(CorexTimer* timer, uint32_t period, uint32_t periodic, uint32_t freezeInHold,
                          uint32_t deferInHold, CorexTimerCb callback, void* callbackArg);
uint32_t CorexTimer_Stop(CorexTimer* timer);
uint32_t CorexTimer_Cancel(CorexTimer* timer);
uint32_t CorexTimer_StopAll(void);
uint32_t CorexTimer_GetRemaining(CorexTimer* timer);
// The tick handler (interrupt source 28).
uint32_t CorexTimer_Isr(void* context, uint32_t source);
void CorexTimer_Trace(uint8_t phase, CorexTimerCb callback);
// The timer of the power-save context that the BMPS power-down sequence starts:
// a start while it runs restarts it when its remaining count is below the new
// period. Power save names it at its start-up.
void CorexTimer_SetPowerDownTimer(CorexTimer* timer);

// The hold words the coexistence schemes set while the other radio has the medium.
extern volatile uint32_t gCorexCountdownHold;
extern volatile uint32_t gCorexExpiryHold;

struct CorexTraceEntry {
  uint64_t timestamp;
  uint32_t callback;  // low word of the callback's address
  uint8_t phase;      // 0 before the call, 1 after
};
struct CorexTimerDiag {
  uint32_t traceIndex;
  uint32_t badReloads;
  uint32_t control, reload, count;  // at the last bad reload
  CorexTraceEntry trace[COREX_TRACE_ENTRIES];
};
extern CorexTimerDiag gCorexTimerDiag;
