// The image's fatal path: the error record, the failure reason for the application
// processor, the error callbacks, the crash save of CMEM into main memory and the
// notification; the remote-error line, the crash-injection check and the error
// signal of the main image's run-time library.
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "err.h"
#include "hw_wait.h"
#include "ubsp_err.h"
#include "ubsp_ulog.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"

namespace {

constexpr uint32_t kRecord = 0xfb28e7c8;
constexpr uint32_t kRecordBytes = 0x140;
constexpr uint32_t kContextWords = 40;
constexpr uint32_t kLine = 0xa0;
constexpr uint32_t kTime = 0xa8;
constexpr uint32_t kFileName = 0xb0;
constexpr uint32_t kMessage = 0xd8;
constexpr uint32_t kTextMax = 40;
constexpr uint32_t kArgs = 0x100;
constexpr uint32_t kReentrancy = 0x10c;
constexpr uint32_t kReentrancyMax = 36;
constexpr uint32_t kRunningCallback = 0x130;
constexpr uint32_t kReasonMax = 80;
constexpr uint32_t kOtherCmem = 0xfb290000;
constexpr uint32_t kOtherCmemBytes = 0xe000;
constexpr uint32_t kIpc = 0xfb21c064;
constexpr uint32_t kAppsInterrupt = 0x20;
constexpr uint32_t kCallbacks = 10;

struct ErrState {
  uint32_t in_error;
  const char* file;     // the first error's texts in full (the record keeps 40 characters)
  const char* message;
  uint8_t hold = 1;
  uint8_t callback_index;
  uint32_t image_copy, save_copy;
};
ErrState g_err;
struct Callback {
  void (*fn)(void);
  uint8_t called;
};
Callback g_callbacks[kCallbacks];

void put_text(uint32_t at, const char* text, uint32_t max) {
  uint32_t i = 0;
  for (; text && text[i] && i + 1 < max; ++i) out_byte(at + i, static_cast<uint8_t>(text[i]));
  for (; i < max; ++i) out_byte(at + i, 0);
}

uint32_t record_address(uint32_t id) {
  const uint32_t entry = UBSP_CMEM_CTRL_ADDR + id * UBSP_CMEM_ENTRY_SIZE;
  return in_byte(entry) ? in_dword(entry + UBSP_CMEM_ENTRY_ADDRESS) : 0;
}

void copy(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i += 4) out_dword(to + i, in_dword(from + i));
}

void failure_reason(const char* file, const char* message) {
  const uint32_t record = record_address(UBSP_CMEM_ID_FAILURE_REASON);
  if (!record) return;
  const uint32_t buffer = in_dword(record);
  // Only a buffer that lies in the chip's memory as the image sees it is written (the
  // word comes from the main image's crash path).
  const sim::AddressSpace::Ram* ram = sim::Chip::current().memory().find_ram(buffer);
  if (!buffer || !ram || buffer - ram->base + kReasonMax > ram->size) return;
  char text[kReasonMax + 1] = {};
  std::snprintf(text, sizeof text, "%s : %s", file ? file : "", message ? message : "");
  for (uint32_t i = 0; i < kReasonMax; ++i) {
    out_byte(buffer + i, static_cast<uint8_t>(text[i]));
    if (!text[i]) break;
  }
}

void crash_save() {
  const uint32_t boot = record_address(UBSP_CMEM_ID_BOOT);
  if (!boot) return;
  const uint32_t offset = in_dword(boot + UBSP_BOOT_RELOC_OFFSET);
  g_err.image_copy = in_dword(boot + UBSP_BOOT_IMAGE_COPY) + offset;
  g_err.save_copy = in_dword(boot + UBSP_BOOT_SAVE_AREA) + offset;
  copy(g_err.image_copy, UBSP_CMEM_BASE, UBSP_FOOTPRINT);
  copy(g_err.save_copy, kOtherCmem, kOtherCmemBytes);
  ubsp_ulog_printf(0, "uBSP:ErrSaveCmem");
}

void notify() {
  ubsp_dog_disable();
  const uint32_t smp2p = record_address(UBSP_CMEM_ID_SMP2P);
  if (smp2p) {
    const uint32_t outbound = in_dword(smp2p + 4);
    if (outbound) out_dword(outbound, in_dword(outbound) | 1);
  }
  __sync_synchronize();
  out_dword(kIpc, kAppsInterrupt);
  ubsp_ulog_printf(0, "uBSP:ErrNotification");
}

// The final spin: only a debugger clears `hold`; on the simulated core the spin is
// the core's stop with the error's message.
[[noreturn]] void hold_spin() {
  const uint32_t line = in_dword(kRecord + kLine);
  sim::Chip::current().core().halt(g_err.message ? g_err.message : "", g_err.file ? g_err.file : "", line, in_dword(kRecord + kArgs), in_dword(kRecord + kArgs + 4),
                                   in_dword(kRecord + kArgs + 8));
}

