// The fatal-error path: register capture, crash record, failure reason for the
// application processor, crash callbacks, and the final loop that keeps the
// watchdog fed. Also the small log of non-fatal error messages.
#include "err.h"

#include <string.h>

#include "cache_mmu.h"
#include "chip.h"
#include "chip_io.h"
#include "dal_device.h"
#include "dog.h"
#include "msg_const.h"
#include "oru.h"
#include "timetick.h"
#include "txt.h"

namespace {

// Size of the failure reason text with its NUL; a buffer handed out through the links must hold at
// least this many bytes.
constexpr uint32_t kReasonBytes = 80;
constexpr int kLogEntries = 20;
const char kReentrancyText[] = "ERR_FATAL reentrancy violation, remove cb until resolved";
static_assert(sizeof kReentrancyText == 57, "the reentrancy message is 57 bytes");

// State of the fatal path. in_progress and context_saved are latches: nothing here clears them,
// not even err_init, which is how a second pass through the same step is recognised.
struct ErrState {
  uint8_t in_progress = 0;
  uint8_t initialised = 0;
  uint8_t crash_action = 0;
  DalDeviceHandle* timer = nullptr;
  uint8_t cb_index = 0;
  bool cb_running = false;
  DalDeviceHandle* timer2 = nullptr;
  uint32_t crash_time_low = 0;
  uint8_t crash_time_action = 0;
  uint32_t exit_flag = 0;  // never set: the final loop does not end
  uint32_t fatal_count = 0;
  uint32_t wait_count = 0;
  uint32_t wait_steps = 0;
  char* reason = nullptr;
  bool context_saved = false;
  bool double_fault = false;
  ORU_TCB* crashing_task = nullptr;
  // The first error as given, for the harness (the record keeps cut copies).
  const char* first_format = nullptr;
  const char* first_file = nullptr;
  uint32_t first_line = 0;
  uint32_t first_args[3] = {};
};
ErrState g_err;

struct CrashCallback {
  err_cb_ptr fn;
  // Becomes 1 once fn has returned. While cb_running is set, a 0 in the current slot therefore
  // means that fn has not come back.
  uint8_t done;
};
CrashCallback g_callbacks[ERR_MAX_CRASH_CB];

struct ErrLog {
  bool enabled = false;
  uint32_t in_use = 0;
  // Counts messages that left no trace in an entry: repeats past a count of 255 and new messages
  // that found no room. It stops at UINT32_MAX instead of wrapping.
  uint32_t ignored = 0;
  err_log_entry_type entries[kLogEntries] = {};
};
ErrLog g_log;

const err_fatal_links_type* g_links = nullptr;

char* ReasonBuffer() { return g_links && g_links->reason_buffer ? g_links->reason_buffer() : nullptr; }
void WriteCrashLogRecord() {
  if (g_links && g_links->crash_log_record) g_links->crash_log_record();
}
void NotifySubsystemMonitor() {
  if (g_links && g_links->fatal_notify) g_links->fatal_notify();
}

uint8_t* Record() { return static_cast<uint8_t*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE)); }
uint8_t* Extra() { return static_cast<uint8_t*>(chip_to_host(ERR_CRASH_EXTRA_ADDR, ERR_EXTRA_SIZE)); }

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Keeps the low 32 bits, because the record fields are one word wide while a host pointer may be
// wider.
uint32_t Low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Formats with word arguments only when the format takes no string: a word cannot
// stand for a string pointer here.
void FormatWords(char* out, int32_t size, const char* format, uint32_t a1, uint32_t a2,
                 uint32_t a3) {
  if (strstr(format, "%s") != nullptr) {
    txt_strlcpy(out, format, size);
  } else {
    txt_snprintf(out, size, format, a1, a2, a3);
  }
}

// --- Lists run around the crash callbacks ---------------------------------------------

void TakeCrashTime() {
  if (DAL_StringDeviceAttach("SystemTimer", &g_err.timer2) == 0) {
    DalTimetick_GetTimetickSafe(g_err.timer2, &g_err.crash_time_low);
  }
  g_err.crash_time_action = g_err.crash_action;
}

// Builds the "file:line:message" text from the record, not from the caller's arguments, so
// err_fatal_core must have filled the record first. Without a reason buffer it does nothing.
void WriteFailureReason() {
  char* sfr = g_err.reason;
  if (sfr == nullptr) return;
  uint8_t* rec = Record();
  const char* file = reinterpret_cast<const char*>(rec + ERR_REC_FILE);
  const char* message = reinterpret_cast<const char*>(rec + ERR_REC_MESSAGE);
  uint32_t line;
  memcpy(&line, rec + ERR_REC_LINE, 4);
  int32_t n = txt_snprintf(sfr, kReasonBytes, "%s:%d:", file, line);
  if (message[0] != '\0' && n < static_cast<int32_t>(kReasonBytes)) {
    uint32_t args[3];
    memcpy(args, rec + ERR_REC_ARGS, sizeof args);
    FormatWords(sfr + n, kReasonBytes - n, message, args[0], args[1], args[2]);
  }
  __atomic_thread_fence(__ATOMIC_SEQ_CST);  // drain the write buffer
}

