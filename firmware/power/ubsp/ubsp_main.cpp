// The low-power image's reset code with its choice between uBSP and DDR mode, its
// own exception stubs, the RAM vector table, the jump to an address, and the
// program-trace unit as the main image uses it.
#include <cstdint>

#include "chip.h"
#include "chip_io.h"
#include "err.h"
#include "hw_wait.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"

namespace {

constexpr uint32_t kOwnStubs = 0xfb289a4c;  // the image's exception stubs
constexpr uint32_t kMainVectors = 0x0d200000;
constexpr uint32_t kResetProgress = 0xfb28b04c;  // the reset code's progress word
constexpr uint8_t kModeUbsp = 0;
constexpr uint8_t kModeDdr = 1;

// On the simulated core the RAM table's targets are the core's vectors: the main
// image's ones are kept while the image's own stubs are in place (uBSP mode).
struct CoreVectors {
  bool saved = false;
  void (*irq)() = nullptr;
  void (*fiq)() = nullptr;
  sim::ExceptionVector exceptions[sim::kExceptionKinds] = {};
};
CoreVectors g_main_vectors;

// The context that powered the core down in the stay: it never resumes.
sim::CoreContext* g_powered_down;

// The image's exception types by the core's exception kinds (vector-table order:
// undefined, software interrupt, prefetch abort, data abort, reserved).
constexpr uint32_t kExceptionType[sim::kExceptionKinds] = {2, 4, 1, 0, 3};
// The fatal call saves the context itself: a save here as well would make it take the
// exception for an error inside the error path and lose the exception's record.
template <unsigned kind>
void own_exception(uint32_t link) {
  ubsp_exception(kExceptionType[kind], link);
}
constexpr sim::ExceptionVector kOwnExceptions[sim::kExceptionKinds] = {
    own_exception<0>, own_exception<1>, own_exception<2>, own_exception<3>, own_exception<4>};

// IRQs stay masked in uBSP mode (the main loop polls the controller): the IRQ stub
// is a branch to itself, which the simulated core shows as a stop.
void own_irq() { sim::Chip::current().core().halt("uBSP: IRQ taken in uBSP mode", "ubsp_main", 0); }

void install_own_vectors() {
  sim::Core& core = sim::Chip::current().core();
  if (!g_main_vectors.saved) {
    g_main_vectors.saved = true;
    g_main_vectors.irq = core.irq_vector();
    g_main_vectors.fiq = core.fiq_vector();
    for (unsigned k = 0; k < sim::kExceptionKinds; ++k)
      g_main_vectors.exceptions[k] = core.exception_vector(static_cast<sim::Exception>(k));
  }
  core.set_vectors(own_irq, ubsp_fiq_dispatch);
  for (unsigned k = 0; k < sim::kExceptionKinds; ++k)
    core.set_exception_vector(static_cast<sim::Exception>(k), kOwnExceptions[k]);
}

void install_main_vectors() {
  if (!g_main_vectors.saved) return;  // the main image's are in place
  g_main_vectors.saved = false;
  sim::Core& core = sim::Chip::current().core();
  core.set_vectors(g_main_vectors.irq, g_main_vectors.fiq);
  for (unsigned k = 0; k < sim::kExceptionKinds; ++k)
    core.set_exception_vector(static_cast<sim::Exception>(k), g_main_vectors.exceptions[k]);
}

void reset_progress(uint32_t code) {
  ubsp_progress(code, false);
  out_dword(kResetProgress, code);
}

// The reset stub of uBSP mode (RAM vector entry 0): on into the main loop.
void own_reset(void*) {
  sim::Core& core = sim::Chip::current().core();
  if (g_powered_down) {
    core.context_retire(g_powered_down);
    g_powered_down = nullptr;
  }
  reset_progress(0x64);
  // The abort, undefined and FIQ stacks are set here; FIQs (bus-bridge error,
  // watchdog bark, reset request) are taken from now on, IRQs are polled.
  reset_progress(0x66);
  core.set_psr((core.psr() & ~sim::kPsrF) | sim::kPsrI);
  ubsp_main_loop();
}

// The hardware reset vector of the image (0xFB280000): every reset and the image's
// own jump back arrive here.
void reset_code(void*) {
  sim::Core& core = sim::Chip::current().core();
  out_dword(0xfb100400, 0x3fc);
  ubsp_progress(0x96, false);
  out_dword(0xfb100414, 5);
  ubsp_progress(0x97, false);
  core.set_psr(sim::kPsrReset);
  ubsp_progress(0x98, false);
  uint8_t mode = kModeDdr;
  const uint32_t exited = UBSP_STATE_ADDR + UBSP_STATE_EXITED;
  if (in_dword(UBSP_LOW_POWER_FLAG_ADDR) == 1 && in_byte(exited) != 1) {
    reset_progress(0x9B);
    mode = kModeUbsp;
  } else {
    if (in_dword(UBSP_LOW_POWER_FLAG_ADDR) == 1) {
      out_byte(exited, 0);
      reset_progress(0x9C);
    }
    reset_progress(0x9D);
  }
  ubsp_set_vector_mode(mode);
  reset_progress(0x9E);
  const uint32_t entry = in_dword(UBSP_RAM_VECTORS_ADDR);
  reset_progress(0x9F);
  ubsp_jump_to_vector(entry);
}

// Program-trace unit.
constexpr uint32_t kEtm = 0xfc34c000;
constexpr uint32_t kEtmControl = kEtm + 0x000;
constexpr uint32_t kEtmStatus = kEtm + 0x010;
constexpr uint32_t kEtmLock = kEtm + 0xfb0;
constexpr uint32_t kUnlock = 0xc5acce55;  // the architecture's lock-access key
constexpr uint32_t kProgramming = 1u << 10;

uint32_t low_word(const void* code) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
}

