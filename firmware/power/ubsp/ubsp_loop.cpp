// The image's main loop in uBSP mode: the stay's set-up and tear-down, the polled
// interrupt dispatch with its history, the FIQ handlers, and the hand-back to the
// main image.
#include "chip_io.h"
#include "ubsp_err.h"
#include "ubsp_ulog.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"

namespace {

constexpr const char* kFile = "ubsp_main";
constexpr uint32_t kProgressReg = 0xfb21c088;
constexpr uint32_t kGicDist = 0xfb20a000;
constexpr uint32_t kGicCpu = 0xfb20c000;
constexpr uint32_t kGicHighestPending = kGicCpu + 0x018;
constexpr uint32_t kSpurious = 1023;
// Also stands for "nothing pending": see highest_pending.
constexpr uint32_t kRpmLine = 57;
constexpr uint32_t kBridgeStatus = 0xfb100404;
constexpr uint32_t kBridgeError = 0xfb10040c;
constexpr uint32_t kSpmControl = 0xfb219030;
constexpr uint32_t kDdrEntry = 0xffff0000;
constexpr uint32_t kMarker = 0xdeadd00d;
constexpr uint32_t kHistory = 100;

struct IrqHistory {
  uint32_t line;
  uint64_t time;
};
// A ring of the last 100 dispatched interrupts. The index moves on only after the handler returns,
// so while a handler runs, or after it dies in a fatal error, it still points at that interrupt's
// entry.
IrqHistory g_history[kHistory];
uint32_t g_history_index;
ubsp_unregistered_irq g_unregistered;

uint8_t state(uint32_t field) { return in_byte(UBSP_STATE_ADDR + field); }
void set_state(uint32_t field, uint8_t v) { out_byte(UBSP_STATE_ADDR + field, v); }
void bump(uint32_t field) { out_dword(UBSP_STATE_ADDR + field, in_dword(UBSP_STATE_ADDR + field) + 1); }

void gic_cpu_enable() { out_dword(kGicCpu, (in_dword(kGicCpu) & 0x1F) | 1); }
void gic_clear_pending(uint32_t line) { out_dword(kGicDist + 0x280 + 4 * (line / 32), 1u << (line % 32)); }
void gic_set_pending(uint32_t line) { out_dword(kGicDist + 0x200 + 4 * (line / 32), 1u << (line % 32)); }
uint32_t highest_pending() {
  const uint32_t line = in_dword(kGicHighestPending) & 0x3FF;
  return line == kSpurious ? kRpmLine : line;
}

uint32_t mode_record() { return ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE); }

// Only raises a flag: the main loop acts on it once the dispatch has returned, so the history
// entry and exit trace are completed first.
void request_jump(uint32_t) { set_state(UBSP_STATE_JUMP_REQUEST, 1); }

void bridge_error(uint32_t) {
  out_dword(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS, 0xC8);
  const uint32_t bits = in_dword(kBridgeError) & 0xF;
  if (bits & 1) UBSP_ErrFatal(617, kFile, "a2xb write error detected in ubsp!", bits, 0, 0);
  if (bits & 2) UBSP_ErrFatal(621, kFile, "a2xb read error detected in ubsp!", bits, 0, 0);
  if (bits & 4) UBSP_ErrFatal(625, kFile, "a2xb split timeout error detected in ubsp!", bits, 0, 0);
}

void apps_reset_request(uint32_t) { UBSP_ErrFatal(631, kFile, "uBSP_APPS_RESET_REQ FIQ detected!", 0, 0, 0); }

}  // namespace

// The code occupies bits 1 to 8 of the register and the other bits are kept; 0x6B appears there as
// 0xD6. Without store, the state record still shows the last code that was stored.
void ubsp_progress(uint32_t code, bool store) {
  out_dword(kProgressReg, (in_dword(kProgressReg) & ~0x1FEu) | (code & 0xFF) << 1);
  if (store) out_dword(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS, code);
}

void ubsp_swfi(void) {
  ubsp_dog_kick();
  ubsp_wfi();
}

void ubsp_set_unregistered_irq_handler(ubsp_unregistered_irq handler) { g_unregistered = handler; }

// An unregistered line is not cleared here, so it stays pending when its handler requests the jump
// back to the main image.
void ubsp_isr_dispatch(uint32_t line) {
  ubsp_trace_event(12, 1, line);
  ubsp_ulog_printf(1, "uBSP:ISR Enter, IRQ = ", line);
  g_history[g_history_index] = {line, ubsp_now()};
  ubsp_isr handler = nullptr;
  uint32_t argument = 0;
  if (ubsp_irq_lookup(line, &handler, &argument)) {
    // Cleared before the handler runs, so that the same interrupt arriving during the handler
    // becomes pending again instead of being lost.
    gic_clear_pending(line);
    if (handler) handler(argument);
  } else {
    ubsp_ulog_printf(0, "uBSP Detects unregistered IRQ");
    if (g_unregistered) g_unregistered(line);
  }
  g_history_index = (g_history_index + 1) % kHistory;
  ubsp_trace_event(13);
  ubsp_ulog_printf(0, "uBSP:ISR Exit");
}

// Unlike an IRQ, an unregistered FIQ is fatal, and no history entry is kept.
void ubsp_fiq_dispatch(void) {
  const uint32_t line = highest_pending();
  ubsp_isr handler = nullptr;
  uint32_t argument = 0;
  if (!ubsp_fiq_lookup(line, &handler, &argument))
    UBSP_ErrFatal(437, kFile, "uBSP detects unregistered FIQ!", line, 0, 0);
  gic_clear_pending(line);
  if (handler) handler(argument);
}