// Run before the registered callbacks, so the time, the crash log record and the reason text exist
// even if a callback fails.
void (*const kPreCallbacks[])() = {TakeCrashTime, WriteCrashLogRecord, WriteFailureReason,
                                   nullptr};
// The cache is flushed before the monitor is notified, so what the callbacks wrote has left the
// cache by then.
void (*const kPostCallbacks[])() = {cache_dcache_flush_all, NotifySubsystemMonitor, nullptr};

// Busy-waits 10 ms in 500 us steps, feeding the watchdog after every 100 steps and
// on every 5th wait.
void WatchdogWait() {
  for (int i = 0; i < 20; ++i) {
    DALSYS_BusyWait(500);
    // 100 steps of 500 us are 50 ms, the length of 5 waits. Both counters start at 0 and advance
    // only here, so this kick and the one below fall in the same wait.
    if (++g_err.wait_steps % 100 == 0) dog_kick();
  }
  if (++g_err.wait_count % 5 == 0) dog_kick();
}

void (*const kFinalLoopCallbacks[])() = {WatchdogWait, nullptr};

void RunList(void (*const* list)()) {
  for (; *list != nullptr; ++list) (*list)();
}

// The simulated core stops for good; the harness sees the first error's message.
[[noreturn]] void HaltCore() {
  sim::Chip::current().core().halt(g_err.first_format ? g_err.first_format : "",
                                   g_err.first_file ? g_err.first_file : "", g_err.first_line,
                                   g_err.first_args[0], g_err.first_args[1], g_err.first_args[2]);
}

// The short end, for a repeated fatal error or one before err_init. It runs no callbacks and no
// waiting loop, since either could fail again.
[[noreturn]] void FinalLoop() {
  cache_dcache_flush_all();
  // True only when err_fatal_core was entered directly before err_init. A fatal error that came
  // through err_fatal_lock has set in_progress, so it is not notified here.
  if (!g_err.initialised && !g_err.in_progress) NotifySubsystemMonitor();
  // Both conditions are needed: cb_running stays set between callbacks, and only a cleared done
  // flag shows that the current one was interrupted.
  if (g_err.cb_running && !g_callbacks[g_err.cb_index].done) {
    PutLe32(Extra() + ERR_EXTRA_FAILED_CB,
            Low32(reinterpret_cast<const void*>(g_callbacks[g_err.cb_index].fn)));
  }
  HaltCore();
}

// The normal end: the final-loop list runs until the watchdog has been fed by it;
// then the core halts, and with it virtual time, so the watchdog cannot expire.
[[noreturn]] void RunFinalLoop() {
  const uint32_t waits = g_err.wait_count;
  while (g_err.exit_flag == 0) {
    RunList(kFinalLoopCallbacks);
    // Five consecutive counts always include a multiple of 5, so one pass of 5 waits contains a
    // kick whatever the count was at the start.
    if (g_err.wait_count - waits >= 5) break;  // the 5th wait fed the watchdog
  }
  HaltCore();
}

// Base name without extension, at most 8 characters, NUL padded.
void BaseName(const char* file, char out[8]) {
  memset(out, 0, 8);
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  // Copying stops at the first dot, so "dir/some_file.cpp" gives "some_fil". A name of 8
  // characters has no NUL; compare and copy it by length, not as a string.
  for (int i = 0; i < 8 && base[i] != '\0' && base[i] != '.'; ++i) out[i] = base[i];
}

}  // namespace

void err_install_fatal_links(const err_fatal_links_type* links) { g_links = links; }

// Before any fatal error there is no crashing task, so the current task is returned instead.
err_first_fatal_type err_first_fatal(void) {
  return {g_err.first_file, g_err.first_line, g_err.first_format,
          g_err.crashing_task ? g_err.crashing_task : oru_curr_task};
}

