// The system layer's event log: a RAM ring of 128 records that every system-layer
// function and many drivers report problems into, time-stamped with the system timer.
#pragma once

#include <cstdint>

// Levels: 1 fatal (the fatal-error path follows), 2 misuse, 3 recorded, 4 informational.
constexpr uint32_t DALSYS_LOGEVENT_FATAL_ERROR = 1;
constexpr uint32_t DALSYS_LOGEVENT_ERROR = 2;
constexpr uint32_t DALSYS_LOGEVENT_WARNING = 3;
constexpr uint32_t DALSYS_LOGEVENT_INFO = 4;

constexpr int DALSYS_LOG_SLOTS = 128;
constexpr int DALSYS_LOG_MAX_ARGS = 5;

// Arguments: 32-bit values, or strings for "%s".
void DALSYS_LogEvent(uint32_t device_id, uint32_t level, const char* format, ...);

// One record of the ring. Arguments are kept as native words so that a "%s"
// argument stays a readable string on this core.
struct dalsys_log_record {
  uint8_t level;
  uint8_t nargs;
  uint16_t time_hi;  // upper 16 bits of the time stamp's high word
  uint32_t time_lo;
  const char* format;
  uintptr_t args[DALSYS_LOG_MAX_ARGS];
};

// The newest stored record (age 0) or an older one; null when there is none.
const dalsys_log_record* dalsys_log_recent(uint32_t age);
// The record's text, formatted into buf (empty for a null record).
void dalsys_log_text(const dalsys_log_record* rec, char* buf, uint32_t size);
// Records stored since start.
uint32_t dalsys_log_count(void);
