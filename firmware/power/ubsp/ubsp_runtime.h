// The low-power image's own runtime as its parts use it: interrupt registration,
// its one-shot timers on the system counter's compare register, its watchdog, its
// trace events and its log.
#pragma once

#include <cstdint>

// System counter (KTIMER frame 0) and its compare register.
constexpr uint32_t UBSP_KTIMER = 0xfb212000;
constexpr uint32_t UBSP_KTIMER_COMPARE_LO = UBSP_KTIMER + 0x20;
constexpr uint32_t UBSP_KTIMER_COMPARE_HI = UBSP_KTIMER + 0x24;
constexpr uint64_t UBSP_TICKS_PER_S = 19200000;

uint64_t ubsp_now(void);
constexpr uint64_t ubsp_us_to_ticks(uint64_t us) { return us * UBSP_TICKS_PER_S / 1000000; }
constexpr uint64_t ubsp_ticks_to_us(uint64_t ticks) { return ticks * 1000000 / UBSP_TICKS_PER_S; }
// Sleep-clock time of the WLAN path.
constexpr uint64_t ubsp_sclk(uint64_t ticks) { return ticks / 586; }
void ubsp_busy_wait_us(uint32_t us);

// --- Interrupt registration ----------------------------------------------------------
typedef void (*ubsp_isr)(uint32_t argument);
constexpr uint32_t UBSP_IRQ_LIMIT = 6;
constexpr uint32_t UBSP_FIQ_LIMIT = 3;
// Lines by registration index.
constexpr uint32_t UBSP_IRQ_LINES[UBSP_IRQ_LIMIT] = {146, 57, 123, 111, 66, 64};
constexpr uint32_t UBSP_FIQ_LINES[UBSP_FIQ_LIMIT] = {137, 125, 65};
void ubsp_isr_register(uint32_t index, ubsp_isr handler, uint32_t argument);
void ubsp_fiq_register(uint32_t index, ubsp_isr handler, uint32_t argument);
// Empties both tables (every stay starts with none).
void ubsp_irq_reset(void);
// The handler registered for a line; false when none is.
bool ubsp_irq_lookup(uint32_t line, ubsp_isr* handler, uint32_t* argument);
bool ubsp_fiq_lookup(uint32_t line, ubsp_isr* handler, uint32_t* argument);

// A software trace event with up to three data words, when record 0 names a trace port.
void ubsp_trace_event(uint32_t id, uint32_t words = 0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0);

// --- Timers ----------------------------------------------------------------------------
typedef void (*ubsp_timer_cb)(void* argument);
constexpr uint8_t UBSP_TIMER_WLAN = 1;
constexpr uint8_t UBSP_TIMER_DDR = 3;   // an event that needs the main image
constexpr uint8_t UBSP_TIMER_DOG = 4;
constexpr uint64_t UBSP_TIMER_NONE = 0x00FFFFFF00000000ull;

struct ubsp_timer {
  ubsp_timer* next;
  uint8_t type;
  uint64_t expiry;
  ubsp_timer_cb callback;
  uint8_t active;
  uint8_t deferrable;
  void* argument;
};

void ubsp_timer_init(ubsp_timer* t, ubsp_timer_cb callback, uint8_t type, void* argument);
void ubsp_timer_init_deferrable(ubsp_timer* t, ubsp_timer_cb callback, uint8_t type, void* argument,
                                uint8_t deferrable);
void ubsp_timer_set(ubsp_timer* t, uint64_t us);
void ubsp_timer_stop(ubsp_timer* t);
void ubsp_timers_init(void);
// Runs every expired timer (the handler of line 146).
void ubsp_timers_process(uint32_t argument);
// Before a power-down: programs the earliest non-deferrable expiry into the compare and
// stores it in *compare; true when the main image is needed first (or nothing holds
// the image awake).
bool ubsp_timers_defer(uint64_t* compare);
void ubsp_timers_undefer(void);
void ubsp_timers_clear(void);
// The queue's head, for the power-down decision and the tests.
const ubsp_timer* ubsp_timers_head(void);

struct ubsp_timer_history_entry {
  const ubsp_timer* timer;
  uint64_t start, end, expiry;
};
constexpr uint32_t UBSP_TIMER_HISTORY = 25;
const ubsp_timer_history_entry* ubsp_timer_history(uint32_t* index);

// --- Watchdog ----------------------------------------------------------------------------
constexpr uint32_t UBSP_DOG = 0xfb21c040;
constexpr uint32_t UBSP_DOG_CTL = UBSP_DOG + 0x28;
constexpr uint32_t UBSP_DOG_COUNT = UBSP_DOG + 0x30;
constexpr uint32_t UBSP_DOG_CFG = UBSP_DOG + 0x34;
constexpr uint32_t UBSP_DOG_BARK = UBSP_DOG + 0x38;
constexpr uint32_t UBSP_DOG_BITE = UBSP_DOG + 0x3c;
constexpr uint32_t UBSP_DOG_WAKEUP_US = 150000;
struct ubsp_dog_record {
  uint32_t count, bark, bite;
};
void ubsp_dog_init(void);
void ubsp_dog_kick(void);
void ubsp_dog_enable(void);
void ubsp_dog_disable(void);
void ubsp_dog_bark(uint32_t line);
const ubsp_dog_record& ubsp_dog_state(void);