bool etm_programming(void*) { return (in_dword(kEtmStatus) & 2u) != 0; }
bool etm_running(void*) { return (in_dword(kEtmStatus) & 2u) == 0; }

// A trace unit that never answers only loses the trace: the waits are bounded and
// the sequence goes on.
void etm_program_begin() {
  out_dword(kEtmLock, kUnlock);
  out_dword_masked(kEtmControl, kProgramming, kProgramming);
  hw_wait(etm_programming, nullptr, HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
}

void etm_program_end() {
  out_dword_masked(kEtmControl, kProgramming, 0);
  hw_wait(etm_running, nullptr, HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
  out_dword(kEtmLock, 0);
}

void etm_comparator(uint32_t n, uint32_t address) {
  bool thumb = address & 1u;
  out_dword(kEtm + 0x040 + 4 * n, address & ~1u);
  out_dword(kEtm + 0x080 + 4 * n, thumb ? 9u : 0x19u);
}

}  // namespace

void ubsp_set_vector_mode(uint32_t mode) {
  uint32_t mode_byte = UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE;
  if (in_byte(mode_byte) == mode) return;
  out_byte(mode_byte, static_cast<uint8_t>(mode));
  if (mode == kModeUbsp) {
    for (uint32_t i = 0; i < 8; ++i) out_dword(UBSP_RAM_VECTORS_ADDR + 4 * i, kOwnStubs + 4 * i);
    install_own_vectors();
    return;
  }
  install_main_vectors();
  // The processor leaves reset with translation off: the reset entry is the main
  // image's physical address; the other exceptions arrive with the MMU on.
  uint32_t boot = UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_BOOT * UBSP_CMEM_ENTRY_SIZE;
  uint32_t reloc = in_byte(boot)
                       ? in_dword(in_dword(boot + UBSP_CMEM_ENTRY_ADDRESS) + UBSP_BOOT_RELOC_OFFSET)
                       : 0;
  out_dword(UBSP_RAM_VECTORS_ADDR, kMainVectors + reloc);
  for (uint32_t i = 1; i < 8; ++i) out_dword(UBSP_RAM_VECTORS_ADDR + 4 * i, kMainVectors + 4 * i);
}

void ubsp_place_code(void) {
  sim::Core& core = sim::Chip::current().core();
  core.place_code(UBSP_CMEM_BASE, reset_code);
  core.place_code(kOwnStubs, own_reset);
}

void ubsp_jump_to_vector(uint32_t address) { sim::Chip::current().core().jump(address); }

void ubsp_wfi(void) {
  sim::Chip& chip = sim::Chip::current();
  g_powered_down = chip.core().running();
  chip.spm().wait_for_interrupt();
  g_powered_down = nullptr;  // the sequencer kept the core up
}

uint32_t ubsp_trace_start(void) {
  etm_program_begin();
  out_dword(kEtmControl, 0xc4c | kProgramming);
  out_dword(kEtm + 0x018, 0xa0004);
  etm_comparator(2, low_word(__builtin_return_address(0)));
  etm_comparator(3, low_word(reinterpret_cast<const void*>(&err_capture_context)));
  etm_comparator(1, low_word(reinterpret_cast<const void*>(&ubsp_err_context_save)));
  out_dword(kEtm + 0x01c, 0);
  out_dword(kEtm + 0x024, 0x3000000);
  out_dword(kEtm + 0x020, 0x37ef);
  out_dword(kEtm + 0x200, 0x2c);
  etm_program_end();
  out_dword(UBSP_TRACE_ON_ADDR, 1);
  return 1;
}

uint32_t ubsp_trace_stop(void) {
  etm_program_begin();
  out_dword(kEtm + 0x020, 0x77ef);
  etm_program_end();
  out_dword(UBSP_TRACE_ON_ADDR, 0);
  return 0;
}

void ubsp_trace_resume(void) {
  if (in_dword(UBSP_TRACE_ON_ADDR)) ubsp_trace_start();
}
