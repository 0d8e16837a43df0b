// The fatal-error entry: stops the firmware.
#pragma once

#include <cstdint>

#include "msg_const.h"

[[noreturn]] void err_fatal(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);

// A fatal error with a descriptor for this call site.
#define ERR_FATAL_FILE(file, fmt, a1, a2, a3)                                              \
  do {                                                                                     \
    static const msg_const_record err_fatal_desc_ = {                                     \
        static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_FATAL, fmt, file};    \
    err_fatal(&err_fatal_desc_, static_cast<uint32_t>(a1), static_cast<uint32_t>(a2),     \
              static_cast<uint32_t>(a3));                                                  \
  } while (0)

typedef void (*err_cb_ptr)(void);

// Where the crash record and the crash context sit in the image's RAM, so that
// dump tools (and tests) read them at fixed chip addresses.
constexpr uint32_t ERR_CRASH_RECORD_ADDR = 0x0d7b0000;
constexpr uint32_t ERR_CRASH_CONTEXT_ADDR = 0x0d7b0100;  // 40 words
constexpr uint32_t ERR_CRASH_EXTRA_ADDR = 0x0d7b0200;
constexpr int ERR_CRASH_CONTEXT_WORDS = 40;
constexpr int ERR_MAX_CRASH_CB = 20;

// Crash record layout (little-endian).
constexpr uint32_t ERR_REC_ACTIVE = 0;        // u32, 1 after a fatal error
constexpr uint32_t ERR_REC_LINE = 4;          // u32
constexpr uint32_t ERR_REC_TIME = 8;          // u64, system timer count
constexpr uint32_t ERR_REC_FILE = 16;         // 50 characters with the NUL
constexpr uint32_t ERR_REC_MESSAGE = 66;      // 80 characters with the NUL
constexpr uint32_t ERR_REC_ARGS = 148;        // 3 x u32
constexpr uint32_t ERR_REC_SIZE = 160;
constexpr uint32_t ERR_FILE_LEN = 50;
constexpr uint32_t ERR_MSG_LEN = 80;
// Beside it: the crashing task, the fatal flags, the reentrancy message and the
// callback that was running when a second fatal error came.
constexpr uint32_t ERR_EXTRA_TASK = 0;          // u32, low address bits of the TCB
constexpr uint32_t ERR_EXTRA_FLAGS = 4;         // 3 x u32 then 2 x u8
constexpr uint32_t ERR_EXTRA_REENTRANT = 20;    // 57 bytes
constexpr uint32_t ERR_EXTRA_FAILED_CB = 80;    // u32
constexpr uint32_t ERR_EXTRA_SIZE = 84;

// The fatal path's reentrancy guard: interrupts locked, and a fatal error that
// comes while one is in progress ends in the final loop.
void err_fatal_lock(void);
[[noreturn]] void err_fatal_core(uint32_t line, const char* file, const char* format, uint32_t a1,
                                 uint32_t a2, uint32_t a3);
int err_crash_cb_register(err_cb_ptr cb);
int err_crash_cb_deregister(err_cb_ptr cb);
void err_init(void);
void err_capture_context(void);

// What the fatal path reaches above the kernel: the subsystem monitor's failure
// reason buffer (null when there is none) and its notification, and the crash
// log record. The image installs them before reset; an unset member is skipped.
struct err_fatal_links_type {
  char* (*reason_buffer)(void);
  void (*crash_log_record)(void);
  void (*fatal_notify)(void);
};
void err_install_fatal_links(const err_fatal_links_type* links);
// The first fatal error of the run as the crash log reports it (null file and
// format before any), and the task it happened on.
struct err_first_fatal_type {
  const char* file;
  uint32_t line;
  const char* format;
  const void* task;  // the crashing task's ORU_TCB
};
err_first_fatal_type err_first_fatal(void);
int err_log_msg(uint16_t line, const char* file, int fatal);
// Clears one error log entry (0-19) or all of them (0xff).
void err_log_clear(uint8_t index);

struct err_log_entry_type {
  uint8_t index;
  uint8_t in_use;
  uint8_t fatal;
  uint8_t count;
  char file[8];
  uint16_t line;
};
const err_log_entry_type* err_log_entries(void);
uint32_t err_log_ignored(void);
