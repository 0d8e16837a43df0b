// The crash log report (a readable record of the first fatal error of a run, found
// in RAM by the dump tools through its magic words), crash injection for tests, the
// copy of the low-power image into the dump, and the error log's diag handlers.
#pragma once

#include <cstdint>

// The record: a table of one element in the image's RAM whose first 8 bytes come
// before the magic words; offsets below are from the first magic word.
constexpr uint32_t ERR_CRASH_LOG_TABLE_ADDR = 0x0d7b8000;
constexpr uint32_t ERR_CRASH_LOG_ADDR = ERR_CRASH_LOG_TABLE_ADDR + 8;
constexpr uint32_t ERR_CRASH_LOG_MAGIC1 = 0x41544144;  // "DATA"
constexpr uint32_t ERR_CRASH_LOG_MAGIC2 = 0x52524520;  // " ERR"
constexpr uint32_t ERR_CRASH_LOG_NAME = 10;            // file name, cut to 8 bytes
constexpr uint32_t ERR_CRASH_LOG_NAME_LEN = 8;
constexpr uint32_t ERR_CRASH_LOG_LINE = 18;            // u16
constexpr uint32_t ERR_CRASH_LOG_FLAG = 20;            // u8, 1
constexpr uint32_t ERR_CRASH_LOG_LENGTH = 24;          // u32, bytes of text
constexpr uint32_t ERR_CRASH_LOG_TEXT = 28;
constexpr uint32_t ERR_CRASH_LOG_TEXT_SIZE = 16384;
constexpr uint32_t ERR_CRASH_LOG_RECORD_SIZE = 16416;  // from the first magic word
constexpr uint32_t ERR_CRASH_LOG_VERSION = 3;

void err_crash_log_init(char* buffer, uint32_t size);
// Writes the whole report; its length, or 0 when never initialised or out of room.
uint32_t err_crash_log_write(void);
// The fatal path's pre-callback: fills the record once per run.
void err_crash_log_record(void);

// Crash injection: kind 0 fatal error, 1 watchdog bite, 2 read through null,
// 3 divide by a value read through null; delay in seconds (0: at once).
void err_inject_crash(uint32_t kind, uint32_t delay);
void err_ubsp_inject_crash(uint32_t kind, uint32_t delay);
// Start-up entries of group 1.
void err_inject_crash_init(void);
void err_ubsp_init(void);
void err_ubsp_inject_crash_init(void);

// What err_inject_crash_init read from the "tms_err" configuration.
struct err_inject_settings {
  bool enable_read, type_read, delay_read;
  uint32_t enable, type, delay;
};
// Applies them (the init's second half, for tests): defaults on read failures,
// the delay raised to 60 s, an out-of-range type refused.
void err_inject_crash_apply(const err_inject_settings& s);
// Whether an injected crash waits for its timer.
bool err_inject_crash_pending(void);

// Error log diag handlers (plain commands 42 and 43).
void* err_log_read_cmd(void* request, uint16_t length);
void* err_log_clear_cmd(void* request, uint16_t length);