[[noreturn]] void crash_injected_bite() {
  ubsp_ulog_printf(0, "ubsp_eic_wdog_timeout");
  out_dword(UBSP_DOG_BARK, 0x3FFF);
  // The bite resets the subsystem; the wait ends only with it.
  for (;;) sim::Chip::current().core().wait_for_interrupt();
}

}  // namespace

void ubsp_err_context_save(void) {
  if (g_err.in_error) {
    put_text(kRecord + kReentrancy, "UBSP_ErrFatal reentrancy violation!", kReentrancyMax);
    const uint8_t i = g_err.callback_index;
    if (i < kCallbacks && g_callbacks[i].fn && !g_callbacks[i].called)
      out_dword(kRecord + kRunningCallback, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_callbacks[i].fn)));
    hold_spin();
  }
  // The simulated core has one status word; the other register slots stay 0.
  out_dword(kRecord, sim::Chip::current().core().psr());
  for (uint32_t w = 1; w < kContextWords; ++w) out_dword(kRecord + 4 * w, 0);
  g_err.in_error = 1;
}

void UBSP_ErrFatal(uint32_t line, const char* file, const char* message, uint32_t a1, uint32_t a2, uint32_t a3) {
  // A fatal error inside the fatal path (the restore's waits, a callback) stops here
  // with the first error's record.
  ubsp_err_context_save();
  g_err.file = file;
  g_err.message = message;
  const uint64_t now = ubsp_now();
  out_dword(kRecord + kTime, static_cast<uint32_t>(now));
  out_dword(kRecord + kTime + 4, static_cast<uint32_t>(now >> 32));
  out_dword(kRecord + kLine, line);
  put_text(kRecord + kFileName, file, kTextMax);
  put_text(kRecord + kMessage, message, kTextMax);
  out_dword(kRecord + kArgs, a1);
  out_dword(kRecord + kArgs + 4, a2);
  out_dword(kRecord + kArgs + 8, a3);
  ubsp_ulog_printf(0, "uBSP:ErrHdlrEnter");
  ubsp_restore_ddr();
  failure_reason(file, message);
  for (uint32_t i = 0; i < kCallbacks; ++i) {
    if (!g_callbacks[i].fn) continue;
    g_err.callback_index = static_cast<uint8_t>(i);
    g_callbacks[i].fn();
    g_callbacks[i].called = 1;
  }
  crash_save();
  notify();
  hold_spin();
}

void ubsp_err_register_cb(void (*callback)(void)) {
  for (Callback& c : g_callbacks)
    if (!c.fn) {
      c = {callback, 0};
      return;
    }
  UBSP_ErrFatal(400, "ubsp_err", "uBSP Err: Exceed cb tbl size!", 0, 0, 0);
}

void ubsp_err_deregister_cb(void (*callback)(void)) {
  for (Callback& c : g_callbacks)
    if (c.fn == callback) c = {};
}

void ubsp_err_init(void) {
  for (uint32_t a = 0; a < kRecordBytes; a += 4) out_dword(kRecord + a, 0);
  ubsp_isr_register(5, ubsp_remote_error, 0);
  const uint32_t inject = record_address(UBSP_CMEM_ID_CRASH_INJECT);
  if (!inject) return;
  const uint32_t word = in_dword(inject);
  if (!(word & 0x80000000u)) return;
  const uint32_t kind = word & 0xFF;
  if (kind == 0) UBSP_ErrFatal(91, "ubsp_err_inject_crash_handler", "uBSP crash injected", kind, 0, 0);
  if (kind == 1) crash_injected_bite();
  if (kind == 2 || kind == 3) return;
  UBSP_ErrFatal(83, "ubsp_err_inject_crash_handler", "Unsupported crash type, %d", kind, 0, 0);
}

void ubsp_exception(uint32_t type, uint32_t return_address) {
  static const char* const kMessages[] = {"Data Abort Exception at %x", "Prefetch Abort Exception at %x",
                                          "Undef Abort Exception at %x", "Reserved Exception at %x",
                                          "SWI Exception at %x"};
  static const uint32_t kLines[] = {255, 259, 263, 267, 271};
  if (type > 4) UBSP_ErrFatal(275, "ubsp_err", "Unexpected exception type!", type, 0, 0);
  const uint32_t address = return_address - (type == 0 ? 8 : 4);
  UBSP_ErrFatal(kLines[type], "ubsp_err", kMessages[type], address, 0, 0);
}

void ubsp_err_signal(void) {
  const uint32_t mode = record_address(UBSP_CMEM_ID_MODE);
  if (mode && in_byte(mode + UBSP_MODE_IN_UBSP)) UBSP_ErrFatal(293, "ubsp_err", "Signal Raised!(uBSP mode)", 0, 0, 0);
  static const msg_const_record desc = {289, MSG_SSID_DFLT, MSG_LEGACY_FATAL, "Signal Raised!(DDR mode)", "ubsp_err"};
  err_fatal(&desc, 0, 0, 0);
}