// Needs the links installed beforehand, as the reason buffer is fetched only here. The initial
// text stays in the buffer until WriteFailureReason replaces it. Callbacks registered earlier are
// kept, and so is the ignored count. The initialised flag is set last; until then logging returns
// 0 and a fatal error takes the short end.
void err_init(void) {
  g_err.crash_action = 2;
  g_err.reason = ReasonBuffer();
  if (g_err.reason != nullptr) {
    txt_strlcpy(g_err.reason, "SFR Init: wdog or kernel error suspected.", kReasonBytes);
  }
  for (int i = 0; i < kLogEntries; ++i) {
    g_log.entries[i] = err_log_entry_type{};
    g_log.entries[i].index = static_cast<uint8_t>(i);
  }
  g_log.in_use = 0;
  g_log.enabled = true;
  g_err.initialised = 1;
}

// Takes the first free slot and returns 0 when all are taken. Duplicates are not detected: a
// function registered twice holds two slots and is called twice. It works before err_init too.
int err_crash_cb_register(err_cb_ptr cb) {
  for (CrashCallback& slot : g_callbacks) {
    if (slot.fn == nullptr) {
      slot.fn = cb;
      slot.done = 0;
      return 1;
    }
  }
  return 0;
}

// Frees only the first matching slot, so a function registered twice needs two calls. Returns 0 if
// no slot matches.
int err_crash_cb_deregister(err_cb_ptr cb) {
  for (CrashCallback& slot : g_callbacks) {
    if (slot.fn == cb) {
      slot.fn = nullptr;
      return 1;
    }
  }
  return 0;
}

void err_capture_context(void) {
  // A second capture would overwrite the context of the first error, so it ends the run instead.
  if (g_err.context_saved) {
    oru_int_fiq_lock();
    g_err.double_fault = true;
    FinalLoop();
  }
  // The processor layer has no banked registers to store: the capture keeps what
  // the simulated core knows (status word, the capture's own address, the caller).
  uint32_t ctx[ERR_CRASH_CONTEXT_WORDS] = {};
  const uint32_t psr = sim::Chip::current().core().psr();
  ctx[13] = Low32(__builtin_frame_address(0));                      // ARM_SVC_SP
  ctx[14] = Low32(__builtin_return_address(0));                     // ARM_SVC_LR
  ctx[15] = psr;                                                    // ARM_SVC_SPSR
  ctx[16] = Low32(reinterpret_cast<const void*>(&err_capture_context));  // ARM_SVC_PC
  ctx[39] = psr;                                                    // ARM_CPSR
  uint8_t* out = static_cast<uint8_t*>(chip_to_host(ERR_CRASH_CONTEXT_ADDR, sizeof ctx));
  for (int i = 0; i < ERR_CRASH_CONTEXT_WORDS; ++i) PutLe32(out + 4 * i, ctx[i]);
  g_err.context_saved = true;
}

// Interrupts are locked before the flag is tested, so no interrupt can come between the test and
// the set. They are not unlocked again on this path.
void err_fatal_lock(void) {
  oru_int_lock();
  if (g_err.in_progress) {
    memcpy(Extra() + ERR_EXTRA_REENTRANT, kReentrancyText, sizeof kReentrancyText);
    FinalLoop();
  }
  g_err.in_progress = 1;
}

// The order matters: the lock stops a nested error before it can touch the context, trace or
// record, so all three describe the first one.
void err_fatal(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  err_fatal_lock();
  err_capture_context();
  msg_trace_args_3(desc, a1, a2, a3);
  err_fatal_core(desc->line, desc->fname, desc->fmt, a1, a2, a3);
}