void ubsp_remote_error(uint32_t) {
  const uint32_t smp2p = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);
  const uint32_t inbound = in_dword(smp2p);
  if (inbound && (in_dword(inbound) & 1)) UBSP_ErrFatal(305, "ubsp_err", "uBSP detects remote error", 0, 0, 0);
  gic_set_pending(64);
  set_state(UBSP_STATE_JUMP_REQUEST, 1);
}

// The tables must be emptied before the first registration, or the handlers added here and by
// ubsp_err_init would be dropped. INITIALISED is set last, and ubsp_main_loop skips this set-up
// while it stays set.
void ubsp_init(void) {
  ubsp_progress(0x68, true);
  set_state(UBSP_STATE_JUMP_REQUEST, 0);
  set_state(UBSP_STATE_POWERDOWN_ALLOWED, 0);
  set_state(UBSP_STATE_DDR_RESTORED, 0);
  g_history_index = 0;
  ubsp_irq_reset();
  bump(UBSP_STATE_ENTRY_COUNT);
  const uint32_t mode = mode_record();
  out_dword(UBSP_STATE_ADDR + UBSP_STATE_MODE_RECORD, mode);
  out_byte(mode + UBSP_MODE_IN_UBSP, 1);
  ubsp_trace_event(5);
  ubsp_ulog_printf(0, "uBSP Enter");
  ubsp_progress(0x6B, true);
  out_dword(kBridgeStatus, in_dword(kBridgeStatus) & 0x8);
  ubsp_fiq_register(0, bridge_error, 0);
  ubsp_timers_init();
  ubsp_dog_init();
  ubsp_err_init();
  ubsp_sleep_init();
  ubsp_progress(0x6C, true);
  gic_cpu_enable();
  ubsp_ulog_init();
  ubsp_set_unregistered_irq_handler(request_jump);
  ubsp_fiq_register(2, apps_reset_request, 0);
  ubsp_pm_enter();
  set_state(UBSP_STATE_INITIALISED, 1);
}

// Clearing INITIALISED makes the next ubsp_main_loop run the whole set-up again. The mode record's
// two flags are swapped here, so it shows the stay as ended.
void ubsp_exit(void) {
  ubsp_trace_event(6);
  ubsp_ulog_printf(0, "uBSP Main Exit");
  ubsp_progress(0x7B, true);
  ubsp_pm_exit();
  ubsp_timers_clear();
  set_state(UBSP_STATE_INITIALISED, 0);
  set_state(UBSP_STATE_IN_MAIN, 0);
  const uint32_t mode = mode_record();
  out_byte(mode + UBSP_MODE_EXITED, 1);
  out_byte(mode + UBSP_MODE_IN_UBSP, 0);
  set_state(UBSP_STATE_EXITED, 1);
  ubsp_dog_disable();
  ubsp_dog_kick();
  ubsp_progress(0x7C, true);
}

void ubsp_jump_to_ddr(void) {
  out_dword(UBSP_STATE_ADDR + UBSP_STATE_MARKER, kMarker);
  ubsp_trace_event(7);
  ubsp_progress(0x74, true);
  ubsp_restore_ddr();
  ubsp_exit();
  bump(UBSP_STATE_JUMP_COUNT);
  const uint32_t count = in_dword(UBSP_STATE_ADDR + UBSP_STATE_JUMP_COUNT);
  ubsp_progress(0x7D, true);
  // A full barrier, so the exit flags and count written above are ordered ahead of the accesses
  // that follow and the jump.
  __sync_synchronize();
  ubsp_trace_event(8, 1, count);
  ubsp_ulog_printf(1, "uBSP:JumpToDDRVector! Cnt:", count);
  out_dword(UBSP_STATE_ADDR + UBSP_STATE_DDR_ENTRY, kDdrEntry);
  ubsp_jump_to_vector(kDdrEntry);
}

// Each pass takes one pending line, dispatches it by polling and then waits or powers down. The
// loop has no exit of its own; the hand-back goes through ubsp_jump_to_ddr.
void ubsp_main_loop(void) {
  set_state(UBSP_STATE_IN_MAIN, 1);
  ubsp_trace_event(10);
  ubsp_trace_resume();
  ubsp_progress(0x67, false);
  ubsp_progress(0x69, false);
  ubsp_progress(0x6A, true);
  ubsp_dog_enable();
  out_dword(kSpmControl, in_dword(kSpmControl) & ~1u);
  if (!state(UBSP_STATE_INITIALISED)) ubsp_init();
  for (;;) {
    ubsp_timers_undefer();
    ubsp_progress(0x6D, false);
    gic_cpu_enable();
    ubsp_progress(0x6F, true);
    const uint32_t line = highest_pending();
    if (line == kRpmLine || line == 105) {
      gic_clear_pending(line);
      ubsp_dog_kick();
      ubsp_ulog_printf(0, "uBSP entering SWFI(early wakeup from RPM IRQ)");
      ubsp_progress(0x72, false);
      ubsp_swfi();
      ubsp_progress(0x73, false);
      continue;
    }
    ubsp_progress(0x70, false);
    ubsp_isr_dispatch(line);
    ubsp_progress(0x71, false);
    ubsp_dog_kick();
    // Tested before the power-down flag, so a handler's request to return to the main image comes
    // first when both are set.
    if (state(UBSP_STATE_JUMP_REQUEST)) ubsp_jump_to_ddr();
    if (state(UBSP_STATE_POWERDOWN_ALLOWED)) {
      bump(UBSP_STATE_POWERDOWN_COUNT);
      ubsp_ulog_printf(0, "uBSP entering Powerdown");
      ubsp_sleep_powerdown();
    } else {
      ubsp_ulog_printf(0, "uBSP entering SWFI");
      ubsp_swfi();
    }
  }
}
