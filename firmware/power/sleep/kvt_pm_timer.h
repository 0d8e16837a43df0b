// Power-manager timers: three slots on a kernel timer group for the radios' timers
// that must keep running while the low-power image is in charge, and the hand-over of
// those timers (with the radios' own enter and exit callbacks) to the low-power image
// and back, as the "kvt_ubsp" mode "execution".
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "timer.h"

constexpr uint32_t KVT_PM_TIMER_SLOTS = 3;
// Slot types: 1 runs inside the low-power image, 2 needs the main image.
constexpr uint8_t KVT_PM_TIMER_UBSP = 1;
constexpr uint8_t KVT_PM_TIMER_DDR = 2;
// Slot flag bits.
constexpr uint32_t KVT_PM_TIMER_ALLOCATED = 0x1;
constexpr uint32_t KVT_PM_TIMER_ARMED = 0x2;
constexpr uint32_t KVT_PM_TIMER_PERIODIC = 0x4;
constexpr uint32_t KVT_PM_TIMER_IN_UBSP = 0x8;

struct kvt_pm_timer_slot {
  timer_type timer;
  uint8_t type;
  uint32_t flags;
  uint32_t period_us;  // the last start time
  uint32_t index;
  DALSYSEventHandle event;
  uint32_t* handle;
};

// Shared timer record (CMEM record 1): four 12-byte entries {expiry u64, id u16,
// type u8, 0}; entry 0 is the main image's deadline, entries 1..3 mirror the slots.
constexpr uint32_t KVT_PM_SHARED_TIMER_BYTES = 48;
constexpr uint32_t KVT_PM_SHARED_ENTRY_BYTES = 12;
constexpr uint16_t KVT_PM_SHARED_DEADLINE_ID = 0xFF;
constexpr uint8_t KVT_PM_SHARED_DEADLINE_TYPE = 3;
// Bus clock record (CMEM record 0): "/clk/snoc", "/clk/bimc", trace-port base.
constexpr uint32_t KVT_PM_BUS_CLOCK_BYTES = 12;

uint32_t KVT_PM_TimerAlloc(uint32_t type, DALSYSEventHandle event, uint32_t* handle);
uint32_t KVT_PM_TimerStart(uint32_t* handle, uint32_t time_us, uint32_t periodic);
void KVT_PM_TimerStop(uint32_t* handle);
uint32_t KVT_PM_TimerFree(uint32_t* handle);
// Moves the first armed timer of `type` earlier or later (microseconds).
uint32_t KVT_PM_AdjustTimer(uint32_t type, uint64_t earlier_us, uint64_t later_us);
// 0 when the hand-over may go ahead; *first gets the earliest low-power timer expiry.
uint32_t KVT_PM_SaveUbspSharedTimer(uint32_t shared, uint64_t deadline, uint64_t* first);
void KVT_PM_RestoreUbspSharedTimer(uint32_t shared);

// A radio's callbacks around a stay in the low-power image (clients 0 WLAN, 1 Bluetooth).
struct pm_ubsp_client_cb {
  void (*init)(void** context, void* arg);
  void* init_arg;
  void (*enter)(void* context, void* arg);
  void* enter_arg;
  void (*exit)(void* context, void* arg);
  void* exit_arg;
};
void pm_register_ubsp_client(uint32_t client, const pm_ubsp_client_cb* callbacks);

void pm_timer_init(void* context);
// Stops every armed slot and frees them all.
void pm_timer_reset(void);
int pm_timer_check(void);

// What the tests and the statistics read.
struct pm_timer_stats {
  uint32_t ubsp_entries;   // enter calls
  uint32_t checks_moved;   // pm_timer_check moved the type-1 timer
  uint32_t late_rearms;    // a re-arm found its expiry already passed and fired at once
  uint64_t deadline;       // the last main-image deadline
  uint64_t first_ubsp;     // the last earliest low-power expiry
};
const pm_timer_stats& pm_timer_statistics(void);
const kvt_pm_timer_slot* pm_timer_slot(uint32_t index);