void err_fatal_core(uint32_t line, const char* file, const char* format, uint32_t a1, uint32_t a2,
                    uint32_t a3) {
  uint8_t* rec = Record();
  uint64_t now = 0;
  if (DAL_StringDeviceAttach("SystemTimer", &g_err.timer) == 0) {
    DalTimetick_GetTimetick64(g_err.timer, &now);
  }
  PutLe32(rec + ERR_REC_ACTIVE, 1);
  PutLe32(rec + ERR_REC_TIME, static_cast<uint32_t>(now));
  PutLe32(rec + ERR_REC_TIME + 4, static_cast<uint32_t>(now >> 32));
  uint8_t* extra = Extra();
  for (int i = 0; i < 3; ++i) PutLe32(extra + ERR_EXTRA_FLAGS + 4 * i, 1);
  extra[ERR_EXTRA_FLAGS + 12] = 1;
  extra[ERR_EXTRA_FLAGS + 13] = 1;
  // The task is stored once, so a later direct entry cannot replace the one that crashed first.
  if (g_err.crashing_task == nullptr) {
    g_err.crashing_task = oru_curr_task;
    PutLe32(extra + ERR_EXTRA_TASK, Low32(oru_curr_task));
  }
  // A null format is stored as "" because a null first_format means that no error has been seen
  // yet.
  if (g_err.first_format == nullptr) {
    g_err.first_format = format != nullptr ? format : "";
    g_err.first_file = file;
    g_err.first_line = line;
    g_err.first_args[0] = a1;
    g_err.first_args[1] = a2;
    g_err.first_args[2] = a3;
  }
  PutLe32(rec + ERR_REC_LINE, line);
  // The file and message fields are adjacent (16 + 50 = 66), so one memset clears both. This
  // leaves an empty string when either pointer is null.
  memset(rec + ERR_REC_FILE, 0, ERR_FILE_LEN + ERR_MSG_LEN);
  if (file != nullptr) txt_strlcpy(reinterpret_cast<char*>(rec + ERR_REC_FILE), file, ERR_FILE_LEN);
  if (format != nullptr) {
    txt_strlcpy(reinterpret_cast<char*>(rec + ERR_REC_MESSAGE), format, ERR_MSG_LEN);
  }
  PutLe32(rec + ERR_REC_ARGS, a1);
  PutLe32(rec + ERR_REC_ARGS + 4, a2);
  PutLe32(rec + ERR_REC_ARGS + 8, a3);

  g_err.fatal_count++;
  // Placed after the record is written, so even an error before err_init leaves its line, texts
  // and arguments behind.
  if (g_err.fatal_count > 1 || !g_err.initialised) FinalLoop();
  RunList(kPreCallbacks);
  for (int i = 0; i < ERR_MAX_CRASH_CB; ++i) {
    if (g_callbacks[i].fn == nullptr) continue;
    // Index and running flag are set before the call, so a fatal error inside fn can be traced to
    // this slot by FinalLoop.
    g_err.cb_index = static_cast<uint8_t>(i);
    g_err.cb_running = true;
    // Flushed before each callback, so the record and earlier callbacks' results are in memory
    // should this one never return.
    cache_dcache_flush_all();
    g_callbacks[i].fn();
    g_callbacks[i].done = 1;
  }
  g_err.cb_running = false;
  RunList(kPostCallbacks);
  RunFinalLoop();
}

// Returns 1 if the message should still be reported, 0 if it was dropped or has come too often.
// Messages are matched by line and shortened file name, so files that share their first 8
// characters share entries.
int err_log_msg(uint16_t line, const char* file, int fatal) {
  if (!g_log.enabled || !g_err.initialised) return 0;
  char name[8];
  BaseName(file, name);
  const uint32_t saved = oru_int_lock();
  err_log_entry_type* hit = nullptr;
  for (err_log_entry_type& e : g_log.entries) {
    if (e.in_use && e.line == line && memcmp(e.file, name, 8) == 0) {
      hit = &e;
      break;
    }
  }
  int result = 0;
  if (hit != nullptr) {
    if (hit->count < 255) {
      hit->count++;
    } else if (g_log.ignored != UINT32_MAX) {
      g_log.ignored++;
    }
    // The count already includes this call: the 20th occurrence gives 1, the 21st gives 0.
    result = hit->count <= 20;
  } else {
    err_log_entry_type* take = nullptr;
    for (err_log_entry_type& e : g_log.entries) {
      if (!e.in_use) {
        take = &e;
        break;
      }
    }
    // With the table full, a fatal message replaces the first non-fatal entry. If all entries are
    // fatal, it is counted as ignored like any other.
    if (take == nullptr && fatal) {
      for (err_log_entry_type& e : g_log.entries) {
        if (!e.fatal) {
          take = &e;
          break;
        }
      }
    }
    if (take == nullptr) {
      if (g_log.ignored != UINT32_MAX) g_log.ignored++;
    } else {
      // A replaced entry was already counted, so only a free one raises the total. Its index is
      // left as it is.
      if (!take->in_use) g_log.in_use++;
      memcpy(take->file, name, 8);
      take->line = line;
      take->fatal = fatal ? 1 : 0;
      take->count = 1;
      take->in_use = 1;
      result = 1;
    }
  }
  // Unlocks only if interrupts were free on entry, so a caller that already holds the lock keeps
  // it.
  if (saved == 0) oru_int_free();
  return result;
}

void err_log_clear(uint8_t index) {
  for (int i = 0; i < kLogEntries; ++i) {
    // An index from 20 to 254 matches no entry and changes nothing.
    if (index != 0xff && index != i) continue;
    if (g_log.entries[i].in_use && g_log.in_use > 0) g_log.in_use--;
    g_log.entries[i] = err_log_entry_type{};
    // The reset zeroes the whole entry, so its position has to be written back.
    g_log.entries[i].index = static_cast<uint8_t>(i);
  }
}

const err_log_entry_type* err_log_entries(void) { return g_log.entries; }

uint32_t err_log_ignored(void) { return g_log.ignored; }
